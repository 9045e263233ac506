// The game as the tool meets it outside its files: its running process.
#pragma once

namespace qv::game {

inline constexpr const char kProcessName[] = "Among Us.exe";

}  // namespace qv::game
