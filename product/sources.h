// The source selector's items and the region list each one fetches. Start-up
// fills the selector and Install reads it back; the contract between the two
// is written here once: the k-th name of the maker site's list is item k and
// fetches that site's region list k, and the custom entry comes last and
// fetches whatever address the custom-source box holds.
#pragma once

#include "host/host.h"

namespace qv::sources {

// The last item. It is recognised by its text wherever it stands, so that a
// site that names a source the same way still reaches the custom box.
inline constexpr const char kCustomEntry[] = "自定义";

bool is_custom_entry(const Text& item_text);

// Adds the site's source names, in their order, and then the custom entry.
void add_to_selector(Host& host, const TextArray& names);

// The address Install fetches for the selector's current item.
Text selected_source_address(Host& host);

}  // namespace qv::sources
