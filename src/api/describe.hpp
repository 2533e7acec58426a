/*
 * Turns the C++ member types of API records into runtime schema tables. SchemaOf walks the tuple
 * from R::fields(); describeField strips a member's outer wrapper to set its presence, then asks
 * typeOf for the rest. makeType and typeOf call one another to descend through containers,
 * carrying the Text tag down to the string leaf. The finished tables are function-local statics,
 * so pointers between them stay valid, and records are linked by the address of SchemaOf rather
 * than by a call.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "api/schema.hpp"
#include "api/wrappers.hpp"

namespace shelvora::api {

// A declaration is enough, since makeType compares this type by identity and needs none of its
// members.
class V3PublicationResponse_Publishable;

// The schema table of an API record, built once from its member list.
template <Record R>
const Schema& SchemaOf();

namespace detail {

// What a member's C++ type says about it; only the wrappers below set a flag.
struct plainTraits {
    static constexpr bool optional = false, nullable = false, box = false, vector = false,
                          map = false, enumeration = false;
};
template <class T>
struct traits : plainTraits {};
template <class T>
struct traits<std::optional<T>> : plainTraits {
    using Inner = T;
    static constexpr bool optional = true;
};
template <class T>
struct traits<Nullable<T>> : plainTraits {
    using Inner = T;
    static constexpr bool nullable = true;
};
template <class T>
struct traits<Box<T>> : plainTraits {
    using Inner = T;
    static constexpr bool box = true;
};
template <class T>
struct traits<std::vector<T>> : plainTraits {
    using Inner = T;
    static constexpr bool vector = true;
};
template <class T>
struct traits<std::map<std::string, T>> : plainTraits {
    using Inner = T;
    static constexpr bool map = true;
};
// There is no Inner because the template argument is an Enumeration object, not a type; makeType
// asks T::enumeration() for it.
template <const Enumeration& E>
struct traits<EnumValue<E>> : plainTraits {
    static constexpr bool enumeration = true;
};

// Depends on its parameter, so the static_assert in makeType fires only when an unmatched type is
// instantiated.
template <class>
inline constexpr bool kUnsupported = false;

constexpr Kind textKind(Text text) {
    switch (text) {
        case Text::Timestamp:
            return Kind::Timestamp;
        case Text::UUID:
            return Kind::UUID;
        case Text::Date:
            return Kind::Date;
        case Text::Email:
            return Kind::Email;
        case Text::Plain:
            break;
    }
    return Kind::String;
}

template <class T, Text X>
const Type& typeOf();

template <class T, Text X>
Type makeType() {
    using Tr = traits<T>;
    if constexpr (std::is_same_v<T, std::string>)
        return Type{.kind = textKind(X)};
    else if constexpr (std::is_same_v<T, bool>)
        return Type{.kind = Kind::Boolean};
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return Type{.kind = Kind::Integer};
    else if constexpr (std::is_same_v<T, double>)
        return Type{.kind = Kind::Number};
    else if constexpr (std::is_same_v<T, V3PublicationResponse_Publishable>)
        return Type{.kind = Kind::RawJSON};
    else if constexpr (Tr::enumeration)
        return Type{.kind = Kind::String, .enumeration = &T::enumeration()};
    else if constexpr (Tr::optional) {
        // Changes a copy, because the Type behind typeOf is shared: vector<optional<string>> gets
        // a nullable element while the Type for string stays as it was.
        Type type = typeOf<typename Tr::Inner, X>();
        type.nullable = true;
        return type;
    } else if constexpr (Tr::vector)
        return Type{.kind = Kind::Array, .element = &typeOf<typename Tr::Inner, X>()};
    else if constexpr (Tr::map)
        return Type{.kind = Kind::Map, .element = &typeOf<typename Tr::Inner, X>()};
    else if constexpr (Tr::box)
        return Type{.kind = Kind::Record, .record = &SchemaOf<typename Tr::Inner>};
    else if constexpr (Record<T>)
        return Type{.kind = Kind::Record, .record = &SchemaOf<T>};
    else
        static_assert(kUnsupported<T>, "no API kind for this C++ type");
}

template <class T, Text X>
const Type& typeOf() {
    // One object per pair of T and X, whose fixed address the element pointers of arrays and maps
    // rely on.
    static const Type type = makeType<T, X>();
    return type;
}

// The outer wrapper of a member decides its presence; the rest decides its type.
template <class R, class M, Text X>
Field describeField(const FieldDef<R, M, X>& def) {
    using Tr = traits<M>;
    // For example, optional<vector<string>> gives Optional and an Array of String. A Box keeps its
    // wrapper below, so makeType can map it to a Record.
    if constexpr (Tr::optional)
        return {def.key, typeOf<typename Tr::Inner, X>(), Presence::Optional};
    else if constexpr (Tr::nullable)
        return {def.key, typeOf<typename Tr::Inner, X>(), Presence::Nullable};
    else if constexpr (Tr::box)
        return {def.key, typeOf<M, X>(), Presence::Optional};
    else
        return {def.key, typeOf<M, X>(), Presence::Required};
}

}  // namespace detail

template <Record R>
const Schema& SchemaOf() {
    // Runs on the first call only. Nested records are not built here, so a record that contains
    // itself through Box does not re-enter this initializer.
    static const Schema schema = [] {
        Schema s{R::kName, {}};
        std::apply(
            [&](const auto&... defs) { (s.fields.push_back(detail::describeField(defs)), ...); },
            R::fields());
        return s;
    }();
    return schema;
}

}  // namespace shelvora::api
