/*
 * Keeps header fields as a flat list searched from the front with ASCII case folding, so repeated
 * names and their order survive and each lookup costs one pass.
 */
#include "http/headers.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace shelvora::http {

std::string CanonicalHeaderKey(std::string_view name) {
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!upper && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        // Only "-" starts a new word; a digit ends the word start like a letter does, so
        // "x-2fa-TOKEN" becomes "X-2fa-Token".
        upper = c == '-';
    }
    return out;
}

std::string Headers::get(std::string_view name) const {
    for (const auto& [k, v] : fields_) {
        if (core::EqualFoldAscii(k, name))
            return v;
    }
    return {};
}

std::vector<std::string> Headers::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : fields_) {
        if (core::EqualFoldAscii(k, name))
            out.push_back(v);
    }
    return out;
}

bool Headers::has(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(),
                       [&](const auto& f) { return core::EqualFoldAscii(f.first, name); });
}

void Headers::set(std::string_view name, std::string value) {
    // Removing first drops every spelling and repeat of the name; the new value then lands at the
    // end of the list, not at the old field's position.
    remove(name);
    add(name, std::move(value));
}

void Headers::add(std::string_view name, std::string value) {
    fields_.emplace_back(CanonicalHeaderKey(name), std::move(value));
}

void Headers::remove(std::string_view name) {
    std::erase_if(fields_, [&](const auto& f) { return core::EqualFoldAscii(f.first, name); });
}

}  // namespace shelvora::http
