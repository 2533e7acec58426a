#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tenantsim/common.hpp"

namespace shelvora::tenantsim {

// Request bodies are checked against these tables before anything is written, so that a client
// sending a key the service does not know, a value of the wrong kind or an incomplete record
// gets a 422 naming the problem instead of a silently different result.
enum class Kind { String, Integer, Boolean, Object, Array, Uuid, Date };

struct Field;
using Schema = std::vector<Field>;

struct Field {
    Field(std::string k, Kind kd, bool req = false) : key(std::move(k)), kind(kd), required(req) {}
    std::string key;
    Kind kind;
    bool required = false;
    const Schema* nested = nullptr;  // objects, and arrays whose elements are objects
    Kind element = Kind::String;     // arrays of scalars
    bool nullableElements = false;
    std::vector<std::string> allowed;  // enumerations: exact, case-sensitive
};

// Throws ApiFailure (422) on the first problem, e.g. "title missing" or "authors[0].name must
// be a string". A null optional member counts as absent and is removed from the body first.
void Validate(Json& body, const Schema& schema);

namespace schemas {
extern const Schema kAuthority;
extern const Schema kAssetCreate;
extern const Schema kAssetUpdate;
extern const Schema kCollectionCreate;
extern const Schema kCollectionUpdate;
extern const Schema kHardCopyCreate;
extern const Schema kHardCopyUpdate;
extern const Schema kPublicationCreate;
extern const Schema kPublicationUpdate;
extern const Schema kUserCreate;
extern const Schema kUserUpdate;
extern const Schema kTaskUpdate;
extern const Schema kMergeAuthority;
extern const Schema kRenameLocation;
extern const Schema kMergeLocation;
extern const Schema kBorrow;
}  // namespace schemas

extern const std::vector<std::string> kPublishableTypes;

}  // namespace shelvora::tenantsim
