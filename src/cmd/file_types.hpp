#pragma once

#include <functional>
#include <map>
#include <string>

namespace shelvora::cmd {

// Content types by lower-cased file extension with its dot (".pdf" -> "application/pdf").
using fileTypeTable = std::map<std::string, std::string, std::less<>>;

// What the cover and avatar uploads accept.
const fileTypeTable& coverImageTypes();
const fileTypeTable& avatarImageTypes();

}  // namespace shelvora::cmd
