#include "product/layouts.h"
#include "product/sources.h"
#include "startup/startup.h"

namespace qv {

void load_sources_and_voice_server(Host& host, PendingDownloads& voice_server_then_source_list) {
    // Taken whole, untrimmed; a failed download empties the box.
    const Text voice_server = to_text(voice_server_then_source_list.take().body);
    host.write_property(control::kVoiceServerBox, TextProperty::kContentText, voice_server);

    const Text source_list = to_text(voice_server_then_source_list.take().body);
    sources::add_to_selector(host, split_text(source_list, "§"));

    // The program's own selection raises no selection event, so the swap is
    // applied here.
    host.write_property(control::kSourceSelector, NumberProperty::kSelectedIndex, 0);
    source_box_swap(host);
}

}  // namespace qv
