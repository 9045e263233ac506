#include "install/install.h"

#include "install/install_core.h"
#include "install/voice_chat_patch.h"
#include "product/box_texts.h"
#include "product/layouts.h"
#include "product/locations.h"
#include "product/site.h"

namespace qv {
namespace {

Text success_text(Host& host, SuccessText kind, const Text& content_text) {
    const Text shown_content = boxes::shown_in_box(content_text, boxes::kShownContentRows);
    if (kind == SuccessText::kPlain) return concat_text({boxes::kInstallSucceeded, boxes::kContentHeading, shown_content});
    // The box names the address in the voice-server box, not the server text
    // that was fetched from it and written into the config.
    const Text voice_server = host.read_property(window::kMain, control::kVoiceServerBox, property::kContentText);
    return concat_text({boxes::kInstallSucceeded, boxes::kVoiceServerChanged,
                        boxes::shown_in_box(voice_server, boxes::kShownAddressRows), boxes::kContentHeading,
                        shown_content});
}

// A region list is a JSON object. A captive portal's page, a body left
// compressed (nothing asks WinINet to decode one) or any other answer that
// does not begin like an object is not one, and must not replace the
// player's list. The look stops at the first byte on purpose: the game, not
// the tool, reads the list.
bool begins_like_region_list(const ByteBuffer& body) {
    std::string_view bytes = body.view();
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    const size_t first = bytes.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && bytes[first] == '{';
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

}  // namespace

void set_install_button_busy(Host& host, bool busy) {
    host.write_property(window::kMain, control::kInstallButton, property::kDisabled, busy ? 1 : 0);
    host.write_property(window::kMain, control::kInstallButton, property::kCaption, busy ? "安装中..." : "安装");
}

Text resolve_source_url(Host& host) {
    // The custom entry is known by its text wherever it stands in the list.
    const Text selected = host.read_property(window::kMain, control::kSourceSelector, property::kSelectedText);
    if (compare_text(selected, kCustomEntry) == 0)
        return host.read_property(window::kMain, control::kCustomSourceBox, property::kContentText);
    const int index = host.read_property(window::kMain, control::kSourceSelector, property::kSelectedIndex);
    return site_address(concat_text({"/Quorvane/scrbase/", to_text(index), ".json"}));
}

void install_region_list(Host& host, ProgramState& state, SuccessText kind) {
    // An error page, a cut-off body and a body that is no JSON object count
    // as no download.
    HttpResponse download = host.http_get(resolve_source_url(host));
    const bool usable = download.succeeded() && begins_like_region_list(download.body);
    state.region_list_bytes = usable ? std::move(download.body) : ByteBuffer();

    if (to_text(state.region_list_bytes).empty()) {
        boxes::show(host, boxes::kEmptyDownload);
    } else if (!write_region_list(host, state.region_list_bytes)) {
        boxes::show(host, boxes::kWriteFailure);
    } else {
        // Shown converted, written as downloaded: the game reads UTF-8.
        // GB18030 has every character, so no name in the list empties the
        // box; within GB2312 it gives the same bytes.
        const Text content_text = to_text(host.convert_encoding(state.region_list_bytes, "UTF-8", "GB18030"));
        host.message_box(success_text(host, kind, content_text), box::kExclamation, boxes::kInstallResultTitle);
    }

    set_install_button_busy(host, false);
}

void install_click(Host& host, ProgramState& state) {
    // Busy first, so that a second click cannot start another Install; the
    // attributes are cleared while the download runs.
    set_install_button_busy(host, true);
    locations::start_attribute_clearing(host);

    if (host.read_property(window::kMain, control::kVoiceChatCheckBox, property::kTicked) == 1) {
        voice_chat_install(host, state);
        return;
    }
    install_region_list(host, state, SuccessText::kPlain);
}

}  // namespace qv
