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

// The folders that special_folder names, by the program's own numbers.
namespace folder {
inline constexpr int kRoamingAppData = 8;  // the user's roaming application data
}

namespace box {
inline constexpr int kError = 16;
inline constexpr int kExclamation = 48;
inline constexpr int kQuestionYesNo = 36;
inline constexpr int kInformationOkCancel = 65;
inline constexpr int kSystemModal = 0x1000;
inline constexpr int kTaskModal = 0x2000;
}  // namespace box

namespace answer {
inline constexpr int kOk = 0;
inline constexpr int kCancel = 1;
inline constexpr int kAbort = 2;
inline constexpr int kRetry = 3;
inline constexpr int kIgnore = 4;
inline constexpr int kYes = 5;
inline constexpr int kNo = 6;
}  // namespace answer

// run_command's show modes: the window state of the started process.
namespace show {
inline constexpr int kHidden = 1;
inline constexpr int kNormal = 2;
}  // namespace show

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
    virtual Text special_folder(int folder_number) = 0;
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
    virtual bool delete_folder(const Text& path) = 0;

    // Processes and shell. Without a show mode the process's window is shown
    // normally (show::kNormal); an empty working folder means the caller's
    // own. `environment` holds NAME=value entries that the new process gets
    // on top of the caller's own environment.
    virtual bool run_command(const Text& command_line, bool wait, std::optional<int> show_mode,
                             const Text& working_folder, const TextArray& environment) = 0;
    bool run_command(const Text& command_line, bool wait, std::optional<int> show_mode, const Text& working_folder) {
        return run_command(command_line, wait, show_mode, working_folder, TextArray());
    }
    bool run_command(const Text& command_line, bool wait = false, std::optional<int> show_mode = std::nullopt) {
        return run_command(command_line, wait, show_mode, Text(), TextArray());
    }
    // The code page in which a new console reads a batch file's bytes (the
    // system's OEM code page): 936 on Simplified Chinese Windows.
    virtual int console_code_page() = 0;
    // The bytes in which a new console reads exactly this text back; nothing
    // when its code page cannot spell every character of it.
    virtual std::optional<ByteBuffer> in_console_code_page(const Text& text) = 0;
    virtual void open_url(const Text& address) = 0;
    // Lets the time pass while the window goes on painting and answering
    // what is sent to it; a click or a key waits in the queue until the
    // handler has ended, like any input that comes while a handler runs.
    virtual void pause(int milliseconds) = 0;
    // Ends the process with the code.
    virtual void exit_program(int exit_code) = 0;

    // Calls `visit` with each process's executable file name and id, in the
    // snapshot's order, until it returns true. False when no snapshot.
    virtual bool walk_processes(const std::function<bool(const Text& exe_file, std::uint32_t id)>& visit) = 0;
    // Opens the process for termination only and ends it with the code.
    virtual bool terminate_process(std::uint32_t id, unsigned exit_code) = 0;

    // Window and controls.
    virtual int message_box(const Text& text, int flags, const Text& title) = 0;
    virtual int read_property(ControlNumber window, ControlNumber control, Property<int> property) = 0;
    virtual Text read_property(ControlNumber window, ControlNumber control, Property<Text> property) = 0;
    virtual void write_property(ControlNumber window, ControlNumber control, Property<int> property,
                                int value) = 0;
    virtual void write_property(ControlNumber window, ControlNumber control, Property<Text> property,
                                const Text& value) = 0;
    virtual int add_combo_item(ControlNumber window, ControlNumber control, const Text& item,
                               std::intptr_t item_data = 0) = 0;

    // Network and character sets. A download waits as pause() does.
    // A budget that begins now, for the downloads of one wait.
    virtual DownloadBudget download_budget() = 0;
    virtual HttpResponse http_get(const Text& address, const DownloadBudget& budget) = 0;
    HttpResponse http_get(const Text& address) { return http_get(address, download_budget()); }
    // The downloads start now, in this order, and go on while the caller
    // does other things.
    virtual std::unique_ptr<PendingDownloads> start_http_gets(const TextArray& addresses,
                                                             const DownloadBudget& budget) = 0;
    virtual ByteBuffer convert_encoding(const ByteBuffer& bytes, const Text& from_set, const Text& to_set) = 0;
};

}  // namespace qv
