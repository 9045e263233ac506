// Holds a file open, as another program that has it open would, until it is
// ended: file_locker FILE READY_FILE [read]. With no sharing by default, as a
// program writing the file holds it; with "read", open for reading and
// sharing only reading, so that others may still read the file but nobody
// may write it. Writes READY_FILE once the file is held, so that a test
// starts acting only then. Left alone it ends by itself after a while, so a
// forgotten one does not linger; it exits 1 when the file cannot be opened.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "read") == 0)) return 2;
    const bool reading = argc == 4;
    HANDLE held = CreateFileA(argv[1], reading ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                              reading ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(ready);
    Sleep(180000);
    CloseHandle(held);
    return 3;
}
