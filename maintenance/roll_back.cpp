// Roll back's script (Speed.bat, its Rd and its Del) is behaviour the maker site and players rely on: keep it so.
#include "maintenance/maintenance.h"
#include "product/locations.h"

namespace qv {
namespace {

constexpr char kScriptFileName[] = "Speed.bat";
// The variable that carries the folder to a script that cannot spell it.
constexpr char kFolderVariable[] = "QUORVANE_FOLDER";

// The script that removes the folder (given with its final backslash) and
// then deletes itself from its working directory.
Text script_from_template(const Text& folder_in_script) {
    // The file name goes in first, so that a folder path that happens to
    // hold the other placeholder's text is inserted untouched.
    const Text script_template = "Rd /s /q \"根目录\"\r\nDel /f /q \"执行文件名\"";
    const Text named = replace_subtext(script_template, "执行文件名", kScriptFileName);
    return replace_subtext(named, "根目录", folder_in_script);
}

// The script that spells the folder out, in the bytes of the console's code
// page, in which cmd reads a batch file. It spells the folder out, as it
// always has on Simplified Chinese Windows, only where those bytes read back
// as exactly the folder: code page 936 and GB18030 spell some characters
// differently (€, ḿ) and have others the other lacks, and a folder read as
// another name is another folder.
std::optional<ByteBuffer> spelled_out_script(Host& host, const Text& folder_with_backslash) {
    if (host.console_code_page() != 936) return std::nullopt;
    // The command interpreter expands %...% even inside quotes; a doubled
    // percent sign is its escape for one literal percent sign.
    return host.in_console_code_page(script_from_template(replace_subtext(folder_with_backslash, "%", "%%")));
}

// Writes the script to the temporary folder and runs it hidden, waiting for
// it, when something of the folder's name (given without a final
// backslash) exists.
void remove_folder_through_script(Host& host, const Text& folder) {
    if (!host.file_exists(folder)) return;

    const Text folder_with_backslash = concat_text({folder, "\\"});
    // Elsewhere the folder travels in the script's environment, which the
    // system hands to cmd in UTF-16 and cmd expands without a code page.
    const std::optional<ByteBuffer> spelled_out = spelled_out_script(host, folder_with_backslash);
    const ByteBuffer script =
        spelled_out ? *spelled_out : to_bytes(script_from_template(concat_text({"%", kFolderVariable, "%"})));
    const TextArray environment =
        spelled_out ? TextArray() : TextArray{concat_text({kFolderVariable, "=", folder_with_backslash})};

    // The temporary folder reaches cmd only as the working folder: on its
    // command line cmd would expand a %NAME% in the folder's path. There, a
    // relative path finds the script, and its "Del" reaches the script itself
    // and nothing else.
    // /v:off whatever the registry says: with delayed expansion on, cmd
    // would read a "!" in the folder's name as the start of a variable.
    const Text command =
        locations::system_command(host, "cmd.exe", concat_text({"/d /v:off /c .\\", kScriptFileName}));
    // Without a temporary folder the script would land in, and run from,
    // whatever directory the program was started in.
    const Text temporary_folder = host.temp_folder();
    if (temporary_folder.empty() || command.empty()) return;
    // What lies there when the write fails is not ours to run.
    if (!host.write_file(concat_text({temporary_folder, kScriptFileName}), script)) return;
    host.run_command(command, true, temporary_folder, environment);
}

}  // namespace

void roll_back_click(Host& host) {
    remove_folder_through_script(host, locations::unity_folder(host));
    host.delete_file(locations::game_settings_file(host));
}

}  // namespace qv
