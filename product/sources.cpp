#include "product/sources.h"

#include "product/controls.h"
#include "product/site.h"

namespace qv::sources {
namespace {

// The selector is given no more of a name than this: an item of some 600
// characters overflows the stack of Wine's combo box, at every start. The
// item keeps its position however much of its name is shown.
constexpr size_t kLongestShownName = 255;

// The region list of the source at this position of the selector, from 0.
Text region_list_address(int position) {
    return site_address(concat_text({site_path::kRegionLists, to_text(position), ".json"}));
}

}  // namespace

bool is_custom_entry(const Text& item_text) { return compare_text(item_text, kCustomEntry) == 0; }

void add_to_selector(Host& host, const TextArray& names) {
    for (const Text& name : names)
        host.add_combo_item(control::kSourceSelector, clip_text(name, kLongestShownName));
    host.add_combo_item(control::kSourceSelector, kCustomEntry);
}

Text selected_source_address(Host& host) {
    const Text selected = host.read_property(control::kSourceSelector, TextProperty::kSelectedText);
    if (is_custom_entry(selected))
        return host.read_property(control::kCustomSourceBox, TextProperty::kContentText);
    return region_list_address(host.read_property(control::kSourceSelector, NumberProperty::kSelectedIndex));
}

}  // namespace qv::sources
