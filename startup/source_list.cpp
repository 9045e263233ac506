#include "product/layouts.h"
#include "product/site.h"
#include "startup/startup.h"

namespace qv {
namespace {

// The selector is given no more of a name than this: an item of some 600
// characters overflows the stack of Wine's combo box, at every start.
constexpr int kLongestSourceName = 255;

}  // namespace

void load_sources_and_voice_server(Host& host) {
    // Taken whole, untrimmed; a failed download empties the box.
    const Text voice_server = to_text(host.http_get(site_address("/Quorvane/bcl.ini")).body);
    host.write_property(window::kMain, control::kVoiceServerBox, property::kContentText, voice_server);

    // The k-th name is item k, which Install maps to scrbase/k.json, however
    // much of the name is shown; the custom entry always comes last.
    const Text source_list = to_text(host.http_get(site_address("/Quorvane/srclist.json")).body);
    for (const Text& name : split_text(source_list, "§"))
        host.add_combo_item(window::kMain, control::kSourceSelector, clip_text(name, kLongestSourceName));
    host.add_combo_item(window::kMain, control::kSourceSelector, kCustomEntry);

    // The program's own selection raises no selection event, so the swap is
    // applied here.
    host.write_property(window::kMain, control::kSourceSelector, property::kSelectedIndex, 0);
    source_box_swap(host);
}

}  // namespace qv
