#pragma once

#include <array>
#include <ostream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/schema.hpp"
#include "core/result.hpp"

namespace shelvora::dtoshape {

// Members that only responses carry; dropping one of them needs no warning, since a record
// copied from `get -o json` always has them.
inline constexpr std::array<std::string_view, 3> kResponseOnlyKeys{"id", "created_at",
                                                                   "updated_at"};

enum class WriteMode { Create, Update };

// Shapes an assembled body for sending: drops what `schema` does not know, on create strips
// the ids of nested relations, and converts texts of typed top-level members. Each dropped or
// emptied path gets one "warning: ..." line on `warnings`. `schema` may be null (no filtering,
// no conversion). The result is what to encode and send; a body that needed no change comes
// back as it went in. Fails with a usage error for a body that is not an object (or null) and
// for a text that does not convert.
core::Result<nlohmann::json> prepareWriteBody(nlohmann::json body, const api::Schema* schema,
                                              std::ostream& warnings, WriteMode mode);

}  // namespace shelvora::dtoshape
