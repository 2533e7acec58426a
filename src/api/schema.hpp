#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace shelvora::api {

// A string enumeration of the API: its type name and the values the server accepts.
struct Enumeration {
    std::string_view name;
    std::span<const std::string_view> values;

    // Exact, case-sensitive membership; no trimming.
    bool Valid(std::string_view value) const;
};

// What a value of a record member is on the wire. Timestamp, UUID, Date and Email are texts
// with a known format; Map is an object keyed by arbitrary names; RawJSON is kept as received.
enum class Kind {
    String,
    Integer,
    Boolean,
    Number,
    Timestamp,
    UUID,
    Date,
    Email,
    Array,
    Map,
    Record,
    RawJSON,
};

// How a member is encoded when the caller set nothing: left out, written with its zero value,
// or written as null.
enum class Presence { Optional, Required, Nullable };

// The scalar kinds that text from the command line is converted into.
enum class ScalarKind { None, Boolean, Integer, Number };

struct Schema;
// Nested records are referenced through their accessor so that a record may contain itself.
using SchemaRef = const Schema& (*)();

struct Type {
    Kind kind = Kind::String;
    // An element (or map value) that may be null.
    bool nullable = false;
    // The allowed values of an enumerated text, or nullptr.
    const Enumeration* enumeration = nullptr;
    // The nested record of a Record kind, or nullptr.
    SchemaRef record = nullptr;
    // The element of an Array or the value of a Map, or nullptr.
    const Type* element = nullptr;
};

struct Field {
    std::string_view key;
    Type type;
    Presence presence = Presence::Optional;

    // The request record that a value of this member is filtered against: the record itself,
    // the record of an array's elements, or the empty record of a date (a date is a record
    // without keys of its own, so an object given for it keeps nothing). nullptr otherwise.
    const Schema* nested() const;
    ScalarKind scalar() const;
};

// One API record: its members in declaration order, which is also the encoding order.
struct Schema {
    std::string_view name;
    std::vector<Field> fields;

    const Field* find(std::string_view key) const;
};

// The request records, fixed bodies and response records of the API. A caller reaches one
// record's table by its type, through SchemaOf<R>() (describe.hpp).
std::span<const SchemaRef> AllSchemas();

}  // namespace shelvora::api
