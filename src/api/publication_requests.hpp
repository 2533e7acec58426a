/*
 * Defines the bodies that create and update publications, both built from one template that holds
 * the members and their key table. The two derived records supply the template arguments and their
 * own schema name, and inherit fields() unchanged. SchemaOf in describe.hpp reads that name and
 * table, so a member becomes part of the schema only once it is listed in fields() as well as
 * declared. Nested authors, assets, copies and identifiers come from requests.hpp.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/enums.hpp"
#include "api/requests.hpp"
#include "api/wrappers.hpp"

namespace shelvora::api {

// The parent of a publication, referenced by id alone.
struct V3PublicationParentReference {
    static constexpr std::string_view kName = "parent publication reference";
    // A plain integer, so the key is required once the reference is present; an id left unset goes
    // out as 0.
    std::int64_t id = 0;

    static constexpr auto fields() {
        return std::tuple{Member("id", &V3PublicationParentReference::id)};
    }
};

// Create and update share their 28 keys; they differ in whether `title` is required and in
// the enumerations of `cover` and `publishable_type`.
template <class Title, class CoverMime, class CoverStorage, class PublishableType>
struct PublicationRequest {
    std::optional<std::string> abstract{};
    std::optional<std::string> address{};
    std::optional<std::vector<V3AssetRequest>> assets{};
    std::optional<std::vector<V2AuthorityRequest>> authors{};
    std::optional<std::vector<V2CategoryRequest>> categories{};
    // The two enumeration types pass through UploadReference: CoverMime ends up on the metadata's
    // `mime_type`, CoverStorage on `storage`.
    std::optional<UploadReference<CoverMime, CoverStorage>> cover{};
    std::optional<std::string> edition{};
    std::optional<std::vector<V2AuthorityRequest>> editors{};
    std::optional<std::vector<V2HardCopyRequest>> hard_copies{};
    std::optional<std::vector<V3IdentifierObject>> identifiers{};
    std::optional<std::string> journal{};
    std::optional<std::string> keywords{};
    std::optional<std::string> language{};
    std::optional<std::string> notes{};
    std::optional<std::string> number{};
    // A single authority, unlike the lists in `authors` and `editors`, though it uses the same
    // record.
    std::optional<V2AuthorityRequest> organization{};
    std::optional<std::string> pages{};
    std::optional<V3PublicationParentReference> parent_publication{};
    // Holds the type-specific part, while `publishable_type` is a separate key; nothing in this
    // record ties one to the other.
    std::optional<V3PublishableRequest> publishable{};
    std::optional<PublishableType> publishable_type{};
    std::optional<std::string> published_on{};
    std::optional<std::string> publisher{};
    // Has three states: absent leaves the key out, while false and true are both written.
    std::optional<bool> remove_cover{};
    std::optional<std::string> series{};
    std::optional<std::string> subtitle{};
    // The one member whose presence depends on the template: std::string makes the key required,
    // and std::optional<std::string> makes it optional.
    Title title{};
    std::optional<std::string> url{};
    std::optional<std::string> volume{};

    static constexpr auto fields() {
        using R = PublicationRequest;
        // The tuple order becomes the field order of the schema. It is alphabetical and matches
        // the declarations above, so put a new key at the same place in both.
        return std::tuple{Member("abstract", &R::abstract),
                          Member("address", &R::address),
                          Member("assets", &R::assets),
                          Member("authors", &R::authors),
                          Member("categories", &R::categories),
                          Member("cover", &R::cover),
                          Member("edition", &R::edition),
                          Member("editors", &R::editors),
                          Member("hard_copies", &R::hard_copies),
                          Member("identifiers", &R::identifiers),
                          Member("journal", &R::journal),
                          Member("keywords", &R::keywords),
                          Member("language", &R::language),
                          Member("notes", &R::notes),
                          Member("number", &R::number),
                          Member("organization", &R::organization),
                          Member("pages", &R::pages),
                          Member("parent_publication", &R::parent_publication),
                          Member("publishable", &R::publishable),
                          Member("publishable_type", &R::publishable_type),
                          Member("published_on", &R::published_on),
                          Member("publisher", &R::publisher),
                          Member("remove_cover", &R::remove_cover),
                          Member("series", &R::series),
                          Member("subtitle", &R::subtitle),
                          Member("title", &R::title),
                          Member("url", &R::url),
                          Member("volume", &R::volume)};
    }
};

// With std::string as Title, an unset title is still written, as an empty string. The members sit
// in a base class, so designated initializers cannot name them; assign them after construction.
struct V3PublicationCreateRequest
    : PublicationRequest<std::string, V3PublicationCreateRequestCoverMetadataMimeType,
                         V3PublicationCreateRequestCoverStorage,
                         V3PublicationCreateRequestPublishableType> {
    static constexpr std::string_view kName = "V3PublicationCreateRequest";
};

// With an optional Title no key is required, so an update can carry just the members that change.
struct V3PublicationUpdateRequest
    : PublicationRequest<
          std::optional<std::string>, V3PublicationUpdateRequestCoverMetadataMimeType,
          V3PublicationUpdateRequestCoverStorage, V3PublicationUpdateRequestPublishableType> {
    static constexpr std::string_view kName = "V3PublicationUpdateRequest";
};

}  // namespace shelvora::api
