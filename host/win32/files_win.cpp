#include "host/win32/win32_host.h"

#include <string>

#include "host/win32/wide_win.h"

namespace qv {
namespace {

struct FileHandle {
    HANDLE handle;
    explicit FileHandle(HANDLE h) : handle(h) {}
    ~FileHandle() {
        if (valid()) CloseHandle(handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const { return handle != INVALID_HANDLE_VALUE; }
    // Closes now, so that a close failure can be part of the result.
    bool close() {
        const bool closed = CloseHandle(handle) != 0;
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }
};

bool write_all(HANDLE file, const ByteBuffer& bytes) {
    const unsigned char* next = bytes.data();
    DWORD left = static_cast<DWORD>(bytes.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(file, next, left, &written, nullptr) || written == 0) return false;
        next += written;
        left -= written;
    }
    return true;
}

// With `durable`, the bytes are on the disk before the file is closed, so
// that a file moved into place afterwards is never found empty after a crash.
bool write_new_file(const std::wstring& path, std::span<const ByteBuffer> buffers, bool durable) {
    if (path.empty()) return false;
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    for (const ByteBuffer& bytes : buffers) {
        if (!write_all(file.handle, bytes)) return false;
    }
    if (durable && !FlushFileBuffers(file.handle)) return false;
    return file.close();
}

}  // namespace

Text Win32Host::temp_folder() {
    // Asked twice at most: the first answer may be the size it needs.
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return {};
        if (length < buffer.size()) return win32::narrow(std::wstring_view(buffer.data(), length));
        buffer.assign(length + 1, L'\0');
    }
    return {};
}

Text Win32Host::system_folder() {
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return concat_text({win32::narrow(std::wstring_view(folder, length)), folder[length - 1] == L'\\' ? "" : "\\"});
}

bool Win32Host::file_exists(const Text& path) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(win32::wide(path).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

ByteBuffer Win32Host::read_file(const Text& path) {
    if (path.empty()) return {};
    FileHandle file(
        CreateFileW(win32::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return {};
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.handle, &size) || size.QuadPart <= 0 || size.QuadPart > 0x7FFFFFFF) return {};
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        DWORD read = 0;
        if (!ReadFile(file.handle, bytes.data() + filled, static_cast<DWORD>(bytes.size() - filled), &read, nullptr) ||
            read == 0) {
            break;
        }
        filled += read;
    }
    bytes.resize(filled);
    return ByteBuffer(std::move(bytes));
}

bool Win32Host::write_file(const Text& path, std::span<const ByteBuffer> buffers) {
    return write_new_file(win32::wide(path), buffers, false);
}

bool Win32Host::replace_file(const Text& path, const ByteBuffer& bytes) {
    if (path.empty()) return false;
    // The folder is cut off in UTF-16: in GBK bytes, a backslash can also be
    // the second half of a character.
    const std::wstring target = win32::wide(path);
    const size_t slash = target.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"." : target.substr(0, slash);
    wchar_t temp_path[MAX_PATH] = {};
    // GetTempFileNameW creates the file, so the name stays ours until the
    // move; from then on every way out that does not move it deletes it.
    if (GetTempFileNameW(folder.c_str(), L"qv", 0, temp_path) == 0) return false;
    const bool replaced = write_new_file(temp_path, std::span(&bytes, 1), true) &&
                          MoveFileExW(temp_path, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!replaced) DeleteFileW(temp_path);
    return replaced;
}

bool Win32Host::delete_file(const Text& path) { return DeleteFileW(win32::wide(path).c_str()) != 0; }

bool Win32Host::create_folder(const Text& path) { return CreateDirectoryW(win32::wide(path).c_str(), nullptr) != 0; }

}  // namespace qv
