#include "maintenance/roll_back.h"

#include "maintenance/maintenance.h"
#include "product/locations.h"

namespace qv {
namespace {

// The variable that carries the folder to a script that cannot spell it.
constexpr char kFolderVariable[] = "QUORVANE_FOLDER";

Text script_from_template(const Text& folder_in_script) {
    // The file name goes in first, so that a folder path that happens to
    // hold the other placeholder's text is inserted untouched.
    const Text script_template = "Rd /s /q \"根目录\"\r\nDel /f /q \"执行文件名\"";
    const Text named = replace_subtext(script_template, "执行文件名", kScriptFileName);
    return replace_subtext(named, "根目录", folder_in_script);
}

// cmd reads a batch file's bytes in the console's code page. The script
// spells the folder out, as it always has on Simplified Chinese Windows,
// only where those bytes read back as exactly the folder: code page 936 and
// GB18030 spell some characters differently (€, ḿ) and have others the
// other lacks, and a folder read as another name is another folder.
std::optional<ByteBuffer> script_as_console_reads_it(Host& host, const Text& script) {
    if (host.console_code_page() != 936) return std::nullopt;
    return host.in_console_code_page(script);
}

}  // namespace

Text folder_removal_script(const Text& folder_with_backslash) {
    // The command interpreter expands %...% even inside quotes; a doubled
    // percent sign is its escape for one literal percent sign.
    return script_from_template(replace_subtext(folder_with_backslash, "%", "%%"));
}

Text folder_removal_script_through_variable() {
    return script_from_template(concat_text({"%", kFolderVariable, "%"}));
}

void remove_folder_through_script(Host& host, const Text& folder) {
    // A folder is found by its path without a final backslash. The last
    // byte alone does not tell one: a backslash's byte is also the second
    // byte of some characters.
    const Text without_last_byte = clip_text(folder, folder.empty() ? 0 : folder.size() - 1);
    const bool ends_in_backslash = !folder.empty() && without_last_byte.size() + 1 == folder.size() &&
                                   folder.view().back() == '\\';
    if (!host.file_exists(ends_in_backslash ? without_last_byte : folder)) return;

    const Text folder_with_backslash = ends_in_backslash ? folder : concat_text({folder, "\\"});
    // Elsewhere the folder travels in the script's environment, which the
    // system hands to cmd in UTF-16 and cmd expands without a code page.
    const std::optional<ByteBuffer> spelled_out =
        script_as_console_reads_it(host, folder_removal_script(folder_with_backslash));
    const ByteBuffer script = spelled_out ? *spelled_out : to_bytes(folder_removal_script_through_variable());
    const TextArray environment =
        spelled_out ? TextArray() : TextArray{concat_text({kFolderVariable, "=", folder_with_backslash})};

    // Without a temporary folder the script would land in, and run from,
    // whatever directory the program was started in.
    const Text temporary_folder = host.temp_folder();
    const Text system_folder = host.system_folder();
    if (temporary_folder.empty() || system_folder.empty()) return;
    // What lies there when the write fails is not ours to run.
    if (!host.write_file(concat_text({temporary_folder, kScriptFileName}), script)) return;

    // The temporary folder reaches cmd only as the working folder: on its
    // command line cmd would expand a %NAME% in the folder's path. There, a
    // relative path finds the script, and its "Del" reaches the script itself
    // and nothing else. cmd goes by its full path: by a bare name the system
    // would look in the program's own folder first.
    host.run_command(concat_text({"\"", system_folder, "cmd.exe\" /d /c .\\", kScriptFileName}), true,
                     temporary_folder, environment);
}

void roll_back_click(Host& host) {
    remove_folder_through_script(host, locations::unity_folder(host));
    host.delete_file(locations::game_settings_file(host));
}

}  // namespace qv
