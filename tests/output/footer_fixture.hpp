#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "output/list_writer.hpp"

namespace shelvora::output::testing {

// A footer from the words all, browse, next, capped and interrupted, so that tables of cases
// read like the situation they describe.
inline ListFooter footerOf(std::string_view words, std::int64_t page = 1, std::int64_t pages = 0,
                           std::optional<std::int64_t> total = std::nullopt) {
    ListFooter f;
    std::istringstream in{std::string(words)};
    for (std::string word; in >> word;) {
        f.All |= word == "all";
        f.Browse |= word == "browse";
        f.HasNext |= word == "next";
        f.Capped |= word == "capped";
        f.Interrupted |= word == "interrupted";
    }
    f.Page = page;
    f.Pages = pages;
    f.Total = total;
    return f;
}

}  // namespace shelvora::output::testing
