#include "dtoshape/filter.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace shelvora::dtoshape {

namespace {

// Returns true when the object is empty afterwards.
bool filterObject(nlohmann::json& object, const api::Schema& schema, const std::string& prefix,
                  Filtered& out);

// Filters the object elements of an array member; elements left empty are removed. Returns
// true when any element was removed.
bool filterElements(nlohmann::json& array, const api::Schema& schema, const std::string& prefix,
                    Filtered& out) {
    nlohmann::json kept = nlohmann::json::array();
    bool removed = false;
    for (auto& element : array) {
        if (element.is_object() && filterObject(element, schema, prefix, out)) {
            removed = true;
            continue;
        }
        kept.push_back(std::move(element));
    }
    array = std::move(kept);
    return removed;
}

bool filterObject(nlohmann::json& object, const api::Schema& schema, const std::string& prefix,
                  Filtered& out) {
    for (auto it = object.begin(); it != object.end();) {
        std::string path = prefix + it.key();
        const api::Field* field = schema.find(it.key());
        if (field == nullptr) {
            out.dropped.insert(path);
            it = object.erase(it);
            continue;
        }
        const api::Schema* nested = field->nested();
        bool remove = false;
        if (nested != nullptr && it->is_object()) {
            remove = filterObject(*it, *nested, path + ".", out);
            if (remove)
                out.emptied.insert(path);
        } else if (nested != nullptr && it->is_array()) {
            if (filterElements(*it, *nested, path + ".", out)) {
                out.emptied.insert(path);
                remove = it->empty();
            }
        }
        it = remove ? object.erase(it) : std::next(it);
    }
    return object.empty();
}

// The members whose nested objects lose their id on create.
constexpr std::array<std::string_view, 7> kRelationKeys{
    "authors",     "editors",      "categories", "identifiers",
    "publishable", "organization", "hard_copies"};

// Removes `id` from one relation object; true when it had one.
bool dropID(nlohmann::json& object) {
    return object.erase("id") > 0;
}

}  // namespace

Filtered Filter(nlohmann::json body, const api::Schema* schema) {
    Filtered out;
    if (schema != nullptr && body.is_object())
        filterObject(body, *schema, "", out);
    out.body = std::move(body);
    return out;
}

Stripped StripNestedIDs(nlohmann::json body) {
    Stripped out;
    if (!body.is_object()) {
        out.body = std::move(body);
        return out;
    }
    for (std::string_view relation : kRelationKeys) {
        std::string key(relation);
        auto it = body.find(key);
        if (it == body.end())
            continue;
        if (it->is_object()) {
            if (!dropID(*it))
                continue;
            out.ids.insert(key + ".id");
            if (it->empty()) {
                body.erase(it);
                out.emptied.insert(key);
            }
        } else if (it->is_array()) {
            nlohmann::json kept = nlohmann::json::array();
            bool hadID = false, removed = false;
            for (auto& element : *it) {
                if (element.is_object() && dropID(element)) {
                    hadID = true;
                    if (element.empty()) {
                        removed = true;
                        continue;
                    }
                }
                kept.push_back(std::move(element));
            }
            *it = std::move(kept);
            if (hadID)
                out.ids.insert(key + ".id");
            if (removed) {
                out.emptied.insert(key);
                if (it->empty())
                    body.erase(it);
            }
        }
    }
    out.body = std::move(body);
    return out;
}

}  // namespace shelvora::dtoshape
