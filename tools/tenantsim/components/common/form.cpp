/*
 * Reads and writes URL-encoded form data and query strings, and compares media types. ParseForm
 * cuts the body into raw pairs and then decodes each half with FormDecode; in the other direction
 * AppendQuery joins pairs that UrlEncode has escaped. Malformed escapes are not an error in either
 * step.
 */
#include "components/common/form.hpp"

#include "core/text.hpp"

namespace shelvora::tenantsim {
namespace {

// Returns -1 for a character that is not a hex digit, which FormDecode uses to recognise a broken
// escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "a+b%2Bc" becomes "a b+c": a bare plus is a space and an encoded one is a literal plus. A broken
// escape such as "100%" is copied as it stands.
std::string FormDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

// Splits before decoding, so encoded '&' and '=' stay part of a name or value. "a=1&&b&c=x=y"
// gives a as "1", b as empty and c as "x=y": empty pairs are skipped and only the first '='
// separates. Repeats of one name keep their order.
FormFields ParseForm(std::string_view body) {
    FormFields fields;
    while (!body.empty()) {
        const std::size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        if (pair.empty())
            continue;
        const std::size_t eq = pair.find('=');
        const std::string_view name = pair.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        fields.emplace(FormDecode(name), FormDecode(value));
    }
    return fields;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: C3 A9 is written as
// "%C3%A9". A space becomes "%20".
std::string UrlEncode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 0x0f]);
        }
    }
    return out;
}

std::string AppendQuery(std::string base,
                        const std::vector<std::pair<std::string, std::string>>& fields) {
    // "/cb?x=1" with the field y=2 becomes "/cb?x=1&y=2"; without a query the first separator is
    // '?'. With no fields base is returned unchanged.
    char separator = base.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : fields) {
        base.push_back(separator);
        base += UrlEncode(name);
        base.push_back('=');
        base += UrlEncode(value);
        separator = '&';
    }
    return base;
}

bool HasMediaType(std::string_view contentType, std::string_view mediaType) {
    const std::string_view type = core::TrimSpace(contentType.substr(0, contentType.find(';')));
    return core::EqualFoldAscii(type, mediaType);
}

}  // namespace shelvora::tenantsim
