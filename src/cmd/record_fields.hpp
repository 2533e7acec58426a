#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "output/link.hpp"
#include "output/view_opts.hpp"

namespace shelvora::cmd {

// The member `key` of a record when it is a string, else "".
inline std::string stringMember(const nlohmann::json& record, const char* key) {
    if (!record.is_object())
        return "";
    auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        return "";
    return it->get<std::string>();
}

// The member `key` of a record, null when absent.
inline nlohmann::json member(const nlohmann::json& record, const char* key) {
    if (!record.is_object())
        return nullptr;
    auto it = record.find(key);
    return it == record.end() ? nlohmann::json() : *it;
}

// An object with at least one member.
inline bool nonEmptyObject(const nlohmann::json& value) {
    return value.is_object() && !value.empty();
}

// A detail link to the URL text under `urlKey` of `object` (empty when it is not a string).
output::LinkSpec urlLink(const nlohmann::json& object, const char* urlKey, std::string label);

// The `filename` of a file object when it is a non-empty string, else `fallback`.
std::string filenameOr(const nlohmann::json& object, const std::string& fallback);

// The tenant's web page of a publication (the value or its `id`); "" without a web base.
std::string publicationWebURL(const output::ViewOpts& opts, const nlohmann::json& value);

// A detail link to the publication referenced under `key`.
std::function<output::LinkSpec(const nlohmann::json&, const output::ViewOpts&)> publicationRefLink(
    std::string key);

// A person in a loan or task: `name`, else "first last", else `email`; "" for non-objects.
std::string userLabel(const nlohmann::json& value);

}  // namespace shelvora::cmd
