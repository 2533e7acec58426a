/*
 * Turns members of JSON records into links, file names and person labels, reading absent or
 * mistyped members as empty text so that callers need no checks of their own.
 */
#include "cmd/record_fields.hpp"

#include "cmd/record_text.hpp"
#include "core/text.hpp"
#include "output/value.hpp"

namespace shelvora::cmd {

std::string publicationWebURL(const output::ViewOpts& opts, const nlohmann::json& value) {
    if (opts.WebBase.empty())
        return "";
    // Both {"id": 42} and a bare 42 lead to "/publications/42". The slash is added here, so
    // WebBase should not end in one.
    std::string id = idString(value.is_object() ? member(value, "id") : value);
    if (id.empty())
        return "";
    return opts.WebBase + "/publications/" + id;
}

std::function<output::LinkSpec(const nlohmann::json&, const output::ViewOpts&)> publicationRefLink(
    std::string key) {
    return [key = std::move(key)](const nlohmann::json& record, const output::ViewOpts& opts) {
        nlohmann::json ref = member(record, key.c_str());
        std::string label = output::TitleWithID(ref);
        return output::LinkSpec{label, label, publicationWebURL(opts, ref)};
    };
}

output::LinkSpec urlLink(const nlohmann::json& object, const char* urlKey, std::string label) {
    std::string url = stringMember(object, urlKey);
    return output::LinkSpec{std::move(label), url, url};
}

std::string filenameOr(const nlohmann::json& object, const std::string& fallback) {
    std::string filename = stringMember(object, "filename");
    return filename.empty() ? fallback : filename;
}

std::string userLabel(const nlohmann::json& value) {
    if (!value.is_object())
        return "";
    if (auto name = stringMember(value, "name"); !name.empty())
        return name;
    // Trimming removes the joining space when a part is missing: "" and "Roe" give "Roe", and two
    // missing parts give "", which falls through to the email.
    std::string full = std::string(core::TrimSpace(stringMember(value, "first_name") + " " +
                                                   stringMember(value, "last_name")));
    if (!full.empty())
        return full;
    return stringMember(value, "email");
}

}  // namespace shelvora::cmd
