#include "install/install.h"

#include "install/region_list.h"
#include "install/voice_chat_patch.h"
#include "product/box_texts.h"
#include "product/controls.h"
#include "product/locations.h"
#include "product/sources.h"
#include "product/window_texts.h"

namespace qv {
namespace {

void set_install_button_busy(Host& host, bool busy) {
    host.write_property(control::kInstallButton, NumberProperty::kDisabled, busy ? 1 : 0);
    host.write_property(control::kInstallButton, TextProperty::kCaption,
                        busy ? window_text::kInstallBusy.text : window_text::kInstall.text);
}

// What the window showed when the player clicked: the window stays usable
// while the downloads run, and a change made meanwhile is the next click's.
struct Order {
    Text source_address;
    bool voice_patch;
    Text voice_server_address;
};

Order read_order(Host& host) {
    return Order{sources::selected_source_address(host),
                 host.read_property(control::kVoiceChatCheckBox, NumberProperty::kTicked) == 1,
                 host.read_property(control::kVoiceServerBox, TextProperty::kContentText)};
}

// The line that tells the player BetterCrewLink's server was changed, or
// nothing. It names the address in the voice-server box, not the server
// text that was fetched from it and written into the config.
Text voice_server_change(const Order& order, bool voice_server_was_changed) {
    if (!voice_server_was_changed) return {};
    return concat_text(
        {boxes::kVoiceServerChanged, boxes::shown_in_box(order.voice_server_address, boxes::kShownAddressRows)});
}

// The patch is written before the list is fetched and stays whatever
// becomes of the list, so every box that ends the run tells of it.
void show_failure(Host& host, const boxes::Box& failure, const Text& voice_server_change) {
    host.message_box(concat_text({failure.text, voice_server_change}), failure.kind, failure.title);
}

Text success_text(const Text& voice_server_change, const ByteBuffer& converted_list) {
    return concat_text({boxes::kInstallSucceeded, voice_server_change, boxes::kContentHeading,
                        boxes::shown_in_box(converted_list, boxes::kShownContentRows)});
}

// An error page, a cut-off body, a captive portal's page, a body left
// compressed (nothing asks WinINet to decode one) and anything else that is
// not one whole object must not replace the player's list. Nothing more is
// checked: the game, not the tool, reads the list.
bool is_whole_region_list(const HttpResponse& download) {
    return download.succeeded() && first_object_end(download.body.view()).has_value();
}

// The list goes in through a file beside it that is moved over it, so that a
// full disk or a lost write leaves the player's old list whole. When the
// first attempt fails (the game has never run, say), the folder chain is
// rebuilt one level at a time and the write tried once more. Nothing is
// removed first: the game's folders also hold its settings and other data.
bool write_region_list(Host& host, const ByteBuffer& region_list_bytes) {
    if (host.replace_file(locations::region_list_file(host), region_list_bytes)) return true;
    host.create_folder(locations::innersloth_folder(host));
    host.create_folder(locations::game_data_folder(host));
    return host.replace_file(locations::region_list_file(host), region_list_bytes);
}

void install_region_list(Host& host, const Order& order, const DownloadBudget& budget,
                         const Text& voice_server_change) {
    HttpResponse download = host.http_get(order.source_address, budget);
    const ByteBuffer region_list_bytes = is_whole_region_list(download) ? std::move(download.body) : ByteBuffer();

    if (to_text(region_list_bytes).empty()) {
        show_failure(host, boxes::kEmptyDownload, voice_server_change);
    } else if (!write_region_list(host, region_list_bytes)) {
        show_failure(host, boxes::kWriteFailure, voice_server_change);
    } else {
        // Shown converted, written as downloaded: the game reads UTF-8.
        // GB18030 has every character, so no name in the list empties the
        // box; within GB2312 it gives the same bytes.
        const ByteBuffer converted = host.convert_encoding(region_list_bytes, "UTF-8", "GB18030");
        host.message_box(success_text(voice_server_change, converted), BoxKind::kExclamation,
                         boxes::kInstallResultTitle);
    }
}

}  // namespace

void install_click(Host& host) {
    // Busy first, so that a second click cannot start another Install; the
    // attributes are cleared while the download runs.
    set_install_button_busy(host, true);
    const Order order = read_order(host);
    locations::start_attribute_clearing(host);

    // The voice server's address and the list are one wait for the player,
    // bounded once; a box between them ends it, and the list is another.
    DownloadBudget budget = host.download_budget();
    VoicePatch patch = VoicePatch::kUnchanged;
    if (order.voice_patch) {
        patch = patch_voice_server(host, order.voice_server_address, budget);
        if (patch == VoicePatch::kUnchanged) budget = host.download_budget();
    }
    if (patch != VoicePatch::kNoConfig)
        install_region_list(host, order, budget, voice_server_change(order, patch == VoicePatch::kChanged));

    set_install_button_busy(host, false);
}

}  // namespace qv
