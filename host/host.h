// The system operations that handlers reach the world through. Nothing here
// throws: every failure shows in the result (false, -1, an empty text or an
// empty buffer). The Win32 implementation lives in host/win32/; the native
// tests use an in-memory fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "host/properties.h"
#include "host/text.h"

namespace qv {

// The folders that special_folder names, by Windows' own CSIDL numbers.
enum class Folder {
    kRoamingAppData = 0x1A,  // CSIDL_APPDATA: the user's roaming application data
};

// A message box's icon and buttons, by Windows' own MB_* values.
enum class BoxKind : unsigned {
    kError = 0x10,                // MB_ICONERROR, OK
    kExclamation = 0x30,          // MB_ICONEXCLAMATION, OK
    kQuestionYesNo = 0x24,        // MB_ICONQUESTION | MB_YESNO
    kInformationOkCancel = 0x41,  // MB_ICONINFORMATION | MB_OKCANCEL
};

// The button that ended a message box, by Windows' own ID* values; kNone
// when the box could not be shown at all, which is no one's answer.
enum class Answer {
    kNone = 0,
    kOk = 1,      // IDOK, and Enter
    kCancel = 2,  // IDCANCEL, and Escape or the close button where the box has Cancel
    kYes = 6,     // IDYES
    kNo = 7,      // IDNO
};

struct HttpResponse {
    ByteBuffer body;       // whatever the server sent, error pages included
    int status = 0;        // 0 when no response arrived at all
    bool complete = true;  // false when fewer bytes came than Content-Length announced

    // A whole 2xx body: the only kind that may go into the user's files.
    bool succeeded() const { return status >= 200 && status <= 299 && complete; }
};

// The time that the downloads of one wait may take together. Downloads
// given the same budget all end by its end, so that what a player sits
// through is bounded once, however many downloads it takes.
struct DownloadBudget {
    std::uint64_t ends_at = 0;  // milliseconds, on the host's own clock
};

// Downloads that go on, one after the other, while the program does
// something else (a box is open, say); each is taken when it is needed.
class PendingDownloads {
public:
    virtual ~PendingDownloads() = default;
    // The next response, in the order the addresses were given: at once
    // when it has come, otherwise as soon as it comes or the budget ends.
    virtual HttpResponse take() = 0;
};

// How the program that makes a host names itself to the world through it;
// the host itself knows no program.
struct HostIdentity {
    Text user_agent;          // the User-Agent of every download
    Text out_of_memory_text;  // what the box says when memory has run out
};

class Host {
public:
    virtual ~Host() = default;

    // Files and folders.
    // The folder, ending in a backslash; empty when the system cannot name it.
    virtual Text special_folder(Folder folder) = 0;
    // The system's temporary folder, ending in a backslash; empty when the
    // system cannot name one.
    virtual Text temp_folder() = 0;
    // The folder of the system's own programs (cmd.exe and the rest), ending
    // in a backslash; empty when the system cannot name it.
    virtual Text system_folder() = 0;
    virtual bool file_exists(const Text& path) = 0;
    virtual ByteBuffer read_file(const Text& path) = 0;
    virtual bool write_file(const Text& path, std::span<const ByteBuffer> buffers) = 0;
    bool write_file(const Text& path, const ByteBuffer& bytes) { return write_file(path, std::span(&bytes, 1)); }
    // Writes the bytes to a new file beside `path` and moves it over `path`,
    // so that a failure leaves the old content whole.
    virtual bool replace_file(const Text& path, const ByteBuffer& bytes) = 0;
    virtual bool delete_file(const Text& path) = 0;
    virtual bool create_folder(const Text& path) = 0;

    // Processes and shell. A command runs with its window hidden; one that
    // is waited for holds the caller for a minute at most. An empty working
    // folder means the caller's own. `environment` holds NAME=value
    // entries that the new process gets on top of the caller's own
    // environment.
    virtual bool run_command(const Text& command_line, bool wait, const Text& working_folder,
                             const TextArray& environment) = 0;
    bool run_command(const Text& command_line, bool wait) { return run_command(command_line, wait, Text(), TextArray()); }
    // The code page in which a new console reads a batch file's bytes (the
    // system's OEM code page): 936 on Simplified Chinese Windows.
    virtual int console_code_page() = 0;
    // The bytes in which a new console reads exactly this text back; nothing
    // when its code page cannot spell every character of it.
    virtual std::optional<ByteBuffer> in_console_code_page(const Text& text) = 0;
    virtual void open_url(const Text& address) = 0;
    // Lets the time pass while the window goes on as in the main loop:
    // it paints, answers what is sent to it and takes clicks and keys. The
    // window holds back the handler of a click made meanwhile until the one
    // running has ended, so that handlers run one at a time, in order.
    virtual void pause(int milliseconds) = 0;
    // Ends the process with the code.
    virtual void exit_program(int exit_code) = 0;

    // Calls `visit` with each process's executable file name and id, in the
    // snapshot's order, until it returns true. False when no snapshot.
    virtual bool walk_processes(const std::function<bool(const Text& exe_file, std::uint32_t id)>& visit) = 0;
    // Opens the process for termination only and ends it with the code.
    virtual bool terminate_process(std::uint32_t id, unsigned exit_code) = 0;

    // The window and its controls.
    virtual Answer message_box(const Text& text, BoxKind kind, const Text& title) = 0;
    virtual int read_property(ControlId control, NumberProperty property) = 0;
    virtual Text read_property(ControlId control, TextProperty property) = 0;
    virtual void write_property(ControlId control, NumberProperty property, int value) = 0;
    virtual void write_property(ControlId control, TextProperty property, const Text& value) = 0;
    // The item's position in the drop-down list, or -1 when it was refused.
    virtual int add_combo_item(ControlId control, const Text& item) = 0;

    // Network and character sets. A download waits as pause() does.
    // A budget that begins now, for the downloads of one wait.
    virtual DownloadBudget download_budget() = 0;
    virtual HttpResponse http_get(const Text& address, const DownloadBudget& budget) = 0;
    // The downloads start now, in this order, and go on while the caller
    // does other things.
    virtual std::unique_ptr<PendingDownloads> start_http_gets(const TextArray& addresses,
                                                             const DownloadBudget& budget) = 0;
    virtual ByteBuffer convert_encoding(const ByteBuffer& bytes, const Text& from_set, const Text& to_set) = 0;
};

}  // namespace qv
