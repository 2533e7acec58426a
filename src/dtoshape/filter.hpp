#pragma once

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "api/schema.hpp"

namespace shelvora::dtoshape {

// Member paths join keys with "."; array indexes never appear, so one path stands for the
// same member in every element. std::set keeps them unique and in byte order.
using PathSet = std::set<std::string>;

struct Filtered {
    nlohmann::json body;
    PathSet dropped;  // members the schema does not know
    PathSet emptied;  // nested objects (or arrays of them) left with nothing the schema knows
};

// Cuts a body down to the members `schema` knows, recursing into nested records and arrays of
// records. Without a schema, or for a body that is not an object, the body is returned as is.
Filtered Filter(nlohmann::json body, const api::Schema* schema);

struct Stripped {
    nlohmann::json body;
    PathSet ids;      // "<relation>.id" for every relation that carried an id
    PathSet emptied;  // relations that held nothing but their id
};

// Removes the ids of nested relation objects so that a record copied from an existing one
// does not re-associate (or fail on) the source record's relations on create. The top-level
// id is left to Filter.
Stripped StripNestedIDs(nlohmann::json body);

}  // namespace shelvora::dtoshape
