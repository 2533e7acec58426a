/*
 * Decodes the JSON body of a publication into a pubDTO and derives a plain cover file name from a
 * content type. The field readers treat null and absent members alike but throw on a value of the
 * wrong kind, naming its path. decodePublication catches these errors together with the parser's
 * own and returns them as one failed Result, so callers get either a whole publication or a
 * message.
 */
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backup/sweep_state.hpp"
#include "core/text.hpp"

namespace shelvora::backup {

namespace {

using Json = nlohmann::json;

// Derives from std::runtime_error so that the one catch in decodePublication covers both this and
// JSON parse errors.
struct wrongKind : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Null and absent members keep the zero value, as a generic decoder leaves them.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void refuse(std::string_view path, std::string_view want, const Json& got) {
    throw wrongKind(fmt::format("{}: want {}, got {}", path, want, got.type_name()));
}

std::string text(const Json& object, const char* key, std::string_view path) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return "";
    if (!value->is_string())
        refuse(fmt::format("{}.{}", path, key), "a string", *value);
    return value->get<std::string>();
}

// Keeps "not given" apart from 0, so the caller decides: an asset without a size gets 0, while a
// cover without one keeps an empty optional. A number written as 3.0 is a float to the parser and
// is refused.
std::optional<std::int64_t> integer(const Json& object, const char* key, std::string_view path) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_number_integer())
        refuse(fmt::format("{}.{}", path, key), "an integer", *value);
    return value->get<std::int64_t>();
}

// Has to run before the members are read: find on an array or a string reports the key as absent,
// so a value of the wrong kind would pass for an empty object.
void requireObject(const Json& value, std::string_view path) {
    if (!value.is_object())
        refuse(path, "an object", value);
}

}  // namespace

core::Result<pubDTO> decodePublication(std::string_view body) {
    try {
        const Json doc = Json::parse(body);
        requireObject(doc, "publication");
        pubDTO p;
        p.id = integer(doc, "id", "publication").value_or(0);
        if (const Json* cover = member(doc, "cover")) {
            requireObject(*cover, "publication.cover");
            p.cover =
                coverDTO{text(*cover, "url", "cover"), text(*cover, "filename", "cover"),
                         integer(*cover, "size", "cover"), text(*cover, "content_type", "cover")};
        }
        if (const Json* assets = member(doc, "assets")) {
            if (!assets->is_array())
                refuse("publication.assets", "an array", *assets);
            for (const Json& a : *assets) {
                requireObject(a, "publication.assets[]");
                p.assets.push_back(assetDTO{text(a, "id", "asset"), text(a, "filename", "asset"),
                                            integer(a, "size", "asset").value_or(0),
                                            text(a, "url", "asset"), text(a, "checksum", "asset")});
            }
        }
        return p;
    } catch (const std::exception& e) {
        // For a body of {"id": "7"} the message reads "decode publication: publication.id: want an
        // integer, got string".
        return core::Fail(fmt::format("decode publication: {}", e.what()));
    }
}

// Without a ";" find returns npos and substr keeps the whole text. "Image/PNG; q=1" becomes
// "image/png".
std::string mimeType(std::string_view contentType) {
    return core::ToLowerAscii(core::TrimSpace(contentType.substr(0, contentType.find(';'))));
}

// An empty or unlisted type gives "cover" with no extension rather than a guessed one.
std::string genericCoverName(std::string_view contentType) {
    std::string type = mimeType(contentType);
    if (type == "image/png")
        return "cover.png";
    if (type == "image/jpeg")
        return "cover.jpg";
    if (type == "image/webp")
        return "cover.webp";
    return "cover";
}

}  // namespace shelvora::backup
