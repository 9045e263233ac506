#include "maintenance/maintenance.h"
#include "product/game.h"

namespace qv {
namespace {

// The id of the first process in the snapshot whose executable file name is
// the name, ASCII letters compared without case; 0 when there is none.
std::uint32_t find_process(Host& host, const Text& exe_file) {
    const Text wanted = to_lower(exe_file);
    std::uint32_t found = 0;
    host.walk_processes([&](const Text& entry_exe_file, std::uint32_t id) {
        if (compare_text(to_lower(entry_exe_file), wanted) != 0) return false;
        found = id;
        return true;
    });
    return found;
}

}  // namespace

void force_close_click(Host& host) {
    const std::uint32_t id = find_process(host, game::kProcessName);
    if (id != 0) host.terminate_process(id, 0);
}

}  // namespace qv
