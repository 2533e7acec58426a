/*
 * Checks JSON request bodies against tables of fields, and defines the tables for the bodies the
 * service accepts. Validate first strips null optional members, then CheckObject and CheckValue
 * call each other down through nested objects and arrays. The path grows on the way, so that the
 * message can name the exact member, and the first problem ends the check. Tables refer to nested
 * tables by address, so those must be long-lived objects.
 */
#include "tenantsim/schema.hpp"

#include <cmath>

namespace shelvora::tenantsim {
namespace {

// Supplies the words after "must be". UUIDs and dates read as "a string" because a wrong JSON type
// is reported before the format is looked at.
const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::String:
        case Kind::Uuid:
        case Kind::Date:
            return "a string";
        case Kind::Integer:
            return "an integer";
        case Kind::Boolean:
            return "a boolean";
        case Kind::Object:
            return "an object";
        case Kind::Array:
            return "an array";
    }
    return "a value";
}

bool IsIntegral(const Json& v) {
    if (v.is_number_integer())
        return true;
    if (!v.is_number_float())
        return false;
    double d = v.get<double>();
    // Lets 3.0 through as an integer but not 3.5. The bound lies below 2^53, up to which a double
    // holds each whole number exactly, and it keeps a later conversion to int64_t in range.
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15;
}

// Checks the shape and the ranges of month and day, not the length of the month: 2024-13-01 fails
// and 2024-02-31 passes. The length test comes first so that the fixed positions exist.
bool IsDate(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return false;
    static constexpr std::size_t kDigitPositions[] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (std::size_t i : kDigitPositions)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    int month = std::stoi(s.substr(5, 2)), day = std::stoi(s.substr(8, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::string JoinAllowed(const std::vector<std::string>& allowed) {
    std::string out;
    for (const auto& a : allowed)
        out += (out.empty() ? "" : ", ") + a;
    return out;
}

// Declared early because CheckObject and CheckValue call each other.
void CheckValue(const Json& v, Kind kind, const Field& field, const std::string& path);

// The records the service answers with write an absent optional member as null, so a record
// read and sent back (a template for a new one) says "absent" that way too.
void DropNullOptionals(Json& body, const Schema& schema) {
    // Walks the schema rather than the body, so a null under an unknown key stays and is refused
    // by CheckObject.
    for (const auto& f : schema) {
        auto it = body.find(f.key);
        if (it == body.end())
            continue;
        // A null in a required member is kept and then fails the kind check, giving for example
        // "title must be a string".
        if (it->is_null() && !f.required) {
            body.erase(it);
        } else if (f.nested != nullptr && it->is_object()) {
            DropNullOptionals(*it, *f.nested);
        } else if (f.nested != nullptr && it->is_array()) {
            // Elements that are not objects stay in place, null ones included, and are judged by
            // CheckValue.
            for (Json& element : *it)
                if (element.is_object())
                    DropNullOptionals(element, *f.nested);
        }
    }
}

// Looks for unknown keys before it checks the declared fields, so a body with both an unknown key
// and a missing title is refused for the key. The prefix is empty at the top and "authors[0]."
// inside the first author.
void CheckObject(const Json& body, const Schema& schema, const std::string& prefix) {
    for (const auto& [key, value] : body.items()) {
        bool known = false;
        for (const auto& f : schema)
            known = known || f.key == key;
        if (!known)
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): Invalid does not return
            Invalid("unknown key " + prefix + key);
    }
    for (const auto& f : schema) {
        auto it = body.find(f.key);
        if (it == body.end()) {
            if (f.required)
                Invalid(prefix + f.key + " missing");
            continue;
        }
        CheckValue(*it, f.kind, f, prefix + f.key);
    }
}

// The kind is passed apart from the field because array elements are checked against the same
// field with field.element as their kind. The JSON type is settled first, so the string reads
// further down cannot fail.
void CheckValue(const Json& v, Kind kind, const Field& field, const std::string& path) {
    bool ok = false;
    switch (kind) {
        case Kind::String:
        case Kind::Uuid:
        case Kind::Date:
            ok = v.is_string();
            break;
        case Kind::Integer:
            ok = IsIntegral(v);
            break;
        case Kind::Boolean:
            ok = v.is_boolean();
            break;
        case Kind::Object:
            ok = v.is_object();
            break;
        case Kind::Array:
            ok = v.is_array();
            break;
    }
    if (!ok)
        Invalid(path + " must be " + KindName(kind));
    if (kind == Kind::Uuid && !IsUuid(v.get<std::string>()))
        Invalid(path + " must be a UUID");
    if (kind == Kind::Date && !IsDate(v.get<std::string>()))
        Invalid(path + " must be a date (YYYY-MM-DD)");
    // For an array the list applies to its elements, through the recursive call below. With roles
    // of "admin" and "guest", roles[1] is refused with the allowed values "admin, librarian".
    if (v.is_string() && !field.allowed.empty() && kind != Kind::Array) {
        const auto& s = v.get_ref<const std::string&>();
        bool found = false;
        for (const auto& a : field.allowed)
            found = found || a == s;
        if (!found)
            Invalid(path + ": invalid value \"" + s + "\" (want one of " +
                    JoinAllowed(field.allowed) + ")");
    }
    if (kind == Kind::Object && field.nested != nullptr)
        CheckObject(v, *field.nested, path + ".");
    if (kind == Kind::Array) {
        // Elements are objects when the field has a nested table and scalars otherwise. A null
        // scalar passes only with nullableElements, as for alternative_names.
        for (std::size_t i = 0; i < v.size(); ++i) {
            std::string at = path + "[" + std::to_string(i) + "]";
            if (field.nested != nullptr) {
                if (!v[i].is_object())
                    Invalid(at + " must be an object");
                CheckObject(v[i], *field.nested, at + ".");
            } else if (!(field.nullableElements && v[i].is_null())) {
                CheckValue(v[i], field.element, field, at);
            }
        }
    }
}

Field Str(std::string key, bool required = false) {
    return {std::move(key), Kind::String, required};
}
Field Int(std::string key, bool required = false) {
    return {std::move(key), Kind::Integer, required};
}
Field Bool(std::string key) {
    return {std::move(key), Kind::Boolean};
}
Field Enum(std::string key, std::vector<std::string> allowed, bool required = false) {
    Field f{std::move(key), Kind::String, required};
    f.allowed = std::move(allowed);
    return f;
}
// Keeps the address of the nested table, not a copy. Pass a named static table; a temporary would
// leave the pointer dangling. ObjArray has the same rule.
Field Obj(std::string key, const Schema& nested, bool required = false) {
    Field f{std::move(key), Kind::Object, required};
    f.nested = &nested;
    return f;
}
Field ObjArray(std::string key, const Schema& nested) {
    Field f{std::move(key), Kind::Array};
    f.nested = &nested;
    return f;
}
Field StrArray(std::string key, std::vector<std::string> allowed = {}, bool nullable = false) {
    Field f{std::move(key), Kind::Array};
    f.element = Kind::String;
    f.allowed = std::move(allowed);
    f.nullableElements = nullable;
    return f;
}

Schema UploadMetadata(std::vector<std::string> mimeTypes) {
    return {Str("filename"), Enum("mime_type", std::move(mimeTypes)), Int("size")};
}

const Schema kAssetFileMetadata = UploadMetadata({"application/pdf"});
const Schema kAssetFile = {Str("id"), Obj("metadata", kAssetFileMetadata), Str("storage")};
const Schema kAvatarMetadata = UploadMetadata({"image/png", "image/heic", "image/jpeg"});
const Schema kAvatar = {Str("id"), Obj("metadata", kAvatarMetadata), Enum("storage", {"cache"})};
const Schema kCoverMetadata = UploadMetadata({"image/png", "image/jpeg", "image/webp"});
const Schema kCover = {Str("id"), Obj("metadata", kCoverMetadata), Enum("storage", {"cache"})};
// file is not marked as required here; PrecheckPublication refuses an inline asset without it.
const Schema kAssetInPublication = {Obj("file", kAssetFile), Str("name")};
// Neither member is required, since a category may be given by id or by name; ResolveCategory
// refuses a reference with neither.
const Schema kCategory = {Int("id"), Str("name")};
const Schema kHardCopyInPublication = {Int("id"), Str("location"), Bool("reference_book"),
                                       Str("shelfmark")};
const Schema kIdentifier = {
    Enum("type", {"doi", "isbn", "issn", "pmid", "generic", "arxiv_id"}, true), Str("value", true)};
const Schema kPublicationReference = {Int("id", true)};
const Schema kParentReference = {Int("id", true)};
const Schema kPublishable = {
    {"id", Kind::Uuid},       Enum("kind", {"amendment", "draft", "normal", "other"}),
    StrArray("predecessors"), Enum("status", {"active", "withdrawn"}),
    StrArray("successors"),
};

// Create and update differ only in whether title must be present. published_on is a plain string,
// so a bare year such as 1998 passes. kAuthority is defined further down, which works because only
// its address is taken here.
Schema PublicationSchema(bool titleRequired) {
    return {
        Str("abstract"),
        Str("address"),
        ObjArray("assets", kAssetInPublication),
        ObjArray("authors", schemas::kAuthority),
        ObjArray("categories", kCategory),
        Obj("cover", kCover),
        Str("edition"),
        ObjArray("editors", schemas::kAuthority),
        ObjArray("hard_copies", kHardCopyInPublication),
        ObjArray("identifiers", kIdentifier),
        Str("journal"),
        Str("keywords"),
        Str("language"),
        Str("notes"),
        Str("number"),
        Obj("organization", schemas::kAuthority),
        Str("pages"),
        Obj("parent_publication", kParentReference),
        Obj("publishable", kPublishable),
        Enum("publishable_type", kPublishableTypes),
        Str("published_on"),
        Str("publisher"),
        Bool("remove_cover"),
        Str("series"),
        Str("subtitle"),
        Str("title", titleRequired),
        Str("url"),
        Str("volume"),
    };
}

}  // namespace

// Must stay above kPublicationCreate and kPublicationUpdate. Their construction copies this list,
// and objects in one source file are initialised in order of definition.
const std::vector<std::string> kPublishableTypes = {
    "Article",     "Book",   "Miscellaneous", "Patent", "Periodical",
    "Proceedings", "Report", "Standard",      "Thesis", "Unknown"};

void Validate(Json& body, const Schema& schema) {
    if (!body.is_object())
        Invalid("request body must be a JSON object");
    // Changes the caller's body, and has to run before CheckObject, which would refuse the nulls
    // as values of the wrong kind.
    DropNullOptionals(body, schema);
    CheckObject(body, schema, "");
}

namespace schemas {
// Used for authors, editors and the organization. No member is required, because a reference may
// carry just an id or just a name.
const Schema kAuthority = {
    StrArray("alternative_names", {}, true),
    Str("gnd"),
    Str("id"),
    Str("name"),
    Str("notes"),
    Str("orcid"),
    Enum("type", {"person", "organization"}),
    Str("viaf"),
};
const Schema kAssetCreate = {Obj("file", kAssetFile, true), Str("name"),
                             Int("publication_id", true)};
// Without publication_id in this table, an update that tries to move an asset is refused for an
// unknown key.
const Schema kAssetUpdate = {Obj("file", kAssetFile), Str("name")};
const Schema kCollectionCreate = {Str("description"), Str("name", true),
                                  ObjArray("publications", kPublicationReference)};
const Schema kCollectionUpdate = {Str("description"), Str("name"),
                                  ObjArray("publications", kPublicationReference)};
const Schema kHardCopyCreate = {Str("location"), Int("publication_id", true),
                                Bool("reference_book"), Str("shelfmark")};
const Schema kHardCopyUpdate = {Str("location"), Bool("reference_book"), Str("shelfmark")};
const Schema kPublicationCreate = PublicationSchema(true);
const Schema kPublicationUpdate = PublicationSchema(false);
const Schema kUserCreate = {
    Obj("avatar", kAvatar),
    Str("email", true),
    Str("employee_number"),
    Enum("locale", {"de", "en"}),
    Str("name", true),
    Str("phone_number"),
    StrArray("roles", {"admin", "librarian"}),
};
const Schema kUserUpdate = {
    Obj("avatar", kAvatar),
    Str("email"),
    Str("employee_number"),
    Enum("locale", {"de", "en"}),
    Str("name"),
    Str("password"),
    Str("password_confirmation"),
    Str("phone_number"),
    Bool("remove_avatar"),
    StrArray("roles", {"admin", "librarian"}),
    Bool("task_email_notifications"),
};
// due_date is checked for its format, unlike published_on in the publication tables.
const Schema kTaskUpdate = {
    Int("assignee_id"),
    Str("comment"),
    Str("description"),
    {"due_date", Kind::Date},
    Enum("priority", {"low", "medium", "high"}),
    Enum("status", {"open", "in_progress", "in_review", "done", "cancelled", "ignored"}),
    Str("title"),
};
const Schema kMergeAuthority = {Str("target_authority_id", true)};
const Schema kRenameLocation = {Str("name", true)};
const Schema kMergeLocation = {Str("target_location_name", true)};
const Schema kBorrow = {Int("borrower_id")};
}  // namespace schemas

}  // namespace shelvora::tenantsim
