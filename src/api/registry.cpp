/*
 * Lists the schemas of the API's top-level and shared records in one table, for code that needs to
 * go through them without naming their C++ types. The entries are addresses of SchemaOf instances,
 * so reading the table builds no schema; calling an entry does.
 */
#include <array>

#include "api/bodies.hpp"
#include "api/describe.hpp"
#include "api/publication_requests.hpp"
#include "api/requests.hpp"
#include "api/responses.hpp"

namespace shelvora::api {

// The span stays valid for the whole program. Helper records such as UploadReference are not
// listed, but can be reached through the record pointer of the fields that hold them.
std::span<const SchemaRef> AllSchemas() {
    // Static storage is needed because the function returns a view of the array. std::to_array
    // works out the length, so a new record takes one added line and no count to adjust.
    static constexpr auto kSchemas = std::to_array<SchemaRef>({
        &SchemaOf<V2AssetRequest>,
        &SchemaOf<V3AssetRequest>,
        &SchemaOf<V2AuthorityRequest>,
        &SchemaOf<V2CategoryRequest>,
        &SchemaOf<V2HardCopyRequest>,
        &SchemaOf<V2HardCopyCreateRequest>,
        &SchemaOf<V2HardCopyUpdateRequest>,
        &SchemaOf<V3IdentifierObject>,
        &SchemaOf<V3PublicationReferenceRequest>,
        &SchemaOf<V3CollectionCreateRequest>,
        &SchemaOf<V3CollectionUpdateRequest>,
        &SchemaOf<V3PublishableRequest>,
        &SchemaOf<V3PublicationCreateRequest>,
        &SchemaOf<V3PublicationUpdateRequest>,
        &SchemaOf<V2UserCreateRequest>,
        &SchemaOf<V3UserUpdateRequest>,
        &SchemaOf<V3TaskUpdateRequest>,
        &SchemaOf<MergeAuthorityJSONBody>,
        &SchemaOf<UpdateHardCopyLocationJSONBody>,
        &SchemaOf<MergeHardCopyLocationJSONBody>,
        &SchemaOf<BorrowHardCopyJSONBody>,
        &SchemaOf<V2Error>,
        &SchemaOf<V2PublicationAggregationsBucket>,
        &SchemaOf<V3PublicationResponseIndex>,
        &SchemaOf<V3AuthorityResponse>,
        &SchemaOf<V3CategoryResponse>,
        &SchemaOf<V3IdentifierResponseObject>,
        &SchemaOf<V3PublicationResponse>,
        &SchemaOf<V2ArticleResponse>,
        &SchemaOf<V2BookResponse>,
        &SchemaOf<V2MiscellaneousResponse>,
        &SchemaOf<V2PatentResponse>,
        &SchemaOf<V2PeriodicalResponse>,
        &SchemaOf<V2ProceedingsResponse>,
        &SchemaOf<V2ReportResponse>,
        &SchemaOf<V2StandardResponse>,
        &SchemaOf<V2ThesisResponse>,
        &SchemaOf<V2UnknownResponse>,
    });
    return kSchemas;
}

}  // namespace shelvora::api
