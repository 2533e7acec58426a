#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/result.hpp"
#include "http/message.hpp"
#include "pager/pager.hpp"

namespace shelvora::pager {

// Sends one GET for `path` with `query` through the API client and returns the answer of any
// status; failures to get an answer at all come back as errors (the client's network errors).
using Getter = std::function<core::Result<http::Response>(
    const core::Context&, std::string_view path, const Values& query)>;

// How one list endpoint's body is shaped, and the text its decode failures carry.
struct ListDecoder {
    enum class Shape {
        Array,     // a bare JSON array of records
        Envelope,  // an object whose member "records" holds the array
    };
    Shape shape;
    std::string_view errorContext;  // "decode users list" -> "decode users list: <cause>"

    // The page's records; its total is left for the caller to fill in from the headers.
    core::Result<RawPage> decode(std::string body) const;
};

inline constexpr ListDecoder kPublicationsList{ListDecoder::Shape::Envelope,
                                               "decode list response"};
inline constexpr ListDecoder kPublicationAggregationsList{ListDecoder::Shape::Array,
                                                          "decode publication aggregations"};
inline constexpr ListDecoder kAuthoritiesList{ListDecoder::Shape::Array, "decode authorities list"};
inline constexpr ListDecoder kCollectionsList{ListDecoder::Shape::Array, "decode collections list"};
inline constexpr ListDecoder kHardCopiesList{ListDecoder::Shape::Array, "decode hard copies list"};
inline constexpr ListDecoder kHardCopyLocationsList{ListDecoder::Shape::Array,
                                                    "decode hard-copy locations list"};
inline constexpr ListDecoder kTasksList{ListDecoder::Shape::Array, "decode tasks list"};
inline constexpr ListDecoder kUsersList{ListDecoder::Shape::Array, "decode users list"};

// The total announced by an X-Total header value: a decimal integer with an optional sign.
// Anything else (absent, empty, garbage, out of range) and negative counts mean "not
// announced", so a walk falls back to counting full pages instead of stopping early.
std::optional<std::int64_t> ParseTotal(std::string_view header);

// Fetches one list page: GET, non-2xx -> the API error, unreadable body -> "read list body",
// body decoded by `decoder`, total from X-Total.
core::Result<RawPage> listPage(const core::Context& ctx, const Getter& get, std::string_view path,
                               const Values& query, const ListDecoder& decoder);

}  // namespace shelvora::pager
