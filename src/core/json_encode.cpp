#include "core/json_encode.hpp"

#include <charconv>
#include <cmath>

#include "core/text.hpp"

namespace shelvora::core {
namespace {

void appendString(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < s.size()) {
        auto c = static_cast<unsigned char>(s[pos]);
        if (c < 0x80) {
            ++pos;
            switch (c) {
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
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '<':
                case '>':
                case '&':
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                    break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out.push_back(kHex[c >> 4]);
                        out.push_back(kHex[c & 15]);
                    } else {
                        out.push_back(static_cast<char>(c));
                    }
            }
            continue;
        }
        std::size_t length = 0;
        if (!ValidUtf8At(s, pos, length)) {
            out += "\\ufffd";
            ++pos;
            continue;
        }
        std::size_t at = pos;
        char32_t cp = DecodeUtf8(s, at);
        if (cp == 0x2028 || cp == 0x2029) {
            out += cp == 0x2028 ? "\\u2028" : "\\u2029";
        } else {
            out.append(s.substr(pos, length));
        }
        pos += length;
    }
    out.push_back('"');
}

Status append(std::string& out, const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::null:
        case T::discarded:
            out += "null";
            return {};
        case T::boolean:
            out += value.get<bool>() ? "true" : "false";
            return {};
        case T::number_integer:
        case T::number_unsigned:
        case T::number_float: {
            double d = value.get<double>();
            if (!std::isfinite(d))
                return Fail("json: unsupported value: " + value.dump());
            out += FormatJSONNumber(d);
            return {};
        }
        case T::string:
            appendString(out, value.get_ref<const std::string&>());
            return {};
        case T::binary:
            return Fail("json: unsupported binary value");
        case T::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : value) {
                if (!first)
                    out.push_back(',');
                first = false;
                if (auto st = append(out, item); !st)
                    return st;
            }
            out.push_back(']');
            return {};
        }
        case T::object: {
            out.push_back('{');
            bool first = true;
            // nlohmann keeps object members in a std::map: already in byte order.
            for (const auto& [key, item] : value.items()) {
                if (!first)
                    out.push_back(',');
                first = false;
                appendString(out, key);
                out.push_back(':');
                if (auto st = append(out, item); !st)
                    return st;
            }
            out.push_back('}');
            return {};
        }
    }
    return {};
}

}  // namespace

std::string FormatJSONNumber(double value) {
    // The shortest digits that round-trip, then laid out like a decimal literal; large values
    // end in zeros rather than in the binary value's exact tail digits.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc())
        return "0";
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    std::string sign;
    if (sci.front() == '-') {
        sign = "-";
        sci.remove_prefix(1);
    }
    auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.')
            digits.push_back(c);
    }
    int exponent = std::stoi(std::string(sci.substr(e + 1)));
    double magnitude = std::fabs(value);
    if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exponent));
        return out;
    }
    if (exponent < 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits)
        return sign + digits + std::string(integerDigits - digits.size(), '0');
    return sign + digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
}

Result<std::string> EncodeJSON(const nlohmann::json& value) {
    std::string out;
    if (auto st = append(out, value); !st)
        return Fail(st.error());
    return out;
}

}  // namespace shelvora::core
