// The start-up's second half on its own: the voice-server address and the
// source list, fetched as the start-up fetches them and then loaded.
#pragma once

#include "product/site.h"
#include "startup/startup.h"
#include "tests/support/fake_host.h"

namespace qv::testing {

inline void load_sources_and_voice_server(FakeHost& host) {
    const auto pending = host.start_http_gets(
        TextArray{site_address(site_path::kVoiceServer), site_address(site_path::kSourceList)}, host.download_budget());
    qv::load_sources_and_voice_server(host, *pending);
}

}  // namespace qv::testing
