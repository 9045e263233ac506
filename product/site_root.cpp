#include "product/site.h"

#ifndef QUORVANE_SITE
#error "QUORVANE_SITE must be defined by the build"
#endif

namespace qv {

// The program file carries the root whole, where a maker can check it.
extern const char kSiteRoot[] = QUORVANE_SITE;

}  // namespace qv
