#include "tests/support/fake_host.h"

#include <algorithm>
#include <cstdio>

#include "host/encoding.h"
#include "product/layouts.h"
#include "product/window_texts.h"

namespace qv::testing {
namespace {

std::string key_for(ControlId control) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(control));
    return hex;
}

const char* name_of(NumberProperty property) {
    switch (property) {
        case NumberProperty::kTop: return "top";
        case NumberProperty::kHeight: return "height";
        case NumberProperty::kVisible: return "visible";
        case NumberProperty::kDisabled: return "disabled";
        case NumberProperty::kTicked: return "ticked";
        case NumberProperty::kSelectedIndex: return "selected_index";
    }
    return "?";
}

const char* name_of(TextProperty property) {
    switch (property) {
        case TextProperty::kContentText: return "content_text";
        case TextProperty::kSelectedText: return "selected_text";
        case TextProperty::kCaption: return "caption";
    }
    return "?";
}

// The key up to its last separator: a backslash that is a character of its
// own, not the second byte of one.
std::string parent_of(const std::string& key) {
    size_t slash = std::string::npos;
    for (size_t at = 0, next; at < key.size(); at = next) {
        next = next_character(key, at);
        if (next - at == 1 && key[at] == '\\') slash = at;
    }
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Whether the path's last character is a backslash; its last byte alone
// does not tell, being the second byte of some characters too.
bool ends_in_backslash(std::string_view path) {
    size_t last = 0;
    for (size_t at = 0; at < path.size(); at = next_character(path, at)) last = at;
    return path.substr(last) == "\\";
}

}  // namespace

FakeHost::FakeHost(int dpi) : dpi_(dpi) {
    add_folder(roaming_folder);
    add_folder(temporary_folder);
    add_folder("C:\\Users\\player\\AppData\\LocalLow");
    for (const ControlAtStart& at_start : kControlsAtStart) {
        if (at_start.text.text) window_texts[at_start.control] = at_start.text.text;
        numbers[{at_start.control, NumberProperty::kVisible}] = at_start.shown ? 1 : 0;
    }
    window_texts[control::kCustomSourceBox] = default_custom_source();
    numbers[{kMainWindow, NumberProperty::kHeight}] = dpi::to_display(kCollapsedLayout.window_height, dpi);
    for (ControlId button : kLayoutButtons)
        numbers[{button, NumberProperty::kTop}] = dpi::to_display(kCollapsedLayout.buttons_top, dpi);
    // As an empty drop-down list answers CB_GETCURSEL.
    numbers[{control::kSourceSelector, NumberProperty::kSelectedIndex}] = -1;
}

std::string FakeHost::resolve(const Text& path) {
    std::vector<std::string> parts;
    std::string part;
    // Folded a character at a time: only a character of one byte is a letter
    // or a separator.
    auto flush = [&] {
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    const std::string_view bytes = path.view();
    for (size_t at = 0, next; at < bytes.size(); at = next) {
        next = next_character(bytes, at);
        const char c = bytes[at];
        if (next - at > 1) {
            part.append(bytes.substr(at, next - at));
        } else if (c == '\\' || c == '/') {
            flush();
        } else {
            part += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
        }
    }
    flush();
    std::string key;
    for (const std::string& p : parts) key += (key.empty() ? "" : "\\") + p;
    return key;
}

void FakeHost::add_folder(const Text& path) {
    for (std::string key = resolve(path); !key.empty(); key = parent_of(key)) folders_.insert(key);
}

void FakeHost::add_file(const Text& path, std::string_view bytes) {
    const std::string key = resolve(path);
    add_folder(Text(parent_of(key)));
    files_[key] = std::string(bytes);
}

void FakeHost::set_read_only(const Text& path, bool read_only) {
    if (read_only) read_only_.insert(resolve(path)); else read_only_.erase(resolve(path));
}

void FakeHost::set_locked(const Text& path, bool locked) {
    if (locked) locked_.insert(resolve(path)); else locked_.erase(resolve(path));
}

void FakeHost::respond(const Text& address, std::string_view body, int status) {
    responses[address.str()] = HttpResponse{ByteBuffer(std::string(body)), status};
}

Text FakeHost::attrib_on_region_list() const {
    return concat_text({"\"", system_directory, "attrib.exe\" -a -s -h -r \"", roaming_folder,
                        "..\\LocalLow\\Innersloth\\Among Us\\regionInfo.json\""});
}

bool FakeHost::has_file(const Text& path) const { return files_.count(resolve(path)) != 0; }
bool FakeHost::has_folder(const Text& path) const { return folders_.count(resolve(path)) != 0; }

std::string FakeHost::file(const Text& path) const {
    const auto found = files_.find(resolve(path));
    return found == files_.end() ? std::string() : found->second;
}

std::vector<std::string> FakeHost::files_in(const Text& folder) const {
    const std::string parent = resolve(folder);
    std::vector<std::string> found;
    for (const auto& [key, content] : files_)
        if (parent_of(key) == parent) found.push_back(key);
    return found;
}

bool FakeHost::store(const std::string& key, std::string content) {
    // The file's old content is given back to the disk first, as a write that
    // truncates it does.
    const auto old = files_.find(key);
    if (free_space && old != files_.end()) *free_space += old->second.size();
    if (free_space && content.size() > *free_space) {
        content.resize(*free_space);
        files_[key] = std::move(content);
        *free_space = 0;
        return false;
    }
    if (free_space) *free_space -= content.size();
    files_[key] = std::move(content);
    return true;
}

bool FakeHost::parent_exists(const std::string& key) const {
    const std::string parent = parent_of(key);
    return parent.empty() || folders_.count(parent) != 0;
}

int FakeHost::number(ControlId control, NumberProperty property) const {
    const auto found = numbers.find({control, property});
    return found == numbers.end() ? 0 : found->second;
}

Text FakeHost::text(ControlId control, TextProperty property) const {
    if (property == TextProperty::kSelectedText) {
        const auto items = combo_items.find(control);
        const int index = number(control, NumberProperty::kSelectedIndex);
        if (items == combo_items.end() || index < 0 || index >= static_cast<int>(items->second.size())) return {};
        return items->second[static_cast<size_t>(index)];
    }
    const auto found = window_texts.find(control);
    return found == window_texts.end() ? Text() : found->second;
}

Text FakeHost::special_folder(Folder folder) { return folder == Folder::kRoamingAppData ? roaming_folder : Text(); }

Text FakeHost::temp_folder() { return temporary_folder; }

Text FakeHost::system_folder() { return system_directory; }

bool FakeHost::file_exists(const Text& path) {
    if (path.empty() || ends_in_backslash(path.view())) return false;
    const std::string key = resolve(path);
    return files_.count(key) != 0 || folders_.count(key) != 0;
}

ByteBuffer FakeHost::read_file(const Text& path) {
    file_operations.push_back("read " + resolve(path));
    const auto found = files_.find(resolve(path));
    if (path.empty() || found == files_.end() || locked_.count(found->first)) return {};
    return ByteBuffer(found->second);
}

bool FakeHost::write_file(const Text& path, std::span<const ByteBuffer> buffers) {
    const std::string key = resolve(path);
    file_operations.push_back("write " + key);
    if (path.empty() || !parent_exists(key) || folders_.count(key) || read_only_.count(key) || locked_.count(key))
        return false;
    std::string content;
    for (const ByteBuffer& buffer : buffers) content += buffer.str();
    return store(key, std::move(content));
}

bool FakeHost::replace_file(const Text& path, const ByteBuffer& bytes) {
    const std::string key = resolve(path);
    file_operations.push_back("replace " + key);
    if (path.empty() || !parent_exists(key) || folders_.count(key)) return false;
    // A new file beside the old one takes the bytes; only a whole one is
    // moved over the old, which a read-only or held file refuses.
    const std::string temporary = parent_of(key) + "\\qv1.tmp";
    const bool replaced = store(temporary, bytes.str()) && !read_only_.count(key) && !locked_.count(key);
    if (replaced) {
        if (free_space && files_.count(key)) *free_space += files_[key].size();
        files_[key] = std::move(files_[temporary]);
    } else if (free_space) {
        *free_space += files_[temporary].size();
    }
    files_.erase(temporary);
    return replaced;
}

bool FakeHost::delete_file(const Text& path) {
    const std::string key = resolve(path);
    file_operations.push_back("delete " + key);
    if (!files_.count(key) || read_only_.count(key) || locked_.count(key)) return false;
    if (free_space) *free_space += files_[key].size();
    files_.erase(key);
    return true;
}

bool FakeHost::create_folder(const Text& path) {
    const std::string key = resolve(path);
    file_operations.push_back("create_folder " + key);
    if (key.empty() || folders_.count(key) || files_.count(key) || !parent_exists(key)) return false;
    folders_.insert(key);
    return true;
}

bool FakeHost::run_command(const Text& command_line, bool wait, const Text& working_folder,
                           const TextArray& environment) {
    commands.push_back({command_line, wait, working_folder, environment});
    const std::string attrib = "\"" + system_directory.str() + "attrib.exe\" -a -s -h -r \"";
    const std::string& line = command_line.str();
    if (attrib_clears_attributes && starts_with(line, attrib) && line.back() == '"')
        set_read_only(Text(line.substr(attrib.size(), line.size() - attrib.size() - 1)), false);
    return true;
}

void FakeHost::open_url(const Text& address) { opened_urls.push_back(address); }

void FakeHost::pause(int milliseconds) {
    pauses.push_back(milliseconds);
    if (milliseconds <= 0) return;
    clock_ms += static_cast<std::uint64_t>(milliseconds);
    if (during_pause) during_pause();
}

void FakeHost::exit_program(int code) {
    exit_code = code;
    throw ProgramExited{code};
}

bool FakeHost::walk_processes(const std::function<bool(const Text&, std::uint32_t)>& visit) {
    if (snapshot_fails) return false;
    for (const Process& process : processes)
        if (process.running && visit(process.exe_file, process.id)) break;
    return true;
}

bool FakeHost::terminate_process(std::uint32_t id, unsigned code) {
    for (Process& process : processes) {
        if (process.id != id || !process.running) continue;
        if (!process.can_open) return false;
        process.running = false;
        process.exit_code = code;
        return true;
    }
    return false;
}

Answer FakeHost::message_box(const Text& text, BoxKind kind, const Text& title) {
    boxes.push_back({text, kind, title});
    clock_ms += reading_ms;
    if (answers.empty()) return Answer::kOk;
    const Answer next = answers.front();
    answers.pop_front();
    return next;
}

int FakeHost::read_property(ControlId control, NumberProperty property) {
    const int shown = number(control, property);
    return in_described_pixels(property) ? dpi::to_described(shown, dpi_) : shown;
}

Text FakeHost::read_property(ControlId control, TextProperty property) { return text(control, property); }

void FakeHost::write_property(ControlId control, NumberProperty property, int value) {
    numbers[{control, property}] = in_described_pixels(property) ? dpi::to_display(value, dpi_) : value;
    property_writes.push_back(key_for(control) + " " + name_of(property) + "=" + std::to_string(value));
}

void FakeHost::write_property(ControlId control, TextProperty property, const Text& value) {
    if (property != TextProperty::kSelectedText) window_texts[control] = value;
    property_writes.push_back(key_for(control) + " " + name_of(property) + "=" + value.str());
}

int FakeHost::add_combo_item(ControlId control, const Text& item) {
    auto& items = combo_items[control];
    items.push_back(item);
    return static_cast<int>(items.size()) - 1;
}

std::pair<HttpResponse, std::uint64_t> FakeHost::answer(const Text& address, std::uint64_t start,
                                                        const DownloadBudget& budget) {
    if (start >= budget.ends_at) return {HttpResponse{{}, 0, false}, start};
    requests.push_back(address);
    if (during_download) during_download(address);
    if (address.empty()) return {HttpResponse{}, start};
    const auto time = download_ms.find(address.str());
    const std::uint64_t end = start + (time == download_ms.end() ? 0 : time->second);
    if (end > budget.ends_at) return {HttpResponse{{}, 0, false}, budget.ends_at};
    const auto found = responses.find(address.str());
    return {found == responses.end() ? HttpResponse{} : found->second, end};
}

HttpResponse FakeHost::http_get(const Text& address, const DownloadBudget& budget) {
    auto [response, end] = answer(address, clock_ms, budget);
    clock_ms = end;
    return response;
}

// The downloads run one after the other from the moment they start, while
// the clock moves on with whatever the handler does meanwhile.
class FakeHost::Pending : public PendingDownloads {
public:
    Pending(FakeHost& host, std::deque<std::pair<HttpResponse, std::uint64_t>> results)
        : host_(host), results_(std::move(results)) {}
    HttpResponse take() override {
        if (results_.empty()) return HttpResponse{{}, 0, false};
        auto [response, end] = std::move(results_.front());
        results_.pop_front();
        host_.clock_ms = std::max(host_.clock_ms, end);
        return response;
    }

private:
    FakeHost& host_;
    std::deque<std::pair<HttpResponse, std::uint64_t>> results_;
};

std::unique_ptr<PendingDownloads> FakeHost::start_http_gets(const TextArray& addresses,
                                                           const DownloadBudget& budget) {
    std::deque<std::pair<HttpResponse, std::uint64_t>> results;
    std::uint64_t at = clock_ms;
    for (const Text& address : addresses) {
        results.push_back(answer(address, at, budget));
        at = results.back().second;
    }
    return std::make_unique<Pending>(*this, std::move(results));
}

std::optional<ByteBuffer> FakeHost::in_console_code_page(const Text& text) {
    if (text.empty()) return ByteBuffer();
    const Text code_page = concat_text({"CP", Text(std::to_string(console_code_page_number))});
    ByteBuffer console = iconv_convert(to_bytes(text), "GB18030", code_page);
    if (console.empty() || !(iconv_convert(console, code_page, "GB18030") == to_bytes(text))) return std::nullopt;
    return console;
}

ByteBuffer FakeHost::convert_encoding(const ByteBuffer& bytes, const Text& from_set, const Text& to_set) {
    return iconv_convert(bytes, from_set, to_set);
}

}  // namespace qv::testing
