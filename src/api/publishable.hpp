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
// discriminator: the publication's `publishable_type` tells which variant applies.
class V3PublicationResponse_Publishable {
  public:
    // The held bytes verbatim, or "null" when nothing is held.
    std::string MarshalJSON() const;
    // Keeps a copy of the bytes, whatever they hold.
    void UnmarshalJSON(std::string_view bytes);

  private:
    std::optional<std::string> raw_{};
};

}  // namespace shelvora::api
