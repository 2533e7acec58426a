/*
 * Walks a parsed JSON trace export alongside the schema tables and returns the first problem it
 * meets, with the path to it. CheckTracesJson parses the body and hands the root to checkMessage,
 * which looks up each member in the message's table and passes its value to checkValue; a nested
 * message leads back to checkMessage, so the recursion follows the data. checkIds must run after a
 * message's members have passed, because it reads the ids as strings without testing their type.
 */
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <limits>

#include "components/traces/otlp_check.hpp"
#include "components/traces/otlp_schema.hpp"

namespace shelvora::tenantsim::otlp {
namespace {

using nlohmann::json;
using Problem = std::optional<std::string>;

bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A JSON integer, or a decimal string, within [min, max].
bool integerIn(const json& v, long double min, long double max) {
    // One wide type takes signed and unsigned values alike, so a single range test at the end
    // serves both.
    long double n = 0;
    // The unsigned test comes first because is_number_integer() is true for unsigned numbers too,
    // and reading one above the int64 maximum as int64 would turn it negative.
    if (v.is_number_unsigned()) {
        n = static_cast<long double>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
        n = static_cast<long double>(v.get<std::int64_t>());
    } else if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        std::string_view digits = s;
        if (!digits.empty() && digits[0] == '-')
            digits.remove_prefix(1);
        // Twenty digits are enough for the largest uint64, 18446744073709551615. The digit test
        // also keeps std::stold from seeing text it would throw on, such as "" or "-", and forms
        // it would accept, such as "1e3".
        if (!allDigits(digits) || digits.size() > 20)
            return false;
        n = std::stold(s);
    } else {
        return false;
    }
    return n >= min && n <= max;
}

// An empty string passes, so a root span may send "parentSpanId": "". For the ids a span or link
// must have, checkIds refuses the empty string afterwards.
bool isHexId(const json& v, std::size_t digits) {
    if (!v.is_string())
        return false;
    const auto& s = v.get_ref<const std::string&>();
    return s.empty() || (s.size() == digits && std::all_of(s.begin(), s.end(), [](char c) {
                             return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                         }));
}

bool isBase64(const json& v) {
    if (!v.is_string())
        return false;
    std::string_view s = v.get_ref<const std::string&>();
    // Padding is optional: "YQ==" and "YQ" are both reduced to "YQ" before the alphabet test,
    // which takes the standard and the URL-safe characters.
    while (!s.empty() && s.back() == '=')
        s.remove_suffix(1);
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/' ||
               c == '-' || c == '_';
    });
}

// The value must already be known to be a string, since get_ref throws on another type.
bool isZeroId(const json& v) {
    const auto& s = v.get_ref<const std::string&>();
    return std::all_of(s.begin(), s.end(), [](char c) { return c == '0'; });
}

// Declared ahead because checkValue and checkMessage call each other.
Problem checkMessage(const json& v, const Message& m, const std::string& path);

Problem checkValue(const json& v, const Field& f, const std::string& path) {
    constexpr auto i64min = static_cast<long double>(std::numeric_limits<std::int64_t>::min());
    constexpr auto i64max = static_cast<long double>(std::numeric_limits<std::int64_t>::max());
    constexpr auto i32min = static_cast<long double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto i32max = static_cast<long double>(std::numeric_limits<std::int32_t>::max());
    constexpr auto u32max = static_cast<long double>(std::numeric_limits<std::uint32_t>::max());
    constexpr auto u64max = static_cast<long double>(std::numeric_limits<std::uint64_t>::max());
    switch (f.kind) {
        case FieldKind::String:
            return v.is_string() ? Problem() : path + ": want a string";
        case FieldKind::Bool:
            return v.is_boolean() ? Problem() : path + ": want true or false";
        case FieldKind::Int64:
            return integerIn(v, i64min, i64max) ? Problem() : path + ": want a 64-bit integer";
        case FieldKind::Uint32:
        case FieldKind::Fixed32:
            return integerIn(v, 0, u32max) ? Problem() : path + ": want an unsigned 32-bit integer";
        case FieldKind::Fixed64:
            return integerIn(v, 0, u64max) ? Problem() : path + ": want an unsigned 64-bit integer";
        // The type test is needed besides the range, as integerIn alone would also take the string
        // "1".
        case FieldKind::Enum:
            // OTLP/JSON writes enums as integers; their names are not valid.
            return v.is_number_integer() && integerIn(v, i32min, i32max)
                       ? Problem()
                       : path + ": want an enum as an integer";
        case FieldKind::Double:
            if (v.is_number())
                return std::nullopt;
            // JSON has no number literal for these three values, so they arrive as strings.
            if (v.is_string() && (v == "NaN" || v == "Infinity" || v == "-Infinity"))
                return std::nullopt;
            return path + ": want a number";
        case FieldKind::Bytes:
            return isBase64(v) ? Problem() : path + ": want Base64";
        case FieldKind::TraceId:
            return isHexId(v, 32) ? Problem() : path + ": want 32 hexadecimal digits";
        case FieldKind::SpanId:
            return isHexId(v, 16) ? Problem() : path + ": want 16 hexadecimal digits";
        // The message pointer is dereferenced untested, so a schema field of this kind must have
        // one.
        case FieldKind::Message:
            return checkMessage(v, *f.message, path);
    }
    return std::nullopt;
}

// Spans and links name the trace and span they stand for.
Problem checkIds(const json& v, const Message& m, const std::string& path) {
    if (m.name != "Span" && m.name != "Link")
        return std::nullopt;
    for (const char* id : {"traceId", "spanId"}) {
        auto it = v.find(id);
        // A null id reaches this point because checkMessage skips null members; it counts as
        // missing here.
        if (it == v.end() || it->is_null() || it->get_ref<const std::string&>().empty() ||
            isZeroId(*it))
            return path + ": " + id + " is missing or all zero";
    }
    return std::nullopt;
}

Problem checkMessage(const json& v, const Message& m, const std::string& path) {
    if (!v.is_object())
        return path + ": want an object (" + std::string(m.name) + ")";
    int set = 0;
    for (const auto& [name, value] : v.items()) {
        const Field* f = m.byJsonName(name);
        // A null member counts as unset, so {"stringValue": "a", "intValue": null} has one value
        // set and passes the oneOf test below.
        if (f == nullptr || value.is_null())
            continue;
        ++set;
        std::string at = path;
        // The root path is empty and gets no leading dot, which gives paths such as
        // resourceSpans[0].scopeSpans[1].spans.
        if (!at.empty())
            at += '.';
        at += name;
        if (!f->repeated) {
            if (auto p = checkValue(value, *f, at))
                return p;
            continue;
        }
        if (!value.is_array())
            return at + ": want an array";
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto p = checkValue(value[i], *f, at + "[" + std::to_string(i) + "]"))
                return p;
        }
    }
    if (m.oneOf && set > 1)
        return path + ": more than one value set";
    return checkIds(v, m, path);
}

}  // namespace

std::optional<std::string> CheckTracesJson(std::string_view body) {
    // With exceptions turned off, a syntax error yields a discarded value instead of a throw.
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded())
        return "body: not valid JSON";
    auto problem = checkMessage(parsed, ExportTraceServiceRequest(), "");
    // A problem with the root itself has an empty path and so starts with ": "; it is reported as
    // "body: ...".
    if (problem && problem->starts_with(": "))
        return "body" + *problem;
    return problem;
}

}  // namespace shelvora::tenantsim::otlp
