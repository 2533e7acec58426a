/*
 * Serializes a JSON value to compact text, with no spaces or line breaks between tokens. Encoder
 * writes scalars at once and pushes arrays and objects onto a stack, which its main loop drains
 * one item at a time; strings and keys both go through AppendQuoted. A failure at any point stops
 * the walk, and the partial text is discarded. The encoder keeps pointers into the caller's value,
 * so that value must stay alive and unchanged during the call.
 */
#include "core/json_encode.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/number_format.hpp"
#include "core/text.hpp"

namespace shelvora::core::json {
namespace {

constexpr std::string_view hexDigits = "0123456789abcdef";

// Deeper values fail. Decoded documents never nest deeper than this, but a value built in
// memory (a --set path of tens of thousands of segments) can.
constexpr std::size_t maxDepth = 10000;

void appendUnicodeEscape(std::string& out, unsigned value) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(hexDigits[(value >> shift) & 0xF]);
}

// Marks bytes that end a run of plain copying. Bytes from 0x80 up are included only so that
// AppendQuoted can check the sequence; most valid ones are then copied unchanged.
bool needsEscape(unsigned char b) {
    return b < 0x20 || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&' || b >= 0x80;
}

// Walks the value with a stack of open containers on the heap rather than by recursion: a
// frame's size differs between builds (sanitizers make them several times larger) and between
// threads' stacks, so no depth limit would be safe for a recursive walk everywhere.
template <class Json>
class Encoder {
  public:
    explicit Encoder(KeyOrder order) : order_(order) {}

    // For {"a":[1]} the object is opened, the loop writes the key and opens the array, then writes
    // 1. The next two passes find each container exhausted and append ']' and '}'. A scalar root
    // never enters the loop.
    Status encode(const Json& root) {
        if (auto st = encodeValue(root); !st)
            return st;
        while (!open_.empty()) {
            Container& top = open_.back();
            if (top.next == top.size) {
                out_ += top.isArray ? ']' : '}';
                open_.pop_back();
                continue;
            }
            if (top.next > 0)
                out_ += ',';
            const Json* item = nullptr;
            if (top.isArray) {
                item = &(*top.value)[top.next];
            } else {
                const auto& [key, value] = top.members[top.next];
                AppendQuoted(out_, *key);
                out_ += ':';
                item = value;
            }
            // Advanced before the item is written, because top may no longer be valid afterwards.
            // item stays valid, since it points into the document and not into the stack.
            ++top.next;
            // May open a container, which moves `top`.
            if (auto st = encodeValue(*item); !st)
                return st;
        }
        return {};
    }

    std::string take() { return std::move(out_); }

  private:
    using Member = std::pair<const std::string*, const Json*>;

    // An array or object whose first `next` items are written.
    struct Container {
        // Borrowed from the document being encoded, like the pointers in members.
        const Json* value;
        bool isArray;
        std::size_t size;
        std::vector<Member> members;  // objects only, in the order they are written
        std::size_t next = 0;
    };

    // Writes a scalar whole; a container is opened and its items are left to encode's loop.
    Status encodeValue(const Json& v) {
        using Type = nlohmann::json::value_t;
        switch (v.type()) {
            case Type::null:
                out_ += "null";
                return {};
            case Type::boolean:
                out_ += v.template get<bool>() ? "true" : "false";
                return {};
            case Type::number_integer:
                out_ += std::to_string(v.template get<std::int64_t>());
                return {};
            // Kept apart from signed integers so that values above the signed 64-bit maximum, such
            // as 18446744073709551615, print correctly.
            case Type::number_unsigned:
                out_ += std::to_string(v.template get<std::uint64_t>());
                return {};
            case Type::number_float:
                return encodeFloat(v.template get<double>());
            case Type::string:
                AppendQuoted(out_, v.template get_ref<const std::string&>());
                return {};
            case Type::array:
            case Type::object:
                return openContainer(v);
            case Type::binary:
            case Type::discarded:
                break;
        }
        return Fail(std::string("json: unsupported type: ") + v.type_name());
    }

    Status openContainer(const Json& v) {
        // Counts only open containers: the 10000th nested one is accepted and the next fails,
        // while scalars inside the deepest are still written.
        if (open_.size() >= maxDepth)
            return Fail("json: exceeded max depth of " + std::to_string(maxDepth) +
                        " nested values");
        Container c{&v, v.is_array(), v.size(), {}};
        if (!c.isArray) {
            c.members.reserve(v.size());
            for (auto it = v.begin(); it != v.end(); ++it)
                c.members.emplace_back(&it.key(), &it.value());
            // Sorts pointers, leaving the document untouched. Keys compare byte by byte, so "B"
            // comes before "a".
            if (order_ == KeyOrder::Sorted) {
                std::stable_sort(
                    c.members.begin(), c.members.end(),
                    [](const Member& a, const Member& b) { return *a.first < *b.first; });
            }
        }
        out_ += c.isArray ? '[' : '{';
        open_.push_back(std::move(c));
        return {};
    }

    Status encodeFloat(double x) {
        // JSON has no notation for NaN or infinity, so these fail instead of producing text a
        // parser would reject.
        if (!std::isfinite(x))
            return Fail("json: unsupported value: " + FormatFloatGeneral(x));
        out_ += FormatFloatJSON(x);
        return {};
    }

    KeyOrder order_;
    std::vector<Container> open_;
    std::string out_;
};

template <class Json>
Result<std::string> encodeWith(const Json& value, KeyOrder order) {
    Encoder<Json> encoder(order);
    if (auto st = encoder.encode(value); !st)
        return std::unexpected(st.error());
    return encoder.take();
}

}  // namespace

// Copies runs of ordinary bytes in one append and stops only at bytes that need a decision. The
// result includes the surrounding quotes, and empty text gives just the two quotes.
void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        while (pos < text.size() && !needsEscape(static_cast<unsigned char>(text[pos])))
            ++pos;
        out.append(text, start, pos - start);
        if (pos >= text.size())
            break;
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            switch (b) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    // Reached by the remaining control characters and by '<', '>' and '&', whose
                    // escapes keep the text from being read as markup when embedded in HTML.
                    appendUnicodeEscape(out, b);
            }
            ++pos;
            continue;
        }
        std::size_t length = 0;
        if (!ValidUtf8At(text, pos, length)) {
            // Replaces one invalid byte and resumes at the next, so two stray bytes give two
            // replacement characters and the output remains valid UTF-8.
            out += "\\ufffd";
            ++pos;
            continue;
        }
        std::size_t next = pos;
        const char32_t c = DecodeUtf8(text, next);
        // These two separators are legal in JSON strings but ended a line in older JavaScript
        // string literals.
        if (c == 0x2028 || c == 0x2029)
            appendUnicodeEscape(out, c);
        else
            out.append(text, pos, length);
        pos += length;
    }
    out.push_back('"');
}

Result<std::string> Encode(const nlohmann::ordered_json& value, KeyOrder order) {
    return encodeWith(value, order);
}

Result<std::string> Encode(const nlohmann::json& value) {
    // No sorting is needed here: nlohmann::json keeps its object keys in a sorted map, so
    // iteration order is already key order.
    return encodeWith(value, KeyOrder::Insertion);
}

// Converts in place, covering signed and unsigned integers at every level. Integers beyond 2^53
// may be rounded: 9007199254740993 becomes 9007199254740992. Unlike the encoder this recurses, so
// stack use grows with nesting depth.
void NumbersToDoubles(nlohmann::json& value) {
    if (value.is_number_integer()) {
        value = value.get<double>();
    } else if (value.is_structured()) {
        for (auto& element : value)
            NumbersToDoubles(element);
    }
}

}  // namespace shelvora::core::json
