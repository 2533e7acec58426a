#pragma once

#include <string>
#include <string_view>

namespace shelvora::oauth {

// A text from the authorization server made fit for a one-line message: at most 300
// characters (then "…"), controls and bidirectional formatting characters replaced by spaces,
// invalid UTF-8 read as U+FFFD, white space trimmed from both ends.
std::string sanitizeErrorDesc(std::string_view text);

}  // namespace shelvora::oauth
