// The maker site's root (scheme, host, optional port, no trailing slash),
// fixed when the program is linked: every remote address is built on it.
#pragma once

#include "host/text.h"

namespace qv {

// Defined in site_root.cpp, compiled once for each site a program is built for.
extern const char kSiteRoot[];

inline Text site_address(const Text& path) { return concat_text({kSiteRoot, path}); }

}  // namespace qv
