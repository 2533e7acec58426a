#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/describe.hpp"
#include "api/publishable.hpp"
#include "core/json_raw.hpp"
#include "core/result.hpp"

// JSON mapping of the API records: keys in declaration order, optional members left out when
// absent, required members always written, nullable members written as null when absent.
// Decoding accepts absent keys and ignores unknown ones.
namespace shelvora::api {

namespace detail {

using orderedJSON = nlohmann::ordered_json;

core::Status encodeRaw(const V3PublicationResponse_Publishable& value, orderedJSON& out);
core::Error mismatch(const std::string& path, std::string_view want, const nlohmann::json& got);
// "path.key": where a member sits, for decode errors.
std::string memberPath(const std::string& path, std::string_view key);

// The exact text of each member or element of the container whose text is `raw`, in document
// order; nothing when `raw` is empty (the value came from a tree alone).
std::vector<core::json::OutlineEntry> rawChildren(std::string_view raw);
// The text of the member named `key`: the last one, as in the tree. Empty when unknown.
std::string_view rawMember(const std::vector<core::json::OutlineEntry>& children,
                           std::string_view key);

template <class T>
core::Status encodeValue(const T& value, orderedJSON& out);

template <class R>
core::Status encodeRecord(const R& record, orderedJSON& out) {
    out = orderedJSON::object();
    core::Status status;
    auto one = [&](const auto& def) {
        if (!status)
            return;
        using Tr = detail::traits<std::remove_cvref_t<decltype(record.*(def.member))>>;
        const auto& member = record.*(def.member);
        std::string key(def.key);
        if constexpr (Tr::optional || Tr::box) {
            if (member)
                status = encodeValue(*member, out[key]);
        } else if constexpr (Tr::nullable) {
            if (member)
                status = encodeValue(*member, out[key]);
            else
                out[key] = nullptr;
        } else {
            status = encodeValue(member, out[key]);
        }
    };
    std::apply([&](const auto&... defs) { (one(defs), ...); }, R::fields());
    return status;
}

template <class T>
core::Status encodeValue(const T& value, orderedJSON& out) {
    using Tr = detail::traits<T>;
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                  std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
        out = value;
    } else if constexpr (Tr::enumeration) {
        out = value.value;
    } else if constexpr (std::is_same_v<T, V3PublicationResponse_Publishable>) {
        return encodeRaw(value, out);
    } else if constexpr (Tr::optional) {
        // Only reached for elements: an absent element is a null slot.
        if (!value) {
            out = nullptr;
            return {};
        }
        return encodeValue(*value, out);
    } else if constexpr (Tr::vector) {
        out = orderedJSON::array();
        for (const auto& element : value) {
            orderedJSON encoded;
            if (auto status = encodeValue(element, encoded); !status)
                return status;
            out.push_back(std::move(encoded));
        }
    } else if constexpr (Tr::map) {
        out = orderedJSON::object();
        for (const auto& [key, element] : value) {
            if (auto status = encodeValue(element, out[key]); !status)
                return status;
        }
    } else {
        static_assert(Record<T>, "no JSON mapping for this C++ type");
        return encodeRecord(value, out);
    }
    return {};
}

// `raw` is the value's exact text when the caller has it, so that a raw-JSON member keeps the
// bytes as received rather than a re-encoding of the tree; empty otherwise.
template <class T>
core::Status decodeValue(const nlohmann::json& in, T& out, const std::string& path,
                         std::string_view raw);

template <class R>
core::Status decodeRecord(const nlohmann::json& in, R& out, const std::string& path,
                          std::string_view raw) {
    if (!in.is_object())
        return core::Fail(mismatch(path, "an object", in));
    const auto children = rawChildren(raw);
    core::Status status;
    auto one = [&](const auto& def) {
        if (!status)
            return;
        auto it = in.find(def.key);
        if (it == in.end())
            return;
        auto& member = out.*(def.member);
        using M = std::remove_cvref_t<decltype(member)>;
        using Tr = detail::traits<M>;
        std::string childPath = memberPath(path, def.key);
        std::string_view memberRaw = rawMember(children, def.key);
        if constexpr (Tr::optional || Tr::box || Tr::nullable) {
            if (it->is_null()) {
                member.reset();
                return;
            }
            member.emplace();
            status = decodeValue(*it, *member, childPath, memberRaw);
        } else {
            status = decodeValue(*it, member, childPath, memberRaw);
        }
    };
    std::apply([&](const auto&... defs) { (one(defs), ...); }, R::fields());
    return status;
}

template <class T>
core::Status decodePresent(const nlohmann::json& in, T& out, const std::string& path,
                           std::string_view raw) {
    using Tr = detail::traits<T>;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!in.is_string())
            return core::Fail(mismatch(path, "a string", in));
        out = in.template get<std::string>();
    } else if constexpr (Tr::enumeration) {
        if (!in.is_string())
            return core::Fail(mismatch(path, "a string", in));
        out.value = in.template get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!in.is_boolean())
            return core::Fail(mismatch(path, "a boolean", in));
        out = in.template get<bool>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        bool fits = in.is_number_integer() &&
                    (!in.is_number_unsigned() ||
                     in.template get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max());
        if (!fits)
            return core::Fail(mismatch(path, "a 64-bit integer", in));
        out = in.template get<std::int64_t>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (!in.is_number())
            return core::Fail(mismatch(path, "a number", in));
        out = in.template get<double>();
    } else if constexpr (Tr::vector) {
        if (!in.is_array())
            return core::Fail(mismatch(path, "an array", in));
        const auto children = rawChildren(raw);
        out.assign(in.size(), {});
        for (std::size_t i = 0; i < in.size(); ++i) {
            std::string_view element = i < children.size() ? children[i].value : "";
            if (auto status =
                    decodeValue(in[i], out[i], path + "[" + std::to_string(i) + "]", element);
                !status)
                return status;
        }
    } else if constexpr (Tr::map) {
        if (!in.is_object())
            return core::Fail(mismatch(path, "an object", in));
        const auto children = rawChildren(raw);
        out.clear();
        for (const auto& [key, element] : in.items()) {
            if (auto status =
                    decodeValue(element, out[key], memberPath(path, key), rawMember(children, key));
                !status)
                return status;
        }
    } else {
        static_assert(Record<T>, "no JSON mapping for this C++ type");
        return decodeRecord(in, out, path, raw);
    }
    return {};
}

template <class T>
core::Status decodeValue(const nlohmann::json& in, T& out, const std::string& path,
                         std::string_view raw) {
    if constexpr (std::is_same_v<T, V3PublicationResponse_Publishable>) {
        out.UnmarshalJSON(
            raw.empty() ? in.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : raw);
        return {};
    } else if constexpr (detail::traits<T>::optional) {
        if (in.is_null()) {
            out.reset();
            return {};
        }
        out.emplace();
        return decodeValue(in, *out, path, raw);
    } else {
        // A null for a member that cannot be absent leaves its zero value.
        if (in.is_null()) {
            out = T{};
            return {};
        }
        return decodePresent(in, out, path, raw);
    }
}

}  // namespace detail

// The record's JSON, keys in declaration order. Fails only when a raw-JSON member holds bytes
// that are not JSON.
template <Record R>
core::Result<nlohmann::ordered_json> Encode(const R& record) {
    nlohmann::ordered_json out;
    if (auto status = detail::encodeRecord(record, out); !status)
        return core::Fail(status.error());
    return out;
}

// A record from a JSON value: absent keys stay absent, unknown keys are ignored, null decodes
// to an empty record; a member of the wrong JSON kind fails.
// `raw`, when given, is the text `value` was parsed from.
template <Record R>
core::Result<R> Decode(const nlohmann::json& value, std::string_view raw = {}) {
    R record;
    if (value.is_null())
        return record;
    if (auto status = detail::decodeRecord(value, record, std::string(R::kName), raw); !status)
        return core::Fail(status.error());
    return record;
}

// One JSON value from text; errors read like a JSON decoder's ("unexpected end of JSON
// input").
core::Result<nlohmann::json> ParseJSON(std::string_view bytes);

// Parses the bytes, then decodes them as above; raw-JSON members hold their bytes as given.
template <Record R>
core::Result<R> DecodeBytes(std::string_view bytes) {
    auto value = ParseJSON(bytes);
    if (!value)
        return core::Fail(value.error());
    return Decode<R>(*value, bytes);
}

}  // namespace shelvora::api
