/*
 * Turns one GET into a RawPage whose records are views into the response body. listPage rules out
 * a failed request, an API error and a broken body in that order, then lets the decoder check and
 * split the body, and last adds the total and server wait from the response. Decoding works on an
 * outline of the JSON, a flat list of entries with depths, from which pageOf picks those that are
 * records.
 */
#include "pager/list_page.hpp"

#include <algorithm>
#include <charconv>
#include <span>

#include "apierr/apierr.hpp"
#include "core/json_raw.hpp"
#include "core/text.hpp"
#include "pager/raw_json.hpp"

namespace shelvora::pager {
namespace {

// Every record is checked and located in the page's one validating pass; an empty key means
// an array element.
RawPage pageOf(const std::shared_ptr<const std::string>& body, const core::json::Outline& outline,
               std::span<const core::json::OutlineEntry> all, std::size_t depth) {
    RawPage page;
    page.Compact = outline.compact;
    page.Records.body = body;
    for (const auto& entry : all)
        if (entry.depth == depth)
            page.Records.views.push_back(entry.value);
    return page;
}

core::Result<RawPage> decodeArray(const std::shared_ptr<const std::string>& body) {
    // A body of null is an empty page, not an error.
    if (IsJSONNull(*body))
        return RawPage{};
    auto outline = core::json::MakeOutline(*body, 1);
    if (!outline)
        return core::Fail(outline.error());
    if (auto st = CheckKind(outline->top, '[', "array"); !st)
        return core::Fail(st.error());
    return pageOf(body, *outline, outline->entries, 1);
}

bool isRecordsKey(std::string_view literal) {
    if (literal.find('\\') == std::string_view::npos)
        return core::EqualFoldAscii(literal.substr(1, literal.size() - 2), "records");
    auto key = DecodeJSONString(literal);
    return key && core::EqualFoldAscii(*key, "records");
}

// Other members are ignored; a later "records" (names match case-insensitively) replaces an
// earlier one, and null means no records. An object without "records" is no page at all: read
// as an empty one, it would end a walk early and pass a partial listing off as complete.
core::Result<RawPage> decodeEnvelope(const std::shared_ptr<const std::string>& body) {
    if (IsJSONNull(*body))
        return RawPage{};
    // Two levels are needed: "records" itself sits at depth 1 and its elements at depth 2.
    auto outline = core::json::MakeOutline(*body, 2);
    if (!outline)
        return core::Fail(outline.error());
    if (auto st = CheckKind(outline->top, '{', "object"); !st)
        return core::Fail(st.error());
    const auto& entries = outline->entries;
    std::optional<std::size_t> records;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].depth == 1 && isRecordsKey(entries[i].key))
            records = i;
    if (!records)
        return core::Fail("no member \"records\"");
    if (IsJSONNull(entries[*records].value))
        return RawPage{};
    if (auto st = CheckKind(entries[*records].value, '[', "array"); !st)
        return core::Fail(core::Wrap("member \"records\"", st.error()));
    // A container's entry comes right before those of what it holds.
    auto held = std::span(entries).subspan(*records + 1);
    // The elements end at the next depth 1 entry. For {"records":[1,2],"x":[3]} the entries are
    // records, 1, 2, x, 3, so the search stops at x and the 3, also at depth 2, is not taken for a
    // record.
    auto next = std::find_if(held.begin(), held.end(), [](const auto& e) { return e.depth == 1; });
    return pageOf(body, *outline, held.first(static_cast<std::size_t>(next - held.begin())), 2);
}

}  // namespace

core::Result<RawPage> ListDecoder::decode(std::string body) const {
    // The body moves into shared ownership before it is split, since the views point into this
    // very string and the page has to keep it alive.
    auto owned = std::make_shared<const std::string>(std::move(body));
    auto page = shape == Shape::Envelope ? decodeEnvelope(owned) : decodeArray(owned);
    if (!page)
        return core::Fail(core::Wrap(errorContext, page.error()));
    return page;
}

std::optional<std::int64_t> ParseTotal(std::string_view header) {
    std::string_view digits = header;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // from_chars accepts a minus sign itself, so without this check "+-5" would get through as -5.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing characters count as failure too: "12x" parses as 12 but stops before the end.
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // "-0" still gives 0, while "-5" gives no total.
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

core::Result<RawPage> listPage(const core::Context& ctx, const Getter& get, std::string_view path,
                               const Values& query, const ListDecoder& decoder) {
    auto response = get(ctx, path, query);
    if (!response)
        return core::Fail(response.error());
    http::Response& answer = *response;
    // Checked before bodyError, so an error answer whose body also broke off is reported as the
    // API error.
    if (auto apiErr = apierr::FromResponse(answer))
        return core::Fail(*apiErr);
    if (answer.bodyError)
        return core::Fail(core::Wrap("read list body", *answer.bodyError));
    auto page = decoder.decode(std::move(answer.body));
    if (!page)
        return core::Fail(page.error());
    if (answer.headers.has("X-Total"))
        page->Total = ParseTotal(answer.headers.get("X-Total"));
    page->ServerWait = answer.serverWait;
    return page;
}

}  // namespace shelvora::pager
