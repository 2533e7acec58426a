/*
 * Checks an uploaded object against the reference a client sends and turns it into a file
 * reference for a record. AttachUpload repeats all of CheckUpload before it promotes the object,
 * so a handler can call CheckUpload first and write its other changes only once that has passed. A
 * failed check leaves through Invalid, and nothing has been promoted by then.
 */
#include "tenantsim/attach.hpp"

#include <algorithm>

namespace shelvora::tenantsim {

bool LooksLike(std::string_view bytes, std::string_view contentType) {
    if (contentType == "application/pdf")
        return bytes.starts_with("%PDF-");
    if (contentType == "image/png")
        return bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8));
    if (contentType == "image/jpeg")
        return bytes.starts_with(std::string_view("\xff\xd8\xff", 3));
    // Bytes 4 to 7 hold the RIFF length, which varies, so they are skipped. The size test comes
    // first because substr throws when its start lies past the end.
    if (contentType == "image/webp")
        return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
    return true;
}

StoredObject CheckUpload(const Tenant& tenant, const Json& ref, const std::string& path,
                         const std::vector<std::string>& allowedTypes) {
    // contains is false for anything but an object, so a null reference is refused here as well.
    if (!ref.contains("id") || ref["id"].get<std::string>().empty())
        Invalid(path + ".id missing");
    std::string id = ref["id"].get<std::string>();
    if (ref.contains("storage") && ref["storage"] != "cache")
        Invalid(path + ".storage: only \"cache\" uploads can be attached");
    auto object = tenant.objects.get("cache/" + id);
    if (!object)
        Invalid(path + ".id: no uploaded object cache/" + id);
    if (std::find(allowedTypes.begin(), allowedTypes.end(), object->contentType) ==
        allowedTypes.end())
        Invalid(path + ": uploaded object has type " + object->contentType +
                ", which cannot be attached here");
    if (!LooksLike(*object->bytes, object->contentType))
        Invalid(path + ": uploaded bytes are not a valid " + object->contentType + " file");
    // Metadata is optional and each member is compared only if given: a size of 1200 for 1180
    // stored bytes is refused, a missing size is not.
    Json meta = ref.value("metadata", Json::object());
    int64_t size = static_cast<int64_t>(object->bytes->size());
    if (meta.contains("size") && meta["size"].get<int64_t>() != size)
        Invalid(path + ".metadata.size does not match the uploaded object (" +
                std::to_string(size) + " bytes)");
    if (meta.contains("mime_type") && meta["mime_type"] != object->contentType)
        Invalid(path + ".metadata.mime_type does not match the uploaded object (" +
                object->contentType + ")");
    return *object;
}

FileRef AttachUpload(Tenant& tenant, const Json& ref, const std::string& path,
                     const std::vector<std::string>& allowedTypes) {
    StoredObject object = CheckUpload(tenant, ref, path, allowedTypes);
    std::string id = ref["id"].get<std::string>();
    int64_t size = static_cast<int64_t>(object.bytes->size());
    // The file name in the reference wins over the one stored with the object.
    std::string filename = ref.value("metadata", Json::object()).value("filename", object.filename);
    auto key = tenant.objects.promote(id);
    if (!key)
        Invalid(path + ".id: no uploaded object cache/" + id);
    FileRef attached;
    attached.key = *key;
    attached.filename = filename;
    attached.contentType = object.contentType;
    attached.size = size;
    attached.md5 = object.md5;
    return attached;
}

}  // namespace shelvora::tenantsim
