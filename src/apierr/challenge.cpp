/*
 * Parses WWW-Authenticate header values into an AuthChallenge. A comma separates both challenges
 * and the parameters within one, so splitChallenges first cuts at unquoted commas and then glues
 * parameters back onto their challenge; parseBearerChallenge picks a Bearer entry and cuts its
 * parameters apart again.
 */
#include "apierr/challenge.hpp"

#include "apierr/snippet.hpp"
#include "core/text.hpp"

namespace shelvora::apierr {

namespace {

// Splits at commas outside double quotes. A quote only toggles the state: challenge syntax as
// servers really send it has no escapes worth honouring here.
std::vector<std::string_view> splitOutsideQuotes(std::string_view value) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '"') {
            quoted = !quoted;
        } else if (value[i] == ',' && !quoted) {
            parts.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last comma is added even when empty, so the result has at least one
    // piece. The pieces are views into value and must not outlive it.
    parts.push_back(value.substr(start));
    return parts;
}

std::string_view stripQuotes(std::string_view v) {
    while (!v.empty() && v.front() == '"')
        v.remove_prefix(1);
    while (!v.empty() && v.back() == '"')
        v.remove_suffix(1);
    return v;
}

// Fills `challenge` from the parameter list of one Bearer challenge.
void readBearerParams(std::string_view params, AuthChallenge& challenge) {
    for (std::string_view part : splitOutsideQuotes(params)) {
        part = core::TrimSpace(part);
        // Splitting at the first '=' keeps later ones in the value: x="a=b" gives the name x and
        // the value a=b.
        std::size_t eq = part.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string name = core::ToLowerAscii(core::TrimSpace(part.substr(0, eq)));
        std::string value = bodySnippet(stripQuotes(core::TrimSpace(part.substr(eq + 1))));
        if (name == "error")
            challenge.Err = std::move(value);
        else if (name == "error_description")
            challenge.Description = std::move(value);
        else if (name == "resource_metadata")
            challenge.ResourceMetadata = std::move(value);
    }
}

}  // namespace

std::vector<std::string> splitChallenges(std::string_view value) {
    std::vector<std::string> challenges;
    for (std::string_view piece : splitOutsideQuotes(value)) {
        piece = core::TrimSpace(piece);
        if (piece.empty())
            continue;
        std::string_view firstWord = piece.substr(0, piece.find(' '));
        // For Bearer error="a", scope="b", Basic realm="c" the first words are Bearer, scope="b"
        // and Basic. The second contains '=', so it rejoins Bearer, giving two challenges.
        bool isParameter = firstWord.find('=') != std::string_view::npos;
        if (isParameter && !challenges.empty())
            challenges.back().append(", ").append(piece);
        else
            challenges.emplace_back(piece);
    }
    return challenges;
}

std::optional<AuthChallenge> parseBearerChallenge(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        for (const std::string& challenge : splitChallenges(value)) {
            std::string_view text = challenge;
            std::size_t space = text.find(' ');
            std::string_view scheme = text.substr(0, space);
            // A scheme with no space after it has no parameters to read; substr with npos then
            // yields the whole text as scheme.
            if (!core::EqualFoldAscii(scheme, "Bearer") || space == std::string_view::npos)
                continue;
            AuthChallenge parsed;
            readBearerParams(text.substr(space + 1), parsed);
            // A Bearer challenge with none of the three, such as one with just a realm, is passed
            // over so that a later one can still match.
            if (!parsed.Err.empty() || !parsed.Description.empty() ||
                !parsed.ResourceMetadata.empty())
                return parsed;
        }
    }
    return std::nullopt;
}

}  // namespace shelvora::apierr
