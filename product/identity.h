// How the program names itself to the world through its host.
#pragma once

#include "host/host.h"

namespace qv {

inline HostIdentity program_identity() {
    // Maker sites tell the tool's requests from others' by this agent, in
    // their logs and in whatever rules their servers apply to it; another
    // one, however much newer it looked, would slip past every such rule.
    return HostIdentity{"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)", "内存不足，程序无法继续运行。"};
}

}  // namespace qv
