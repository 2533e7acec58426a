#pragma once

#include <string>
#include <string_view>

#include "http/url.hpp"

namespace shelvora::testsupport {

// "a+b%2Fc" → "a b/c": a form-encoded key or value read back.
inline std::string FormUnescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A form body or a URL's query as keys with their values, for checking what a client sent.
inline http::Query FormValues(std::string_view encoded) {
    http::Query values;
    while (!encoded.empty()) {
        auto amp = encoded.find('&');
        auto piece = encoded.substr(0, amp);
        auto eq = piece.find('=');
        values[FormUnescape(piece.substr(0, eq))].push_back(
            eq == std::string_view::npos ? "" : FormUnescape(piece.substr(eq + 1)));
        encoded = amp == std::string_view::npos ? std::string_view() : encoded.substr(amp + 1);
    }
    return values;
}

// The single value of `key`, or "" when it is absent.
inline std::string FormValue(const http::Query& values, const std::string& key) {
    auto it = values.find(key);
    return it == values.end() || it->second.empty() ? "" : it->second.front();
}

}  // namespace shelvora::testsupport
