/*
 * Answers lookups on the schema tables: whether an enumeration holds a value, which record lies
 * under a field, and which field has a key.
 */
#include "api/schema.hpp"

#include <algorithm>

namespace shelvora::api {

bool Enumeration::Valid(std::string_view value) const {
    return std::ranges::find(values, value) != values.end();
}

namespace {
// A function-local static keeps one address for the whole run, so nested() can hand out a pointer
// to it.
const Schema& dateSchema() {
    static const Schema schema{"date", {}};
    return schema;
}
}  // namespace

const Schema* Field::nested() const {
    switch (type.kind) {
        case Kind::Record:
            return &type.record();
        case Kind::Date:
            return &dateSchema();
        case Kind::Array:
            // Looks one level down: an array of arrays or of dates gives nullptr.
            if (type.element->kind == Kind::Record)
                return &type.element->record();
            return nullptr;
        default:
            return nullptr;
    }
}

ScalarKind Field::scalar() const {
    switch (type.kind) {
        case Kind::Boolean:
            return ScalarKind::Boolean;
        case Kind::Integer:
            return ScalarKind::Integer;
        case Kind::Number:
            return ScalarKind::Number;
        default:
            return ScalarKind::None;
    }
}

// Linear scan; the pointer is valid until fields is changed.
const Field* Schema::find(std::string_view key) const {
    auto it = std::ranges::find(fields, key, &Field::key);
    return it == fields.end() ? nullptr : &*it;
}

}  // namespace shelvora::api
