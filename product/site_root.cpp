#include "product/site.h"

// Generated for each site a program is built for (product/CMakeLists.txt).
#include "site_root_value.h"

namespace qv {

// The program file carries the root whole, where a maker can check it.
extern const char kSiteRoot[] = QUORVANE_SITE;

}  // namespace qv
