/*
 * Holds the accepted upload types, each table built on its first call and then shared; keys must
 * be lower case with their dot, because typeByExtension lower-cases the extension before the
 * lookup.
 */
#include "cmd/file_types.hpp"

namespace shelvora::cmd {

const fileTypeTable& coverImageTypes() {
    static const fileTypeTable types{{".jpg", "image/jpeg"},
                                     {".jpeg", "image/jpeg"},
                                     {".png", "image/png"},
                                     {".webp", "image/webp"}};
    return types;
}

// Unlike covers, avatars accept .heic and not .webp.
const fileTypeTable& avatarImageTypes() {
    static const fileTypeTable types{{".jpg", "image/jpeg"},
                                     {".jpeg", "image/jpeg"},
                                     {".png", "image/png"},
                                     {".heic", "image/heic"}};
    return types;
}

}  // namespace shelvora::cmd
