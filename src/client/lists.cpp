/*
 * Fetches one page of a listing and returns its records undecoded, with the total the server may
 * announce in a header. The public List methods differ only in the decoder and error context they
 * pass to listPage, which does the request, the checks and the assembly. A failure at any stage
 * ends the call there, so a caller gets a page or an error, not a partial page.
 */
#include "apierr/apierr.hpp"
#include "client/client.hpp"
#include "client/raw_json.hpp"

namespace shelvora::client {
namespace {

// Takes an optional sign and then decimal digits alone; an empty text, a lone sign, a space or any
// other character gives nullopt. For "-12" the loop builds 12 and the sign is applied at the end.
std::optional<std::int64_t> parseTotal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Eighteen digits reach at most 999999999999999999, below the std::int64_t limit of about
    // 9.2e18, so the loop needs no overflow check. The count excludes the sign but includes
    // leading zeros.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

}  // namespace

core::Result<RawPage> Client::listPage(Ctx ctx, std::string_view path, const http::Query& query,
                                       RecordDecoder decode, std::string_view decodeContext) const {
    auto response = getResponse(ctx, path, query);
    if (!response)
        return core::Fail(response.error());
    // The headers can arrive while the body breaks off; decoding what did arrive would report bad
    // JSON instead of the read failure.
    if (response->bodyError)
        return core::Fail(core::Wrap("read list body", *response->bodyError));
    auto records = decode(response->body);
    if (!records)
        return core::Fail(core::Wrap(decodeContext, records.error()));
    RawPage page;
    page.Records = std::move(*records);
    // A total that does not parse does not fail the page; Total is then assigned nullopt.
    if (response->headers.has("X-Total"))
        page.Total = parseTotal(response->headers.get("X-Total"));
    return page;
}

core::Result<RawPage> Client::ListPublications(Ctx ctx, std::string_view path,
                                               const http::Query& query) const {
    // Publications come inside an object with a records member, while the other listings below
    // expect a bare array.
    return listPage(ctx, path, query, decodeRecordsEnvelope, "decode list response");
}
core::Result<RawPage> Client::ListPublicationAggregations(Ctx ctx, std::string_view path,
                                                          const http::Query& query) const {
    return listPage(ctx, path, query, decodeRawArray, "decode publication aggregations");
}
core::Result<RawPage> Client::ListAuthorities(Ctx ctx, std::string_view path,
                                              const http::Query& query) const {
    return listPage(ctx, path, query, decodeRawArray, "decode authorities list");
}
core::Result<RawPage> Client::ListCollections(Ctx ctx, std::string_view path,
                                              const http::Query& query) const {
    return listPage(ctx, path, query, decodeRawArray, "decode collections list");
}
core::Result<RawPage> Client::ListHardCopies(Ctx ctx, std::string_view path,
                                             const http::Query& query) const {
    return listPage(ctx, path, query, decodeRawArray, "decode hard copies list");
}
core::Result<RawPage> Client::ListHardCopyLocations(Ctx ctx, std::string_view path,
                                                    const http::Query& query) const {
    return listPage(ctx, path, query, decodeRawArray, "decode hard-copy locations list");
}
core::Result<RawPage> Client::ListTasks(Ctx ctx, std::string_view path,
                                        const http::Query& query) const {
    return listPage(ctx, path, query, decodeRawArray, "decode tasks list");
}
core::Result<RawPage> Client::ListUsers(Ctx ctx, std::string_view path,
                                        const http::Query& query) const {
    return listPage(ctx, path, query, decodeRawArray, "decode users list");
}

}  // namespace shelvora::client
