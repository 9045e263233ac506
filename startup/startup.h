// The start-up services, run on the window's created event while the window
// is still hidden: first the update check and announcement, then the source
// list and voice-server address.
#pragma once

#include "host/host.h"

namespace qv {

// The source list and the voice-server address, as their downloads bring
// them, into the selector and the voice-server box.
void load_sources_and_voice_server(Host& host, PendingDownloads& voice_server_then_source_list);
// Both halves in order; the second never runs when the first ends the program.
void run_startup_services(Host& host);

}  // namespace qv
