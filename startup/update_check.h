#pragma once

#include <memory>

#include "host/host.h"

namespace qv {

// The update check and the announcement. While the announcement's box is
// open, the source list and the voice-server address are already being
// fetched: they come back pending, to be taken once it is answered.
// Nothing when the user accepted the update and exit_program was called,
// so that nothing else may run.
std::unique_ptr<PendingDownloads> check_for_update_then_announce(Host& host);

}  // namespace qv
