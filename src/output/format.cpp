#include "output/format.hpp"

#include "core/text.hpp"
#include "output/usage_error.hpp"

namespace shelvora::output {

core::Result<Format> Parse(std::string_view text) {
    if (text == "table")
        return Format::Table;
    if (text == "json")
        return Format::Json;
    return core::Fail(
        usageError("invalid output format " + core::Quote(text) + ": want table or json"));
}

}  // namespace shelvora::output
