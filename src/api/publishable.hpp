#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/wrappers.hpp"
#include "core/result.hpp"

namespace shelvora::api {

// The type-specific sub-records of a publication. Nine carry only an id.
template <class Tag>
struct IdOnlyPublishable {
    static constexpr std::string_view kName = Tag::kName;
    std::optional<std::string> id{};

    static constexpr auto fields() {
        return std::tuple{Member<Text::UUID>("id", &IdOnlyPublishable::id)};
    }
};

namespace variants {
struct Article {
    static constexpr std::string_view kName = "V2ArticleResponse";
};
struct Book {
    static constexpr std::string_view kName = "V2BookResponse";
};
struct Miscellaneous {
    static constexpr std::string_view kName = "V2MiscellaneousResponse";
};
struct Patent {
    static constexpr std::string_view kName = "V2PatentResponse";
};
struct Periodical {
    static constexpr std::string_view kName = "V2PeriodicalResponse";
};
struct Proceedings {
    static constexpr std::string_view kName = "V2ProceedingsResponse";
};
struct Report {
    static constexpr std::string_view kName = "V2ReportResponse";
};
struct Thesis {
    static constexpr std::string_view kName = "V2ThesisResponse";
};
struct Unknown {
    static constexpr std::string_view kName = "V2UnknownResponse";
};
}  // namespace variants

using V2ArticleResponse = IdOnlyPublishable<variants::Article>;
using V2BookResponse = IdOnlyPublishable<variants::Book>;
using V2MiscellaneousResponse = IdOnlyPublishable<variants::Miscellaneous>;
using V2PatentResponse = IdOnlyPublishable<variants::Patent>;
using V2PeriodicalResponse = IdOnlyPublishable<variants::Periodical>;
using V2ProceedingsResponse = IdOnlyPublishable<variants::Proceedings>;
using V2ReportResponse = IdOnlyPublishable<variants::Report>;
using V2ThesisResponse = IdOnlyPublishable<variants::Thesis>;
using V2UnknownResponse = IdOnlyPublishable<variants::Unknown>;

struct V2StandardResponse {
    static constexpr std::string_view kName = "V2StandardResponse";
    std::optional<std::string> id{};
    std::optional<std::string> kind{};
    std::optional<std::vector<std::string>> predecessors{};
    std::optional<std::string> status{};
    std::optional<std::vector<std::string>> successors{};

    static constexpr auto fields() {
        using R = V2StandardResponse;
        return std::tuple{Member<Text::UUID>("id", &R::id), Member("kind", &R::kind),
                          Member("predecessors", &R::predecessors), Member("status", &R::status),
                          Member("successors", &R::successors)};
    }
};

// A publication's sub-record held as raw JSON bytes, exactly as given. There is no
// discriminator: the publication's `publishable_type` tells which variant applies, and any
// variant can be read from any held value (unknown keys are ignored).
class V3PublicationResponse_Publishable {
  public:
    // As: decode the held JSON into a new variant record.
    // From: replace the held JSON with the variant's encoding.
    // Merge: deep-merge the variant's encoding into the held JSON (see DeepMerge).
    core::Result<V2ArticleResponse> AsV2ArticleResponse() const;
    core::Status FromV2ArticleResponse(const V2ArticleResponse& v);
    core::Status MergeV2ArticleResponse(const V2ArticleResponse& v);
    core::Result<V2BookResponse> AsV2BookResponse() const;
    core::Status FromV2BookResponse(const V2BookResponse& v);
    core::Status MergeV2BookResponse(const V2BookResponse& v);
    core::Result<V2MiscellaneousResponse> AsV2MiscellaneousResponse() const;
    core::Status FromV2MiscellaneousResponse(const V2MiscellaneousResponse& v);
    core::Status MergeV2MiscellaneousResponse(const V2MiscellaneousResponse& v);
    core::Result<V2PatentResponse> AsV2PatentResponse() const;
    core::Status FromV2PatentResponse(const V2PatentResponse& v);
    core::Status MergeV2PatentResponse(const V2PatentResponse& v);
    core::Result<V2PeriodicalResponse> AsV2PeriodicalResponse() const;
    core::Status FromV2PeriodicalResponse(const V2PeriodicalResponse& v);
    core::Status MergeV2PeriodicalResponse(const V2PeriodicalResponse& v);
    core::Result<V2ProceedingsResponse> AsV2ProceedingsResponse() const;
    core::Status FromV2ProceedingsResponse(const V2ProceedingsResponse& v);
    core::Status MergeV2ProceedingsResponse(const V2ProceedingsResponse& v);
    core::Result<V2ReportResponse> AsV2ReportResponse() const;
    core::Status FromV2ReportResponse(const V2ReportResponse& v);
    core::Status MergeV2ReportResponse(const V2ReportResponse& v);
    core::Result<V2StandardResponse> AsV2StandardResponse() const;
    core::Status FromV2StandardResponse(const V2StandardResponse& v);
    core::Status MergeV2StandardResponse(const V2StandardResponse& v);
    core::Result<V2ThesisResponse> AsV2ThesisResponse() const;
    core::Status FromV2ThesisResponse(const V2ThesisResponse& v);
    core::Status MergeV2ThesisResponse(const V2ThesisResponse& v);
    core::Result<V2UnknownResponse> AsV2UnknownResponse() const;
    core::Status FromV2UnknownResponse(const V2UnknownResponse& v);
    core::Status MergeV2UnknownResponse(const V2UnknownResponse& v);

    // The held bytes verbatim, or "null" when nothing is held.
    std::string MarshalJSON() const;
    // Keeps a copy of the bytes, whatever they hold.
    void UnmarshalJSON(std::string_view bytes);

  private:
    template <class V>
    core::Result<V> as() const;
    template <class V>
    core::Status from(const V& variant);
    template <class V>
    core::Status merge(const V& variant);

    std::optional<std::string> raw_{};
};

// Deep merge of JSON objects: keys only in `held` stay, keys only in `patch` are added; for a
// key in both, two objects merge by the same rule, an object in `held` stays when the patch
// value is not an object, and otherwise the patch value wins. A patch that is not an object
// leaves `held` unchanged.
nlohmann::json DeepMerge(nlohmann::json held, const nlohmann::json& patch);

}  // namespace shelvora::api
