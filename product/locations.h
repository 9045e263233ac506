// Where the game and BetterCrewLink keep their files, and where the
// system's own programs are. Every location is composed afresh at its use;
// nothing is cached. The game's LocalLow folder is reached through a parent
// step from Roaming.
#pragma once

#include "host/host.h"

namespace qv::locations {

Text region_list_file(Host& host);
Text game_data_folder(Host& host);
Text innersloth_folder(Host& host);
Text game_settings_file(Host& host);
Text unity_folder(Host& host);
Text bettercrewlink_config_file(Host& host);

// The command line that runs one of the system's own programs (attrib.exe,
// cmd.exe...) by its full path, quoted, followed by the arguments; empty
// when the system cannot name its folder.
Text system_command(Host& host, const Text& program, const Text& arguments);

// Starts attrib on the region list file, clearing the marks that would make
// its replacement or deletion fail, without waiting for it.
void start_attribute_clearing(Host& host);

}  // namespace qv::locations
