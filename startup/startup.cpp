#include "startup/startup.h"

#include "startup/update_check.h"

namespace qv {

void run_startup_services(Host& host) {
    const std::unique_ptr<PendingDownloads> pending = check_for_update_then_announce(host);
    if (pending) load_sources_and_voice_server(host, *pending);
}

}  // namespace qv
