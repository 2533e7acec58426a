/*
 * Maps text to a Format by exact comparison, so "JSON" and empty text both get the usage error.
 */
#include "output/format.hpp"

#include "apierr/apierr.hpp"
#include "core/text.hpp"

namespace shelvora::output {

core::Result<Format> Parse(std::string_view text) {
    if (text == "table")
        return Format::Table;
    if (text == "json")
        return Format::Json;
    return core::Fail(apierr::NewUsageError(
        core::Error("invalid output format " + core::Quote(text) + ": want table or json")));
}

}  // namespace shelvora::output
