/*
 * Joins already serialised JSON pieces into one text, without parsing or checking them.
 */
#include "tenantsim/json_text.hpp"

#include "tenantsim/common.hpp"

namespace shelvora::tenantsim {

std::string JsonObjectText::str() const {
    std::size_t size = 2;
    // The 4 covers two quotes, a colon and a comma; escaped keys may need more, and the string
    // then grows.
    for (const auto& [key, value] : members_)
        size += key.size() + value.size() + 4;
    std::string text;
    text.reserve(size);
    text.push_back('{');
    for (const auto& [key, value] : members_) {
        if (text.size() > 1)
            text.push_back(',');
        // Only the key is quoted and escaped here; the value goes in verbatim.
        text += Json(key).dump();
        text.push_back(':');
        text += value;
    }
    text.push_back('}');
    return text;
}

void JsonArrayText::add(const std::string& element) {
    // The text starts as "[", so a longer one already has an element.
    if (text_.size() > 1)
        text_.push_back(',');
    text_ += element;
}

}  // namespace shelvora::tenantsim
