#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace shelvora::client {

// An HTTP-date in the IMF-fixdate, obsolete RFC 850 or asctime form, tried in that order.
std::optional<std::chrono::system_clock::time_point> parseHTTPDate(std::string_view text);

}  // namespace shelvora::client
