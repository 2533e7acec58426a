/*
 * Defines the allowed string values of the API's enumerated members and gives each enumeration its
 * own C++ type. Values flow from an array in `values`, through a named Enumeration object in
 * `enums`, into an EnumValue alias that records use as a member type. EnumValue takes the object
 * by reference, so two enumerations over the same array are still different types. A new
 * enumeration needs an object, an alias and an entry in kAllEnumerations, whose length is written
 * by hand: a length above the number of entries would leave null pointers at the end.
 */
#pragma once

#include <array>
#include <string_view>

#include "api/schema.hpp"
#include "api/wrappers.hpp"

namespace shelvora::api {

namespace values {
// The length is part of the array type, here and below. An extra value fails to compile until the
// length is raised, and a length set too high leaves empty strings at the end of the list.
inline constexpr std::array<std::string_view, 1> kPDF{"application/pdf"};
// Shared by authorities in requests and in responses, so an edit here changes both directions at
// once.
inline constexpr std::array<std::string_view, 2> kAuthorityTypes{"person", "organization"};
// Avatars accept HEIC and not WebP; covers accept WebP and not HEIC.
inline constexpr std::array<std::string_view, 3> kAvatarMimeTypes{"image/png", "image/heic",
                                                                  "image/jpeg"};
// Serves covers in both the create and the update request for publications, through two separate
// Enumeration objects.
inline constexpr std::array<std::string_view, 3> kCoverMimeTypes{"image/png", "image/jpeg",
                                                                 "image/webp"};
// Backs four enumerations, the storage of avatars and of covers in their create and update
// requests, so a second value here would join all four.
inline constexpr std::array<std::string_view, 1> kCacheStorage{"cache"};
// Both user requests draw on this list, so creating and updating a user share the same locales.
inline constexpr std::array<std::string_view, 2> kLocales{"de", "en"};
// Describes single elements: the user requests hold their roles as a vector of values from this
// list.
inline constexpr std::array<std::string_view, 2> kRoles{"admin", "librarian"};
// Used for identifiers in requests and in responses; the two enumerations built on it differ in
// name and type, not in values.
inline constexpr std::array<std::string_view, 6> kIdentifierTypes{"doi",  "isbn",    "issn",
                                                                  "pmid", "generic", "arxiv_id"};
// The names match the ten sub-record variants in publishable.hpp, of which Standard alone has keys
// besides the id. Unlike the other lists, these values start with a capital letter, so keep the
// case when adding one.
inline constexpr std::array<std::string_view, 10> kPublishableTypes{
    "Article",     "Book",   "Miscellaneous", "Patent", "Periodical",
    "Proceedings", "Report", "Standard",      "Thesis", "Unknown"};
// Describes `kind` in V3PublishableRequest. V2StandardResponse holds its own `kind` as a plain
// string, so a response can carry a value that is not listed here.
inline constexpr std::array<std::string_view, 4> kPublishableKinds{"amendment", "draft", "normal",
                                                                   "other"};
// Covers the request side only, as with the kinds: V2StandardResponse keeps `status` as a plain
// string.
inline constexpr std::array<std::string_view, 2> kPublishableStatuses{"active", "withdrawn"};
// Ordered from lowest to highest, which is the order code that walks the array will meet them in.
inline constexpr std::array<std::string_view, 3> kTaskPriorities{"low", "medium", "high"};
// Lists the values of a task's status without saying which status may follow which.
inline constexpr std::array<std::string_view, 6> kTaskStatuses{"open", "in_progress", "in_review",
                                                               "done", "cancelled",   "ignored"};
}  // namespace values

namespace enums {
// The string repeats the name of the alias declared further down, and the object's name is the
// same text with a k in front. The compiler does not tie the three together, so rename them as
// one.
inline constexpr Enumeration kV2AssetRequestFileMetadataMimeType{
    "V2AssetRequestFileMetadataMimeType", values::kPDF};
inline constexpr Enumeration kV3AssetRequestFileMetadataMimeType{
    "V3AssetRequestFileMetadataMimeType", values::kPDF};
// The request and response enumerations are separate objects over one array, so their EnumValue
// types differ although the strings agree.
inline constexpr Enumeration kV2AuthorityRequestType{"V2AuthorityRequestType",
                                                     values::kAuthorityTypes};
inline constexpr Enumeration kV3AuthorityResponseType{"V3AuthorityResponseType",
                                                      values::kAuthorityTypes};
// Fills the Mime slot of UploadReference in V2UserCreateRequest, from where it reaches `mime_type`
// in the nested metadata.
inline constexpr Enumeration kV2UserCreateRequestAvatarMetadataMimeType{
    "V2UserCreateRequestAvatarMetadataMimeType", values::kAvatarMimeTypes};
inline constexpr Enumeration kV3UserUpdateRequestAvatarMetadataMimeType{
    "V3UserUpdateRequestAvatarMetadataMimeType", values::kAvatarMimeTypes};
// Fills the Storage slot of UploadReference for a new user's avatar; asset files put a plain
// std::string in that slot instead.
inline constexpr Enumeration kV2UserCreateRequestAvatarStorage{"V2UserCreateRequestAvatarStorage",
                                                               values::kCacheStorage};
inline constexpr Enumeration kV3UserUpdateRequestAvatarStorage{"V3UserUpdateRequestAvatarStorage",
                                                               values::kCacheStorage};
inline constexpr Enumeration kV2UserCreateRequestLocale{"V2UserCreateRequestLocale",
                                                        values::kLocales};
inline constexpr Enumeration kV3UserUpdateRequestLocale{"V3UserUpdateRequestLocale",
                                                        values::kLocales};
inline constexpr Enumeration kV2UserCreateRequestRoles{"V2UserCreateRequestRoles", values::kRoles};
inline constexpr Enumeration kV3UserUpdateRequestRoles{"V3UserUpdateRequestRoles", values::kRoles};
inline constexpr Enumeration kV3IdentifierObjectType{"V3IdentifierObjectType",
                                                     values::kIdentifierTypes};
inline constexpr Enumeration kV3IdentifierResponseObjectType{"V3IdentifierResponseObjectType",
                                                             values::kIdentifierTypes};
// Passed to PublicationRequest as CoverMime for the create request; its update counterpart below
// goes into the same slot for updates.
inline constexpr Enumeration kV3PublicationCreateRequestCoverMetadataMimeType{
    "V3PublicationCreateRequestCoverMetadataMimeType", values::kCoverMimeTypes};
inline constexpr Enumeration kV3PublicationUpdateRequestCoverMetadataMimeType{
    "V3PublicationUpdateRequestCoverMetadataMimeType", values::kCoverMimeTypes};
inline constexpr Enumeration kV3PublicationCreateRequestCoverStorage{
    "V3PublicationCreateRequestCoverStorage", values::kCacheStorage};
inline constexpr Enumeration kV3PublicationUpdateRequestCoverStorage{
    "V3PublicationUpdateRequestCoverStorage", values::kCacheStorage};
// Create and update have separate objects, which is why PublicationRequest takes the type of
// `publishable_type` as a template parameter.
inline constexpr Enumeration kV3PublicationCreateRequestPublishableType{
    "V3PublicationCreateRequestPublishableType", values::kPublishableTypes};
inline constexpr Enumeration kV3PublicationUpdateRequestPublishableType{
    "V3PublicationUpdateRequestPublishableType", values::kPublishableTypes};
// Has no create and update pair, because both publication requests embed the same
// V3PublishableRequest.
inline constexpr Enumeration kV3PublishableRequestKind{"V3PublishableRequestKind",
                                                       values::kPublishableKinds};
inline constexpr Enumeration kV3PublishableRequestStatus{"V3PublishableRequestStatus",
                                                         values::kPublishableStatuses};
inline constexpr Enumeration kV3TaskUpdateRequestPriority{"V3TaskUpdateRequestPriority",
                                                          values::kTaskPriorities};
inline constexpr Enumeration kV3TaskUpdateRequestStatus{"V3TaskUpdateRequestStatus",
                                                        values::kTaskStatuses};
}  // namespace enums

using V2AssetRequestFileMetadataMimeType = EnumValue<enums::kV2AssetRequestFileMetadataMimeType>;
using V3AssetRequestFileMetadataMimeType = EnumValue<enums::kV3AssetRequestFileMetadataMimeType>;
using V2AuthorityRequestType = EnumValue<enums::kV2AuthorityRequestType>;
using V3AuthorityResponseType = EnumValue<enums::kV3AuthorityResponseType>;
using V2UserCreateRequestAvatarMetadataMimeType =
    EnumValue<enums::kV2UserCreateRequestAvatarMetadataMimeType>;
using V3UserUpdateRequestAvatarMetadataMimeType =
    EnumValue<enums::kV3UserUpdateRequestAvatarMetadataMimeType>;
using V2UserCreateRequestAvatarStorage = EnumValue<enums::kV2UserCreateRequestAvatarStorage>;
using V3UserUpdateRequestAvatarStorage = EnumValue<enums::kV3UserUpdateRequestAvatarStorage>;
using V2UserCreateRequestLocale = EnumValue<enums::kV2UserCreateRequestLocale>;
using V3UserUpdateRequestLocale = EnumValue<enums::kV3UserUpdateRequestLocale>;
using V2UserCreateRequestRoles = EnumValue<enums::kV2UserCreateRequestRoles>;
using V3UserUpdateRequestRoles = EnumValue<enums::kV3UserUpdateRequestRoles>;
using V3IdentifierObjectType = EnumValue<enums::kV3IdentifierObjectType>;
using V3IdentifierResponseObjectType = EnumValue<enums::kV3IdentifierResponseObjectType>;
using V3PublicationCreateRequestCoverMetadataMimeType =
    EnumValue<enums::kV3PublicationCreateRequestCoverMetadataMimeType>;
using V3PublicationUpdateRequestCoverMetadataMimeType =
    EnumValue<enums::kV3PublicationUpdateRequestCoverMetadataMimeType>;
using V3PublicationCreateRequestCoverStorage =
    EnumValue<enums::kV3PublicationCreateRequestCoverStorage>;
using V3PublicationUpdateRequestCoverStorage =
    EnumValue<enums::kV3PublicationUpdateRequestCoverStorage>;
using V3PublicationCreateRequestPublishableType =
    EnumValue<enums::kV3PublicationCreateRequestPublishableType>;
using V3PublicationUpdateRequestPublishableType =
    EnumValue<enums::kV3PublicationUpdateRequestPublishableType>;
using V3PublishableRequestKind = EnumValue<enums::kV3PublishableRequestKind>;
using V3PublishableRequestStatus = EnumValue<enums::kV3PublishableRequestStatus>;
using V3TaskUpdateRequestPriority = EnumValue<enums::kV3TaskUpdateRequestPriority>;
using V3TaskUpdateRequestStatus = EnumValue<enums::kV3TaskUpdateRequestStatus>;

// Every enumeration, for callers that list or complete allowed values.
inline constexpr std::array<const Enumeration*, 24> kAllEnumerations{
    &enums::kV2AssetRequestFileMetadataMimeType,
    &enums::kV3AssetRequestFileMetadataMimeType,
    &enums::kV2AuthorityRequestType,
    &enums::kV3AuthorityResponseType,
    &enums::kV2UserCreateRequestAvatarMetadataMimeType,
    &enums::kV3UserUpdateRequestAvatarMetadataMimeType,
    &enums::kV2UserCreateRequestAvatarStorage,
    &enums::kV3UserUpdateRequestAvatarStorage,
    &enums::kV2UserCreateRequestLocale,
    &enums::kV3UserUpdateRequestLocale,
    &enums::kV2UserCreateRequestRoles,
    &enums::kV3UserUpdateRequestRoles,
    &enums::kV3IdentifierObjectType,
    &enums::kV3IdentifierResponseObjectType,
    &enums::kV3PublicationCreateRequestCoverMetadataMimeType,
    &enums::kV3PublicationUpdateRequestCoverMetadataMimeType,
    &enums::kV3PublicationCreateRequestCoverStorage,
    &enums::kV3PublicationUpdateRequestCoverStorage,
    &enums::kV3PublicationCreateRequestPublishableType,
    &enums::kV3PublicationUpdateRequestPublishableType,
    &enums::kV3PublishableRequestKind,
    &enums::kV3PublishableRequestStatus,
    &enums::kV3TaskUpdateRequestPriority,
    &enums::kV3TaskUpdateRequestStatus,
};

}  // namespace shelvora::api
