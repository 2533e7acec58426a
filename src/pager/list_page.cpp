#include "pager/list_page.hpp"

#include <charconv>

#include "apierr/apierr.hpp"
#include "core/text.hpp"
#include "pager/raw_json.hpp"

namespace shelvora::pager {
namespace {

std::vector<std::string> copyElements(const std::vector<std::string_view>& elements) {
    return std::vector<std::string>(elements.begin(), elements.end());
}

core::Result<std::vector<std::string>> decodeArray(std::string_view body) {
    if (IsJSONNull(body))
        return std::vector<std::string>{};
    auto elements = ScanArray(body);
    if (!elements)
        return core::Fail(elements.error());
    return copyElements(*elements);
}

// Other members are ignored; a later "records" (names match case-insensitively) replaces an
// earlier one, and null means no records.
core::Result<std::vector<std::string>> decodeEnvelope(std::string_view body) {
    std::vector<std::string> records;
    if (IsJSONNull(body))
        return records;
    auto st = ScanObject(body, [&](const std::string& key, std::string_view raw) -> core::Status {
        if (!core::EqualFoldAscii(key, "records"))
            return {};
        if (IsJSONNull(raw)) {
            records.clear();
            return {};
        }
        // ScanObject has validated the whole body already.
        auto elements = SplitValidArray(raw);
        if (!elements)
            return core::Fail(core::Wrap("member \"records\"", elements.error()));
        records = copyElements(*elements);
        return {};
    });
    if (!st)
        return core::Fail(st.error());
    return records;
}

}  // namespace

core::Result<std::vector<std::string>> ListDecoder::decode(std::string_view body) const {
    auto records = shape == Shape::Envelope ? decodeEnvelope(body) : decodeArray(body);
    if (!records)
        return core::Fail(core::Wrap(errorContext, records.error()));
    return records;
}

std::optional<std::int64_t> ParseTotal(std::string_view header) {
    std::string_view digits = header;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

core::Result<RawPage> listPage(const core::Context& ctx, const Getter& get, std::string_view path,
                               const Values& query, const ListDecoder& decoder) {
    auto response = get(ctx, path, query);
    if (!response)
        return core::Fail(response.error());
    if (auto apiErr = apierr::FromResponse(*response))
        return core::Fail(*apiErr);
    if (response->bodyError)
        return core::Fail(core::Wrap("read list body", *response->bodyError));
    auto records = decoder.decode(response->body);
    if (!records)
        return core::Fail(records.error());
    RawPage page;
    page.Records = std::move(*records);
    if (response->headers.has("X-Total"))
        page.Total = ParseTotal(response->headers.get("X-Total"));
    return page;
}

}  // namespace shelvora::pager
