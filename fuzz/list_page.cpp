// List-page decoding: the body of a page through both decoder shapes (a bare array, and an
// envelope whose "records" member holds it), and an X-Total header value. Records are valid
// JSON views into the body and compact when the page says so; wherever a strict decoder reads
// the body, the page holds exactly its records, and a body without them is an error, never an
// empty page.
#include <set>

#include <nlohmann/json.hpp>

#include "check.hpp"
#include "core/json_raw.hpp"
#include "core/text.hpp"
#include "pager/list_page.hpp"

namespace pager = shelvora::pager;
namespace json = shelvora::core::json;
using Ordered = nlohmann::ordered_json;

namespace {

void checkRecords(const pager::RawPage& page) {
    FUZZ_CHECK(!page.Total.has_value());
    for (std::string_view record : page.Records) {
        FUZZ_CHECK(page.Records.body != nullptr);
        const std::string& body = *page.Records.body;
        FUZZ_CHECK(record.data() >= body.data() &&
                   record.data() + record.size() <= body.data() + body.size());
        FUZZ_CHECK(json::Validate(record).has_value());
        if (page.Compact)
            FUZZ_CHECK(json::Compact(record).value() == record);
    }
}

// The records a strict decoder finds, or nullopt where the page must be refused.
std::optional<Ordered> expectedRecords(const Ordered& doc, pager::ListDecoder::Shape shape) {
    if (doc.is_null())
        return Ordered::array();
    if (shape == pager::ListDecoder::Shape::Array)
        return doc.is_array() ? std::optional(doc) : std::nullopt;
    if (!doc.is_object())
        return std::nullopt;
    const Ordered* records = nullptr;
    for (const auto& [key, value] : doc.items())
        if (shelvora::core::EqualFoldAscii(key, "records"))
            records = &value;
    if (records == nullptr)
        return std::nullopt;
    if (records->is_null())
        return Ordered::array();
    return records->is_array() ? std::optional(*records) : std::nullopt;
}

// Several spellings of "records" in one object: which one wins depends on document order,
// which the strict decoder's object does not keep for repeated keys.
bool ambiguousRecords(const Ordered& doc) {
    std::set<std::string> spellings;
    if (doc.is_object())
        for (const auto& [key, value] : doc.items())
            if (shelvora::core::EqualFoldAscii(key, "records"))
                spellings.insert(key);
    return spellings.size() > 1;
}

void checkDecoder(const pager::ListDecoder& decoder, std::string_view body,
                  const std::optional<Ordered>& strict) {
    auto page = decoder.decode(std::string(body));
    if (page)
        checkRecords(*page);
    else
        FUZZ_CHECK(page.error().text().starts_with(decoder.errorContext));
    if (!strict || ambiguousRecords(*strict))
        return;
    auto want = expectedRecords(*strict, decoder.shape);
    FUZZ_CHECK(page.has_value() == want.has_value());
    if (!want)
        return;
    FUZZ_CHECK(page->Records.size() == want->size());
    for (std::size_t i = 0; i < want->size(); ++i)
        FUZZ_CHECK(Ordered::parse(page->Records[i]) == (*want)[i]);
}

void checkTotal(std::string_view header) {
    auto total = pager::ParseTotal(header);
    if (!total)
        return;
    FUZZ_CHECK(*total >= 0);
    FUZZ_CHECK(pager::ParseTotal(std::to_string(*total)) == total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view body = shelvora::fuzz::AsText(data, size);
    std::optional<Ordered> strict;
    // The strict decoder stops at a NUL byte and skips a byte-order mark; neither is JSON.
    if (body.find('\0') == body.npos && !body.starts_with("\xEF\xBB\xBF")) {
        Ordered doc = Ordered::parse(body, nullptr, false);
        if (!doc.is_discarded())
            strict = std::move(doc);
    }
    checkDecoder(pager::kPublicationsList, body, strict);
    checkDecoder(pager::kUsersList, body, strict);
    checkTotal(body.substr(0, body.find('\n')));
    return 0;
}
