#include "product/locations.h"

namespace qv::locations {
namespace {

Text roaming(Host& host, const Text& tail) {
    return concat_text({host.special_folder(Folder::kRoamingAppData), tail});
}

}  // namespace

Text region_list_file(Host& host) { return roaming(host, "..\\LocalLow\\Innersloth\\Among Us\\regionInfo.json"); }
Text game_data_folder(Host& host) { return roaming(host, "..\\LocalLow\\Innersloth\\Among Us"); }
Text innersloth_folder(Host& host) { return roaming(host, "..\\LocalLow\\Innersloth\\"); }
Text game_settings_file(Host& host) { return roaming(host, "..\\LocalLow\\Innersloth\\Among Us\\settings.amogus"); }
Text unity_folder(Host& host) { return roaming(host, "..\\LocalLow\\Unity"); }
Text bettercrewlink_config_file(Host& host) { return roaming(host, "bettercrewlink\\config.json"); }

Text system_command(Host& host, const Text& program, const Text& arguments) {
    // By a bare name the system would look in the program's own folder
    // first, where a download folder may hold a file of that name.
    const Text system_folder = host.system_folder();
    if (system_folder.empty()) return {};
    return concat_text({"\"", system_folder, program, "\" ", arguments});
}

void start_attribute_clearing(Host& host) {
    const Text command =
        system_command(host, "attrib.exe", concat_text({"-a -s -h -r \"", region_list_file(host), "\""}));
    if (!command.empty()) host.run_command(command, false);
}

}  // namespace qv::locations
