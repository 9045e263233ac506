// The maker site's root (scheme, host, optional port, no trailing slash),
// fixed when the program is linked: every remote address is built on it.
#pragma once

#include "host/text.h"

namespace qv {

// Defined in site_root.cpp, compiled once for each site a program is built for.
extern const char kSiteRoot[];

inline Text site_address(const Text& path) { return concat_text({kSiteRoot, path}); }

// The maker site's resources, by their paths from its root.
namespace site_path {
inline constexpr const char kVersion[] = "/Quorvane/versioninfo.json";
inline constexpr const char kAnnouncement[] = "/Quorvane/announcer.txt";
inline constexpr const char kVoiceServer[] = "/Quorvane/bcl.ini";
inline constexpr const char kSourceList[] = "/Quorvane/srclist.json";
// Followed by a source's position and ".json".
inline constexpr const char kRegionLists[] = "/Quorvane/scrbase/";
// The custom-source box's address at start.
inline constexpr const char kDefaultCustomSource[] = "/Quorvane/serverlist.json";
inline constexpr const char kDownloadPage[] = "/quorvane";
}  // namespace site_path

}  // namespace qv
