#include "install/install.h"
#include "product/box_texts.h"
#include "product/locations.h"

namespace qv {

void uninstall_click(Host& host) {
    // attrib is not waited for: the pause gives it its time while the window
    // keeps handling messages.
    locations::start_attribute_clearing(host);
    host.pause(100);

    if (host.delete_file(locations::region_list_file(host)))
        boxes::show(host, boxes::kUninstalled);
    else
        boxes::show(host, boxes::kUninstallFailed);
}

}  // namespace qv
