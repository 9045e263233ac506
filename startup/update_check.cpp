#include "product/box_texts.h"
#include "product/game.h"
#include "product/locations.h"
#include "product/site.h"
#include "product/version.h"
#include "startup/update_check.h"

namespace qv {
namespace {

// True when the user took the offered update and the program was ended.
// Both boxes show the site's text only as far as they stay on the screen
// with their buttons: a captive portal's page answers for the version file
// as readily as for anything else.
bool offer_update(Host& host, const Text& latest_version) {
    const Text question =
        concat_text({boxes::kNewVersionHead, kProgramVersion, boxes::kNewVersionLatest,
                     boxes::shown_in_box(latest_version, boxes::kShownContentRows), boxes::kNewVersionQuestion});
    if (host.message_box(question, BoxKind::kQuestionYesNo, boxes::kNewVersionTitle) != Answer::kYes) return false;
    host.open_url(site_address(site_path::kDownloadPage));
    host.exit_program(0);
    return true;
}

// The maker's announcements are typically about the servers changing; OK on
// the box is the player's consent to close the game so that it reads the new
// region list on its next start. Cancel (or closing the box) leaves it alone.
void show_announcement(Host& host, const Text& announcement) {
    const Text shown = boxes::shown_in_box(announcement, boxes::kShownContentRows);
    if (host.message_box(shown, BoxKind::kInformationOkCancel, boxes::kAnnouncementTitle) != Answer::kOk) return;
    const Text command =
        locations::system_command(host, "taskkill.exe", concat_text({"/f /im \"", game::kProcessName, "\""}));
    if (!command.empty()) host.run_command(command, false);
}

}  // namespace

std::unique_ptr<PendingDownloads> check_for_update_then_announce(Host& host) {
    // Each stretch a player waits for is bounded once, however many
    // downloads it takes: here, until the first box.
    DownloadBudget budget = host.download_budget();
    // The whole body against the program's own bytes: a line break or
    // anything after a NUL makes it a different version. Versions are not
    // ordered, only compared.
    const ByteBuffer version_bytes = host.http_get(site_address(site_path::kVersion), budget).body;
    const bool version_box = !(version_bytes == to_bytes(kProgramVersion));
    if (version_box) {
        // An empty text means the check could not be made at all.
        const Text latest_version = to_text(version_bytes);
        if (latest_version.empty()) {
            boxes::show(host, boxes::kNetworkError);
        } else if (offer_update(host, latest_version)) {
            return nullptr;
        }
        budget = host.download_budget();
    }
    const Text announcement = to_text(host.http_get(site_address(site_path::kAnnouncement), budget).body);
    // Everything after the first box is the second stretch. The source list
    // and the voice-server address come while the player reads: at a
    // distance they take seconds that the box would otherwise add. Their
    // budget runs from their start, the box's time included: a download is
    // bounded as a whole, however long the player reads.
    if (!version_box) budget = host.download_budget();
    std::unique_ptr<PendingDownloads> pending = host.start_http_gets(
        TextArray{site_address(site_path::kVoiceServer), site_address(site_path::kSourceList)}, budget);
    show_announcement(host, announcement);
    return pending;
}

}  // namespace qv
