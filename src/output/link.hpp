#pragma once

#include <string>
#include <string_view>

#include "output/view_opts.hpp"

namespace shelvora::output {

// How a row can become a terminal hyperlink.
struct LinkSpec {
    std::string Label;  // shown when the row is a hyperlink
    std::string Plain;  // shown otherwise
    std::string URL;    // the target
};

// Whether the text begins with http:// or https://, in any letter case.
bool isWebURL(std::string_view text);

// An OSC 8 terminal hyperlink showing `text` and leading to `url`, both cleaned of controls
// and invisible characters first. A URL that is not a web URL gives the cleaned text alone,
// so no other scheme can be made clickable.
std::string Hyperlink(std::string_view text, std::string_view url);

// A table cell for a link: the hyperlink of `label` when hyperlinks are allowed and `url` is a
// web URL; otherwise `plain` cleaned of controls (and of invisible characters too, when that
// leaves a web URL).
std::string LinkCell(const ViewOpts& opts, std::string_view label, std::string_view plain,
                     std::string_view url);

}  // namespace shelvora::output
