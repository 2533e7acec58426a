#pragma once

#include <string>
#include <string_view>

namespace shelvora::apierr {

// Server text made safe for a terminal: control and bidirectional characters removed, trimmed,
// and cut to 200 code points plus an ellipsis. Every refusal a server words for the user (the
// API's, object storage's) is shown through it.
std::string bodySnippet(std::string_view bytes);

}  // namespace shelvora::apierr
