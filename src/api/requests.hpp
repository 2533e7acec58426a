/*
 * Defines request bodies as plain structs, each paired with a fields() table that ties JSON keys
 * to members. SchemaOf in describe.hpp reads these tables: a std::optional member becomes an
 * optional key, a plain one a required key, and a Text tag refines the kind of a string. Smaller
 * records such as UploadReference and V2AuthorityRequest are nested in larger ones, here and in
 * publication_requests.hpp. A member missing from fields() still compiles but does not appear in
 * the schema, so change both together.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/enums.hpp"
#include "api/wrappers.hpp"

// The records that create and update commands send. Members are declared in encoding order;
// std::optional members are left out when absent, plain members are always written.
namespace shelvora::api {

// Mime is an EnumValue type chosen by the owner of the upload, so the same three keys can allow
// PDF for assets and images for avatars.
template <class Mime>
struct UploadMetadata {
    // Shared by every instantiation, so this name alone does not tell an asset's metadata from an
    // avatar's.
    static constexpr std::string_view kName = "upload metadata";
    std::optional<std::string> filename{};
    std::optional<Mime> mime_type{};
    // Optional, so an unknown size can be left out, whereas a size of 0 is a present value and is
    // written.
    std::optional<std::int64_t> size{};

    static constexpr auto fields() {
        using R = UploadMetadata;
        return std::tuple{Member("filename", &R::filename), Member("mime_type", &R::mime_type),
                          Member("size", &R::size)};
    }
};

// A file already uploaded to object storage; owners differ only in their enumerations.
template <class Mime, class Storage>
struct UploadReference {
    static constexpr std::string_view kName = "upload reference";
    std::optional<std::string> id{};
    std::optional<UploadMetadata<Mime>> metadata{};
    // Avatars and covers use an enumeration here, while asset files use std::string and so accept
    // any text.
    std::optional<Storage> storage{};

    static constexpr auto fields() {
        using R = UploadReference;
        return std::tuple{Member("id", &R::id), Member("metadata", &R::metadata),
                          Member("storage", &R::storage)};
    }
};

// Has the same keys as V3AssetRequest but its own MIME enumeration, which makes the two `file`
// types distinct even though both allow the same single value.
struct V2AssetRequest {
    static constexpr std::string_view kName = "V2AssetRequest";
    std::optional<UploadReference<V2AssetRequestFileMetadataMimeType, std::string>> file{};
    std::optional<std::string> name{};

    static constexpr auto fields() {
        using R = V2AssetRequest;
        return std::tuple{Member("file", &R::file), Member("name", &R::name)};
    }
};

// The asset form that publication requests embed in their `assets` list.
struct V3AssetRequest {
    static constexpr std::string_view kName = "V3AssetRequest";
    std::optional<UploadReference<V3AssetRequestFileMetadataMimeType, std::string>> file{};
    std::optional<std::string> name{};

    static constexpr auto fields() {
        using R = V3AssetRequest;
        return std::tuple{Member("file", &R::file), Member("name", &R::name)};
    }
};

// Serves for authors, editors and the organization of a publication. No key is required, so an
// object with no members set is a valid value of this type.
struct V2AuthorityRequest {
    static constexpr std::string_view kName = "V2AuthorityRequest";
    // Two layers of optional do different jobs: the outer one leaves the whole key out, and the
    // inner one makes single elements nullable. The schema shows an optional Array whose String
    // element has nullable set.
    std::optional<std::vector<std::optional<std::string>>> alternative_names{};
    std::optional<std::string> gnd{};
    std::optional<std::string> id{};
    std::optional<std::string> name{};
    std::optional<std::string> notes{};
    std::optional<std::string> orcid{};
    std::optional<V2AuthorityRequestType> type{};
    std::optional<std::string> viaf{};

    static constexpr auto fields() {
        using R = V2AuthorityRequest;
        // The order here sets the order of the schema's fields; the keys are alphabetical, as in
        // the other records of this header.
        return std::tuple{Member("alternative_names", &R::alternative_names),
                          Member("gnd", &R::gnd),
                          Member("id", &R::id),
                          Member("name", &R::name),
                          Member("notes", &R::notes),
                          Member("orcid", &R::orcid),
                          Member("type", &R::type),
                          Member("viaf", &R::viaf)};
    }
};

// Both keys are optional and independent, so the type itself does not demand that either the id or
// the name is given.
struct V2CategoryRequest {
    static constexpr std::string_view kName = "V2CategoryRequest";
    std::optional<std::int64_t> id{};
    std::optional<std::string> name{};

    static constexpr auto fields() {
        using R = V2CategoryRequest;
        return std::tuple{Member("id", &R::id), Member("name", &R::name)};
    }
};

// The form nested in a publication's `hard_copies`. It has an id but no publication_id, since the
// enclosing publication already gives the context.
struct V2HardCopyRequest {
    static constexpr std::string_view kName = "V2HardCopyRequest";
    std::optional<std::int64_t> id{};
    std::optional<std::string> location{};
    std::optional<bool> reference_book{};
    std::optional<std::string> shelfmark{};

    static constexpr auto fields() {
        using R = V2HardCopyRequest;
        return std::tuple{Member("id", &R::id), Member("location", &R::location),
                          Member("reference_book", &R::reference_book),
                          Member("shelfmark", &R::shelfmark)};
    }
};

// The standalone form for a new copy, which has to name its publication because no enclosing
// record does.
struct V2HardCopyCreateRequest {
    static constexpr std::string_view kName = "V2HardCopyCreateRequest";
    std::optional<std::string> location{};
    // The only required key of this record. It starts at 0 and is written even when never set, so
    // the caller must assign it.
    std::int64_t publication_id = 0;
    std::optional<bool> reference_book{};
    std::optional<std::string> shelfmark{};

    static constexpr auto fields() {
        using R = V2HardCopyCreateRequest;
        return std::tuple{
            Member("location", &R::location), Member("publication_id", &R::publication_id),
            Member("reference_book", &R::reference_book), Member("shelfmark", &R::shelfmark)};
    }
};

// Carries neither an id nor a publication_id, so this body cannot say which copy it applies to or
// move a copy to another publication.
struct V2HardCopyUpdateRequest {
    static constexpr std::string_view kName = "V2HardCopyUpdateRequest";
    std::optional<std::string> location{};
    std::optional<bool> reference_book{};
    std::optional<std::string> shelfmark{};

    static constexpr auto fields() {
        using R = V2HardCopyUpdateRequest;
        return std::tuple{Member("location", &R::location),
                          Member("reference_book", &R::reference_book),
                          Member("shelfmark", &R::shelfmark)};
    }
};

// Both members are plain, so an identifier inside a list is written with its type and its value
// together.
struct V3IdentifierObject {
    static constexpr std::string_view kName = "V3IdentifierObject";
    // Restricted to values::kIdentifierTypes, while `value` beside it is free text that this
    // record does not match against the chosen type.
    V3IdentifierObjectType type{};
    std::string value{};

    static constexpr auto fields() {
        using R = V3IdentifierObject;
        return std::tuple{Member("type", &R::type), Member("value", &R::value)};
    }
};

// Points to an existing publication by number; the collection requests use a vector of these
// rather than a bare list of integers.
struct V3PublicationReferenceRequest {
    static constexpr std::string_view kName = "V3PublicationReferenceRequest";
    std::int64_t id = 0;

    static constexpr auto fields() {
        return std::tuple{Member("id", &V3PublicationReferenceRequest::id)};
    }
};

// Differs from the update form in one point: `name` is required here and optional there.
struct V3CollectionCreateRequest {
    static constexpr std::string_view kName = "V3CollectionCreateRequest";
    std::optional<std::string> description{};
    std::string name{};
    // An absent list leaves the key out, while a present but empty list is still a value; the two
    // are not the same request.
    std::optional<std::vector<V3PublicationReferenceRequest>> publications{};

    static constexpr auto fields() {
        using R = V3CollectionCreateRequest;
        return std::tuple{Member("description", &R::description), Member("name", &R::name),
                          Member("publications", &R::publications)};
    }
};

struct V3CollectionUpdateRequest {
    static constexpr std::string_view kName = "V3CollectionUpdateRequest";
    std::optional<std::string> description{};
    // Optional, so a collection's description or publications can be changed without repeating its
    // name.
    std::optional<std::string> name{};
    std::optional<std::vector<V3PublicationReferenceRequest>> publications{};

    static constexpr auto fields() {
        using R = V3CollectionUpdateRequest;
        return std::tuple{Member("description", &R::description), Member("name", &R::name),
                          Member("publications", &R::publications)};
    }
};

// The request counterpart of V2StandardResponse, with the same five keys; here `kind` and `status`
// are limited to enumerations.
struct V3PublishableRequest {
    static constexpr std::string_view kName = "V3PublishableRequest";
    std::optional<std::string> id{};
    std::optional<V3PublishableRequestKind> kind{};
    std::optional<std::vector<std::string>> predecessors{};
    std::optional<V3PublishableRequestStatus> status{};
    std::optional<std::vector<std::string>> successors{};

    static constexpr auto fields() {
        using R = V3PublishableRequest;
        // Only `id` has the UUID tag. The strings in `predecessors` and `successors` have no tag
        // of their own, so the schema does not mark them as UUIDs.
        return std::tuple{Member<Text::UUID>("id", &R::id), Member("kind", &R::kind),
                          Member("predecessors", &R::predecessors), Member("status", &R::status),
                          Member("successors", &R::successors)};
    }
};

// Requires an email and a name and leaves the rest optional. It has no password member, unlike
// V3UserUpdateRequest.
struct V2UserCreateRequest {
    static constexpr std::string_view kName = "V2UserCreateRequest";
    std::optional<UploadReference<V2UserCreateRequestAvatarMetadataMimeType,
                                  V2UserCreateRequestAvatarStorage>>
        avatar{};
    // A plain std::string, so the key is required; the Email tag in fields() changes the kind in
    // the schema, not the C++ type.
    std::string email{};
    std::optional<std::string> employee_number{};
    std::optional<V2UserCreateRequestLocale> locale{};
    std::string name{};
    std::optional<std::string> phone_number{};
    // The enumeration applies to each element, so the schema shows an Array whose String element
    // lists the allowed roles.
    std::optional<std::vector<V2UserCreateRequestRoles>> roles{};

    static constexpr auto fields() {
        using R = V2UserCreateRequest;
        return std::tuple{Member("avatar", &R::avatar),
                          Member<Text::Email>("email", &R::email),
                          Member("employee_number", &R::employee_number),
                          Member("locale", &R::locale),
                          Member("name", &R::name),
                          Member("phone_number", &R::phone_number),
                          Member("roles", &R::roles)};
    }
};

// No key is required, and three kinds of change exist only here: a new password, removing the
// avatar, and switching task emails.
struct V3UserUpdateRequest {
    static constexpr std::string_view kName = "V3UserUpdateRequest";
    std::optional<UploadReference<V3UserUpdateRequestAvatarMetadataMimeType,
                                  V3UserUpdateRequestAvatarStorage>>
        avatar{};
    // Optional here but required on creation; both carry the Email tag, so the kind stays the same
    // and only the presence differs.
    std::optional<std::string> email{};
    std::optional<std::string> employee_number{};
    std::optional<V3UserUpdateRequestLocale> locale{};
    std::optional<std::string> name{};
    std::optional<std::string> password{};
    // Independent of `password` as far as this type goes: either can be set without the other, and
    // nothing here compares them.
    std::optional<std::string> password_confirmation{};
    std::optional<std::string> phone_number{};
    // A separate flag, because leaving `avatar` absent just omits the key and so cannot express a
    // removal.
    std::optional<bool> remove_avatar{};
    std::optional<std::vector<V3UserUpdateRequestRoles>> roles{};
    std::optional<bool> task_email_notifications{};

    static constexpr auto fields() {
        using R = V3UserUpdateRequest;
        return std::tuple{Member("avatar", &R::avatar),
                          Member<Text::Email>("email", &R::email),
                          Member("employee_number", &R::employee_number),
                          Member("locale", &R::locale),
                          Member("name", &R::name),
                          Member("password", &R::password),
                          Member("password_confirmation", &R::password_confirmation),
                          Member("phone_number", &R::phone_number),
                          Member("remove_avatar", &R::remove_avatar),
                          Member("roles", &R::roles),
                          Member("task_email_notifications", &R::task_email_notifications)};
    }
};

// A partial update: members left unset are omitted. None uses Nullable, so a member is either
// absent or has a value, with no way to send an explicit null.
struct V3TaskUpdateRequest {
    static constexpr std::string_view kName = "V3TaskUpdateRequest";
    std::optional<std::int64_t> assignee_id{};
    std::optional<std::string> comment{};
    std::optional<std::string> description{};
    // Stored as text. The Date tag below records the kind in the schema, but assigning a string
    // here does not check its form.
    std::optional<std::string> due_date{};
    std::optional<V3TaskUpdateRequestPriority> priority{};
    // Takes one of the six values in values::kTaskStatuses; the record carries the new status
    // only, not the one it replaces.
    std::optional<V3TaskUpdateRequestStatus> status{};
    std::optional<std::string> title{};

    static constexpr auto fields() {
        using R = V3TaskUpdateRequest;
        // Only `due_date` needs a tag, since the integer and the two enumerations get their kind
        // from the C++ type alone.
        return std::tuple{Member("assignee_id", &R::assignee_id),
                          Member("comment", &R::comment),
                          Member("description", &R::description),
                          Member<Text::Date>("due_date", &R::due_date),
                          Member("priority", &R::priority),
                          Member("status", &R::status),
                          Member("title", &R::title)};
    }
};

}  // namespace shelvora::api
