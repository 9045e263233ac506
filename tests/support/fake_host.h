// An in-memory host for the handlers' native tests: files and folders keyed
// by their resolved path (".." steps applied, ASCII case folded, as Windows
// resolves them), scripted downloads and message box answers, a window on a
// display of a given DPI, and a record of everything a handler asked the
// system to do.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/dpi.h"
#include "host/host.h"
#include "product/controls.h"

namespace qv::testing {

// Thrown by FakeHost::exit_program, which on a real host never returns.
struct ProgramExited {
    int exit_code;
};

class FakeHost : public Host {
public:
    struct Box {
        Text text;
        BoxKind kind;
        Text title;
    };
    struct Command {
        Text line;
        bool wait;
        Text working_folder;
        TextArray environment;
    };
    struct Process {
        Text exe_file;
        std::uint32_t id;
        bool can_open = true;
        bool running = true;
        std::optional<unsigned> exit_code;
    };

    // The window as it is created, on a display of `dpi`: handlers read and
    // write its tops and heights in 96-DPI pixels, and `numbers` holds the
    // display's.
    explicit FakeHost(int dpi = dpi::kDescribed);

    // --- the scripted world ---
    Text roaming_folder = "C:\\Users\\player\\AppData\\Roaming\\";
    Text temporary_folder = "C:\\Users\\player\\AppData\\Local\\Temp\\";
    Text system_directory = "C:\\Windows\\system32\\";
    // Bytes the disk can still take, when it is to run full: a write that
    // needs more writes what fits and then fails, as on a full disk.
    std::optional<size_t> free_space;
    std::map<std::string, HttpResponse> responses;  // by exact address; others fail with status 0
    // The host's clock, in milliseconds: a download moves it on by the time
    // it takes (none unless given here, by exact address), a box by the time
    // the player reads it. A download that would end after its budget fails
    // at the budget's end, as a real one is given up.
    std::uint64_t clock_ms = 0;
    std::map<std::string, std::uint64_t> download_ms;
    std::uint64_t reading_ms = 0;
    static constexpr std::uint64_t kDownloadBudgetMs = 60000;
    std::deque<Answer> answers;                     // message box answers in order; then OK
    std::vector<Process> processes;
    bool snapshot_fails = false;
    bool attrib_clears_attributes = true;  // whether the system folder's attrib.exe does its work
    int console_code_page_number = 936;    // as on Simplified Chinese Windows
    std::function<void()> during_pause;    // what the world does while a pause lets the time pass
    // What the player does in the window while a download runs (by address).
    std::function<void(const Text& address)> during_download;

    void add_folder(const Text& path);  // and every folder above it
    void add_file(const Text& path, std::string_view bytes);  // folders above it included
    void set_read_only(const Text& path, bool read_only = true);
    void set_locked(const Text& path, bool locked = true);  // held open by another process
    void respond(const Text& address, std::string_view body, int status = 200);

    // The command that clears the region list's marks: the system folder's
    // attrib, by its full path, on the file below the roaming folder.
    Text attrib_on_region_list() const;

    bool has_file(const Text& path) const;
    bool has_folder(const Text& path) const;
    std::string file(const Text& path) const;  // content; empty when missing
    std::vector<std::string> files_in(const Text& folder) const;  // resolved paths, sorted

    // --- what the handlers did ---
    std::vector<Box> boxes;
    std::vector<Command> commands;
    std::vector<Text> opened_urls;
    std::vector<Text> requests;  // in the order they went out
    std::vector<int> pauses;
    std::vector<std::string> file_operations;  // "write <path>", "create_folder <path>", ...
    std::optional<int> exit_code;

    // Control state, as the window shows it.
    std::map<std::pair<ControlId, NumberProperty>, int> numbers;
    std::map<ControlId, Text> window_texts;  // a caption or an edit box's content, as Windows keeps either
    std::map<ControlId, std::vector<Text>> combo_items;
    std::vector<std::string> property_writes;  // "<control ID, hex> <property>=<value written>", in order

    int number(ControlId control, NumberProperty property) const;
    Text text(ControlId control, TextProperty property) const;

    // --- Host ---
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
    int console_code_page() override { return console_code_page_number; }
    std::optional<ByteBuffer> in_console_code_page(const Text& text) override;
    void open_url(const Text& address) override;
    void pause(int milliseconds) override;
    void exit_program(int exit_code) override;
    bool walk_processes(const std::function<bool(const Text&, std::uint32_t)>& visit) override;
    bool terminate_process(std::uint32_t id, unsigned exit_code) override;
    Answer message_box(const Text& text, BoxKind kind, const Text& title) override;
    int read_property(ControlId control, NumberProperty property) override;
    Text read_property(ControlId control, TextProperty property) override;
    void write_property(ControlId control, NumberProperty property, int value) override;
    void write_property(ControlId control, TextProperty property, const Text& value) override;
    int add_combo_item(ControlId control, const Text& item) override;
    DownloadBudget download_budget() override { return DownloadBudget{clock_ms + kDownloadBudgetMs}; }
    HttpResponse http_get(const Text& address, const DownloadBudget& budget) override;
    std::unique_ptr<PendingDownloads> start_http_gets(const TextArray& addresses,
                                                     const DownloadBudget& budget) override;
    ByteBuffer convert_encoding(const ByteBuffer& bytes, const Text& from_set, const Text& to_set) override;

    static std::string resolve(const Text& path);

private:
    class Pending;
    // The response to a download that starts at `start`, and when it ends.
    std::pair<HttpResponse, std::uint64_t> answer(const Text& address, std::uint64_t start,
                                                  const DownloadBudget& budget);
    bool parent_exists(const std::string& key) const;
    // Puts the bytes into the file as far as the disk takes them.
    bool store(const std::string& key, std::string content);

    int dpi_;
    std::map<std::string, std::string> files_;
    std::set<std::string> folders_;
    std::set<std::string> read_only_;
    std::set<std::string> locked_;
};

}  // namespace qv::testing
