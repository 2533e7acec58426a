#include "pager/publications_index.hpp"

#include <charconv>

#include "apierr/apierr.hpp"
#include "core/text.hpp"
#include "pager/raw_json.hpp"

namespace shelvora::pager {
namespace {

core::Result<std::int64_t> decodeInteger(std::string_view raw) {
    std::string_view text = core::TrimSpace(raw);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return core::Fail("doc_count: want an integer, got " + std::string(text));
    return value;
}

core::Result<AggregationBucket> decodeBucket(std::string_view raw) {
    AggregationBucket bucket;
    if (IsJSONNull(raw))
        return bucket;
    auto st = ScanObject(raw, [&](const std::string& key, std::string_view value) -> core::Status {
        if (IsJSONNull(value))
            return {};
        if (core::EqualFoldAscii(key, "doc_count")) {
            auto n = decodeInteger(value);
            if (!n)
                return core::Fail(n.error());
            bucket.doc_count = *n;
        } else if (core::EqualFoldAscii(key, "name")) {
            auto s = DecodeJSONString(value);
            if (!s)
                return core::Fail(core::Wrap("name", s.error()));
            bucket.name = std::move(*s);
        }
        return {};
    });
    if (!st)
        return core::Fail(st.error());
    return bucket;
}

core::Result<std::vector<AggregationBucket>> decodeBuckets(std::string_view raw) {
    std::vector<AggregationBucket> buckets;
    if (IsJSONNull(raw))
        return buckets;
    auto elements = ScanArray(raw);
    if (!elements)
        return core::Fail(elements.error());
    for (std::string_view element : *elements) {
        auto bucket = decodeBucket(element);
        if (!bucket)
            return core::Fail(bucket.error());
        buckets.push_back(std::move(*bucket));
    }
    return buckets;
}

core::Status decodeAggregations(std::string_view raw, PublicationIndexMeta& meta) {
    if (IsJSONNull(raw))
        return {};
    std::map<std::string, std::vector<AggregationBucket>> aggregations;
    auto st = ScanObject(raw, [&](const std::string& key, std::string_view value) -> core::Status {
        auto buckets = decodeBuckets(value);
        if (!buckets)
            return core::Fail(core::Wrap("aggregations " + core::Quote(key), buckets.error()));
        aggregations[key] = std::move(*buckets);
        return {};
    });
    if (!st)
        return st;
    meta.aggregations = std::move(aggregations);
    return {};
}

core::Status decodeMeta(std::string_view raw, PublicationIndex& index) {
    if (IsJSONNull(raw)) {
        index.meta.reset();
        return {};
    }
    PublicationIndexMeta meta;
    auto st = ScanObject(raw, [&](const std::string& key, std::string_view value) -> core::Status {
        if (core::EqualFoldAscii(key, "aggregations"))
            return decodeAggregations(value, meta);
        return {};
    });
    if (!st)
        return st;
    index.meta = std::move(meta);
    return {};
}

core::Status decodeRecords(std::string_view raw, PublicationIndex& index) {
    if (IsJSONNull(raw)) {
        index.records.reset();
        return {};
    }
    auto elements = SplitValidArray(raw);
    if (!elements)
        return core::Fail(core::Wrap("records", elements.error()));
    index.records.emplace(elements->begin(), elements->end());
    return {};
}

}  // namespace

core::Result<PublicationIndex> DecodePublicationIndex(std::string_view body) {
    PublicationIndex index;
    core::Status st;
    if (!IsJSONNull(body)) {
        st = ScanObject(body, [&](const std::string& key, std::string_view value) -> core::Status {
            if (core::EqualFoldAscii(key, "meta"))
                return decodeMeta(value, index);
            if (core::EqualFoldAscii(key, "records"))
                return decodeRecords(value, index);
            return {};
        });
    }
    if (!st)
        return core::Fail(core::Wrap("decode publications index", st.error()));
    return index;
}

core::Result<PublicationIndex> PublicationsIndex(const core::Context& ctx, const Getter& get,
                                                 const Values& query) {
    auto response = get(ctx, "/publications", query);
    if (!response)
        return core::Fail(response.error());
    if (auto apiErr = apierr::FromResponse(*response))
        return core::Fail(*apiErr);
    if (response->bodyError)
        return core::Fail(core::Wrap("read response body", *response->bodyError));
    return DecodePublicationIndex(response->body);
}

}  // namespace shelvora::pager
