// The host operations on the real Windows facilities. One instance lives for
// the whole process; the main window hands it its HWND once created.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "host/host.h"

namespace qv {

class Win32Host : public Host {
public:
    // Installs the out-of-memory handler: from here on a failed allocation
    // ends the process with an error box and exit code -1.
    explicit Win32Host(const HostIdentity& identity);
    ~Win32Host() override;
    Win32Host(const Win32Host&) = delete;
    Win32Host& operator=(const Win32Host&) = delete;

    // The window that the property operations reach.
    void set_main_window(HWND window) { main_window_ = window; }
    // A wait's downloads not finished this long after it began have failed,
    // whatever each read's time-out; the tests shorten it.
    void set_download_time_limit(DWORD milliseconds) { download_time_limit_ = milliseconds; }
    // Waits for `object` (or, without one, only for the time) until the
    // deadline, a GetTickCount64 count; false when the deadline came first.
    // Meanwhile the window is used as in the main loop (it paints, answers
    // what other threads and processes send it, takes clicks and keys) and
    // its queue is never left unread for longer than a tenth of a second, so
    // that the system never takes the program for hung. Other posted
    // messages wait for the main loop. A close of the main window (its close
    // button and system menu, Alt+F4, a WM_CLOSE from another process) ends
    // the program at once, as a close always does, whatever the handler was
    // about to do.
    bool wait_for(HANDLE object, ULONGLONG deadline);
    // The main window was asked to close while a handler ran; the handler's
    // next wait ends the program, or the window closes once the handler ends.
    void request_close() { close_requested_ = true; }
    bool close_requested() const { return close_requested_; }

    Text special_folder(Folder folder) override;
    Text temp_folder() override;
    Text system_folder() override;
    bool file_exists(const Text& path) override;
    ByteBuffer read_file(const Text& path) override;
    bool write_file(const Text& path, std::span<const ByteBuffer> buffers) override;
    using Host::write_file;
    bool replace_file(const Text& path, const ByteBuffer& bytes) override;
    bool delete_file(const Text& path) override;
    bool create_folder(const Text& path) override;

    bool run_command(const Text& command_line, bool wait, const Text& working_folder,
                     const TextArray& environment) override;
    using Host::run_command;
    int console_code_page() override;
    std::optional<ByteBuffer> in_console_code_page(const Text& text) override;
    void open_url(const Text& address) override;
    void pause(int milliseconds) override;
    [[noreturn]] void exit_program(int exit_code) override;
    bool walk_processes(const std::function<bool(const Text& exe_file, std::uint32_t id)>& visit) override;
    bool terminate_process(std::uint32_t id, unsigned exit_code) override;

    Answer message_box(const Text& text, BoxKind kind, const Text& title) override;
    int read_property(ControlId control, NumberProperty property) override;
    Text read_property(ControlId control, TextProperty property) override;
    void write_property(ControlId control, NumberProperty property, int value) override;
    void write_property(ControlId control, TextProperty property, const Text& value) override;
    int add_combo_item(ControlId control, const Text& item) override;

    DownloadBudget download_budget() override;
    HttpResponse http_get(const Text& address, const DownloadBudget& budget) override;
    std::unique_ptr<PendingDownloads> start_http_gets(const TextArray& addresses,
                                                     const DownloadBudget& budget) override;
    ByteBuffer convert_encoding(const ByteBuffer& bytes, const Text& from_set, const Text& to_set) override;

private:
    // The control's window: the main window itself for kMainWindow, else the
    // descendant of the main window whose control ID matches.
    HWND find_control(ControlId control) const;
    void release_resources();
    void handle_messages_while_waiting();
    void dispatch_as_the_main_loop(MSG& message);
    [[noreturn]] static void out_of_memory();

    HWND main_window_ = nullptr;
    void* internet_ = nullptr;  // HINTERNET, opened by the first http_get
    DWORD download_time_limit_ = 60000;
    bool close_requested_ = false;
    std::new_handler previous_new_handler_ = nullptr;
    wchar_t program_name_[MAX_PATH] = {};  // the title of the out-of-memory box
    // Made ready beforehand: when memory has run out, nothing may be allocated.
    std::wstring out_of_memory_text_;
    std::wstring user_agent_;

    static Win32Host* instance_;
};

}  // namespace qv
