#pragma once

#include <string>
#include <string_view>

namespace shelvora::oauth::detail {

// `text` without any "/" at its end: issuers and resources compare that way.
inline std::string trimTrailingSlashes(std::string_view text) {
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return std::string(text);
}

}  // namespace shelvora::oauth::detail
