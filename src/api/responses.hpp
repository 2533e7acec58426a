/*
 * Pairs each response struct with a table of its JSON members, so that code can walk a record
 * without naming its members. kName and the static fields() are what the Record concept asks for;
 * each tuple entry binds a JSON key to a member pointer, and tuple order is encoding order. Small
 * records come first because later ones hold them by value: authorities, categories, identifiers
 * and a cover go into a publication, and publications and aggregation buckets go into the index.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/enums.hpp"
#include "api/publishable.hpp"
#include "api/wrappers.hpp"

// Response records that commands read through types. Most responses stay raw JSON.
namespace shelvora::api {

// Both texts are plain strings, so a member left out and one sent as empty text look the same to a
// reader. The name joins the owner's name and the key the object sits under.
struct V2ErrorDetail {
    static constexpr std::string_view kName = "V2Error error";
    std::string code{};
    std::string message{};

    // A field added to the struct but not to this tuple compiles, yet stays unknown to code that
    // goes by fields(). The key is separate text, so renaming the C++ member leaves the JSON
    // unchanged.
    static constexpr auto fields() {
        return std::tuple{Member("code", &V2ErrorDetail::code),
                          Member("message", &V2ErrorDetail::message)};
    }
};

// The API's error envelope.
struct V2Error {
    static constexpr std::string_view kName = "V2Error";
    V2ErrorDetail error{};

    static constexpr auto fields() { return std::tuple{Member("error", &V2Error::error)}; }
};

struct V2PublicationAggregationsBucket {
    static constexpr std::string_view kName = "V2PublicationAggregationsBucket";
    std::int64_t doc_count = 0;
    std::string name{};

    static constexpr auto fields() {
        using R = V2PublicationAggregationsBucket;
        return std::tuple{Member("doc_count", &R::doc_count), Member("name", &R::name)};
    }
};

// Aggregation name to its buckets.
using V2PublicationAggregationsMeta =
    std::map<std::string, std::vector<V2PublicationAggregationsBucket>>;

struct V3AuthorityResponse {
    static constexpr std::string_view kName = "V3AuthorityResponse";
    std::optional<std::string> created_at{};
    // Text here, while category and publication ids are 64-bit integers.
    std::optional<std::string> id{};
    std::optional<std::string> name{};
    std::optional<V3AuthorityResponseType> type{};
    std::optional<std::string> updated_at{};

    static constexpr auto fields() {
        using R = V3AuthorityResponse;
        // A std::string says nothing about its format, so the timestamps name theirs as a template
        // argument; without it Member falls back to Text::Plain. The value stays text and is not
        // parsed here.
        return std::tuple{Member<Text::Timestamp>("created_at", &R::created_at),
                          Member("id", &R::id), Member("name", &R::name), Member("type", &R::type),
                          Member<Text::Timestamp>("updated_at", &R::updated_at)};
    }
};

struct V3CategoryResponse {
    static constexpr std::string_view kName = "V3CategoryResponse";
    std::optional<std::string> created_at{};
    // Not optional, unlike the other members: 0 stands both for an id of 0 and for one never set.
    std::int64_t id = 0;
    std::optional<std::string> name{};
    std::optional<std::string> updated_at{};
    std::optional<std::string> uuid{};

    static constexpr auto fields() {
        using R = V3CategoryResponse;
        return std::tuple{Member<Text::Timestamp>("created_at", &R::created_at),
                          Member("id", &R::id), Member("name", &R::name),
                          Member<Text::Timestamp>("updated_at", &R::updated_at),
                          Member<Text::UUID>("uuid", &R::uuid)};
    }
};

struct V3IdentifierResponseObject {
    static constexpr std::string_view kName = "V3IdentifierResponseObject";
    std::optional<std::string> created_at{};
    std::optional<std::int64_t> id{};
    // type and value are not optional, so an unset one shows its default instead of being absent;
    // the id and timestamps can be absent.
    V3IdentifierResponseObjectType type{};
    std::optional<std::string> updated_at{};
    std::string value{};

    static constexpr auto fields() {
        using R = V3IdentifierResponseObject;
        return std::tuple{Member<Text::Timestamp>("created_at", &R::created_at),
                          Member("id", &R::id), Member("type", &R::type),
                          Member<Text::Timestamp>("updated_at", &R::updated_at),
                          Member("value", &R::value)};
    }
};

struct V3PublicationResponseCover {
    static constexpr std::string_view kName = "V3PublicationResponse cover";
    std::optional<std::string> content_type{};
    std::optional<std::string> filename{};
    std::optional<std::int64_t> size{};
    std::optional<std::string> url{};

    static constexpr auto fields() {
        using R = V3PublicationResponseCover;
        return std::tuple{Member("content_type", &R::content_type),
                          Member("filename", &R::filename), Member("size", &R::size),
                          Member("url", &R::url)};
    }
};

struct V3PublicationResponse {
    static constexpr std::string_view kName = "V3PublicationResponse";
    std::optional<std::string> abstract{};
    std::optional<std::string> address{};
    // An absent list and an empty one are different states: test the optional before looping over
    // the vector.
    std::optional<std::vector<V3AuthorityResponse>> authors{};
    std::optional<std::vector<V3CategoryResponse>> categories{};
    std::optional<V3PublicationResponseCover> cover{};
    std::optional<std::string> cover_image{};
    std::optional<std::string> created_at{};
    std::optional<std::string> edition{};
    std::optional<std::vector<V3AuthorityResponse>> editors{};
    std::optional<std::int64_t> id{};
    std::optional<std::vector<V3IdentifierResponseObject>> identifiers{};
    std::optional<std::string> journal{};
    std::optional<std::string> keywords{};
    std::optional<std::string> language{};
    std::optional<std::string> notes{};
    std::optional<std::string> number{};
    std::optional<V3AuthorityResponse> organization{};
    std::optional<std::string> pages{};
    // The struct is still incomplete at this point, so it cannot sit in a std::optional of itself;
    // Box keeps the parent behind a pointer. Test it before dereferencing, since an empty Box
    // holds null. Copying a publication also copies its parent, and that parent's parent, up the
    // chain.
    Box<V3PublicationResponse> parent_publication{};
    std::optional<V3PublicationResponse_Publishable> publishable{};
    std::optional<std::string> publishable_type{};
    std::optional<std::string> published_on{};
    std::optional<std::string> publisher{};
    std::optional<std::int64_t> repository_id{};
    std::optional<std::string> series{};
    std::optional<std::string> subtitle{};
    // Written as null when empty, where a std::optional member is left out. It still reads like an
    // optional, since Nullable derives from std::optional.
    Nullable<std::string> title{};
    std::optional<std::string> updated_at{};
    std::optional<std::string> url{};
    std::optional<std::string> volume{};

    static constexpr auto fields() {
        using R = V3PublicationResponse;
        // Keys are in alphabetical order, matching the member declarations, so a missing entry is
        // easy to spot. The table reaches its own type again through parent_publication: code that
        // follows nested records must do so on demand, as expanding them up front would never end.
        return std::tuple{Member("abstract", &R::abstract),
                          Member("address", &R::address),
                          Member("authors", &R::authors),
                          Member("categories", &R::categories),
                          Member("cover", &R::cover),
                          Member("cover_image", &R::cover_image),
                          Member<Text::Timestamp>("created_at", &R::created_at),
                          Member("edition", &R::edition),
                          Member("editors", &R::editors),
                          Member("id", &R::id),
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
                          Member("repository_id", &R::repository_id),
                          Member("series", &R::series),
                          Member("subtitle", &R::subtitle),
                          Member("title", &R::title),
                          Member<Text::Timestamp>("updated_at", &R::updated_at),
                          Member("url", &R::url),
                          Member("volume", &R::volume)};
    }
};

struct V3PublicationResponseIndexMeta {
    static constexpr std::string_view kName = "V3PublicationResponseIndex meta";
    // The map sorts aggregations by name, so the order in which they were sent is not kept, while
    // the buckets inside each vector keep theirs.
    std::optional<V2PublicationAggregationsMeta> aggregations{};

    static constexpr auto fields() {
        return std::tuple{Member("aggregations", &V3PublicationResponseIndexMeta::aggregations)};
    }
};

// The publications index with its aggregations.
struct V3PublicationResponseIndex {
    static constexpr std::string_view kName = "V3PublicationResponseIndex";
    std::optional<V3PublicationResponseIndexMeta> meta{};
    // Optional independently of meta, so the presence of one says nothing about the other.
    std::optional<std::vector<V3PublicationResponse>> records{};

    static constexpr auto fields() {
        using R = V3PublicationResponseIndex;
        return std::tuple{Member("meta", &R::meta), Member("records", &R::records)};
    }
};

}  // namespace shelvora::api
