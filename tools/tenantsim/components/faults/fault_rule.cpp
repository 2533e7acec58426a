/*
 * Turns fault rules from text or JSON into checked FaultRule values, and back into JSON for
 * listing. ParseFaultSpec and FaultRuleFromJson each reduce their input to a method, a path and
 * key-value settings, which BuildRule applies one at a time through Apply. Checks on a single
 * value happen in Apply; checks on combinations wait until all settings have been read. GlobMatch
 * is the wildcard comparison for patterns and needs none of the rest.
 */
#include "components/faults/fault_rule.hpp"

#include <charconv>
#include <utility>
#include <vector>

namespace shelvora::tenantsim {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Ten minutes. The delay holds a server thread for its whole length, so it has to be bounded.
constexpr std::int64_t kMaxLatencyMs = 600'000;
// 67,108,864 bytes, the most that either truncate or length may ask for. A truncated answer's body
// is built in memory at its full length.
constexpr std::size_t kMaxBodyBytes = 64 << 20;

// Both bounds are inclusive and the whole text must be the number, so "5s", "+5" and an empty
// value are refused. Values too large for int64_t fail through ec.
core::Result<std::int64_t> Integer(const std::string& key, const std::string& text,
                                   std::int64_t min, std::int64_t max) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return core::Fail(key + " must be a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", got \"" + text + "\"");
    return value;
}

core::Result<double> Probability(const std::string& text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Written as !(value > 0.0) because from_chars also accepts "nan", for which value <= 0.0
    // would be false and let it through.
    if (ec != std::errc() || end != text.data() + text.size() || !(value > 0.0) || value > 1.0)
        return core::Fail("probability must be a number above 0 and at most 1, got \"" + text +
                          "\"");
    return value;
}

// Applies one setting. A repeated key replaces the earlier value, except param, which adds another
// condition. On failure the rule may be half filled, so the caller must discard it.
core::Status Apply(FaultRule& rule, const std::string& key, const std::string& value,
                   bool& answers) {
    if (key == "status") {
        auto status = Integer(key, value, 100, 599);
        if (!status)
            return core::Fail(status.error());
        rule.status = static_cast<int>(*status);
        // Records that a status was given explicitly. BuildRule needs this later to tell a status
        // answer from the other kinds of rule.
        answers = true;
    } else if (key == "retry-after") {
        rule.retryAfter = value;
    } else if (key == "code") {
        rule.code = value;
    } else if (key == "message") {
        rule.message = value;
    } else if (key == "latency") {
        auto ms = Integer(key, value, 0, kMaxLatencyMs);
        if (!ms)
            return core::Fail(ms.error());
        rule.latency = std::chrono::milliseconds(*ms);
    } else if (key == "reset") {
        // Both input forms deliver a bare switch as the text "true", so anything else means a
        // value was written after it.
        if (value != "true")
            return core::Fail("reset takes no value");
        // Reset and truncate both write action, so each refuses to replace the other. Either may
        // come first, hence the matching check in the truncate branch.
        if (rule.action == FaultRule::Action::Truncate)
            return core::Fail("reset cannot be combined with truncate");
        rule.action = FaultRule::Action::Reset;
    } else if (key == "truncate") {
        auto bytes = Integer(key, value, 0, kMaxBodyBytes);
        if (!bytes)
            return core::Fail(bytes.error());
        if (rule.action == FaultRule::Action::Reset)
            return core::Fail("truncate cannot be combined with reset");
        rule.truncateAt = static_cast<std::size_t>(*bytes);
        rule.action = FaultRule::Action::Truncate;
    } else if (key == "length") {
        auto bytes = Integer(key, value, 1, kMaxBodyBytes);
        if (!bytes)
            return core::Fail(bytes.error());
        rule.length = static_cast<std::size_t>(*bytes);
    } else if (key == "times") {
        auto times = Integer(key, value, 1, INT64_MAX);
        if (!times)
            return core::Fail(times.error());
        // The only place that sets remaining; a rule without times stays unlimited. The lower
        // bound of 1 prevents a rule that could never fire.
        rule.remaining = static_cast<std::uint64_t>(*times);
    } else if (key == "probability") {
        auto p = Probability(value);
        if (!p)
            return core::Fail(p.error());
        rule.probability = *p;
    } else if (key == "param") {
        // Only the first '=' separates, so "q=a=b" means parameter q with the pattern "a=b". The
        // name must not be empty, but the pattern may be, and then it matches only an empty value.
        const std::size_t eq = value.find('=');
        if (eq == 0 || eq == std::string::npos)
            return core::Fail("param must be NAME=PATTERN, got \"" + value + "\"");
        rule.params.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (key == "seed") {
        auto seed = Integer(key, value, 0, INT64_MAX);
        if (!seed)
            return core::Fail(seed.error());
        rule.seed = static_cast<std::uint64_t>(*seed);
    } else {
        return core::Fail("unknown setting \"" + key + "\"");
    }
    return {};
}

// One validation for both forms, so a rule means the same wherever it was written.
core::Result<FaultRule> BuildRule(std::string method, std::string path, const Settings& settings) {
    // The rule is filled step by step and returned only after the combined checks pass, so a
    // caller gets either a consistent rule or an error.
    FaultRule rule;
    if (method.empty() || path.empty())
        return core::Fail("a rule needs a method (or *) and a path pattern");
    if (!path.starts_with('/') && path != "*")
        return core::Fail("the path pattern must start with / (or be *)");
    rule.method = std::move(method);
    rule.path = std::move(path);
    bool answers = false;
    for (const auto& [key, value] : settings) {
        if (auto applied = Apply(rule, key, value, answers); !applied)
            return core::Fail(core::Wrap("fault rule", applied.error()));
    }
    // These checks run after the loop so that the order of the settings does not matter: "reset
    // status=503" and "status=503 reset" fail alike.
    const bool resets = rule.action == FaultRule::Action::Reset;
    const bool truncates = rule.action == FaultRule::Action::Truncate;
    if (resets && answers)
        return core::Fail("fault rule: reset cannot be combined with status");
    if (!answers && (!rule.retryAfter.empty() || !rule.code.empty() || !rule.message.empty()))
        return core::Fail("fault rule: retry-after, code and message need a status");
    if (rule.length != 0 && !truncates)
        return core::Fail("fault rule: length needs truncate");
    if (truncates) {
        if (rule.status == 0)
            rule.status = 200;
        // Without a length the body is declared twice as long as what is sent, and at least 64
        // bytes: truncate=10 gives 64 and truncate=100 gives 200.
        if (rule.length == 0)
            rule.length = std::max<std::size_t>(rule.truncateAt * 2, 64);
        // With equal values, such as 64 and 64, the whole body would arrive and nothing would be
        // cut short.
        if (rule.truncateAt >= rule.length)
            return core::Fail("fault rule: truncate must be smaller than length");
    } else if (answers) {
        // Set only now because the action depends on the whole set: with truncate, a status merely
        // changes the status line of the cut answer. A rule with latency alone keeps the action it
        // started with.
        rule.action = FaultRule::Action::Answer;
    } else if (!resets && rule.latency.count() == 0) {
        return core::Fail("fault rule: give status, reset, truncate or latency");
    }
    return rule;
}

// Splits at spaces outside double quotes; quotes are removed and \" \\ unescaped inside them.
core::Result<std::vector<std::string>> Tokens(std::string_view spec) {
    std::vector<std::string> tokens;
    std::string current;
    // Kept apart from current so that a pair of quotes with nothing inside still counts as a
    // token, although no character was collected.
    bool inToken = false;
    bool quoted = false;
    for (std::size_t i = 0; i < spec.size(); ++i) {
        const char c = spec[i];
        if (quoted) {
            // Only an escaped quote or backslash loses its backslash; before any other character
            // the backslash is kept as text.
            if (c == '\\' && i + 1 < spec.size() && (spec[i + 1] == '"' || spec[i + 1] == '\\'))
                current.push_back(spec[++i]);
            else if (c == '"')
                quoted = false;
            else
                current.push_back(c);
        } else if (c == '"') {
            // A quote may open in the middle of a token, so message="a b" becomes the single token
            // message=a b.
            quoted = inToken = true;
        } else if (c == ' ' || c == '\t') {
            if (inToken)
                tokens.push_back(std::exchange(current, {}));
            inToken = false;
        } else {
            current.push_back(c);
            inToken = true;
        }
    }
    if (quoted)
        return core::Fail("fault rule: unterminated quote");
    // The last token has no space after it to end it, so it is added here.
    if (inToken)
        tokens.push_back(current);
    return tokens;
}

}  // namespace

core::Result<FaultRule> ParseFaultSpec(std::string_view spec) {
    auto tokens = Tokens(spec);
    if (!tokens)
        return core::Fail(tokens.error());
    if (tokens->size() < 2)
        return core::Fail("fault rule: expected METHOD PATH key=value...");
    Settings settings;
    for (std::size_t i = 2; i < tokens->size(); ++i) {
        const std::string& token = (*tokens)[i];
        const std::size_t eq = token.find('=');
        // A bare word counts as switched on, which is how "reset" works. For a key that needs a
        // number, "true" is then refused by Integer.
        if (eq == std::string::npos)
            settings.emplace_back(token, "true");
        else
            settings.emplace_back(token.substr(0, eq), token.substr(eq + 1));
    }
    return BuildRule((*tokens)[0], (*tokens)[1], settings);
}

core::Result<FaultRule> FaultRuleFromJson(const nlohmann::json& body) {
    if (!body.is_object())
        return core::Fail("fault rule: expected a JSON object");
    // A spec replaces all other members. Refusing extra ones avoids having to decide which of two
    // conflicting values counts.
    if (body.contains("spec")) {
        if (body.size() != 1 || !body["spec"].is_string())
            return core::Fail("fault rule: spec must be a string and stand alone");
        return ParseFaultSpec(body["spec"].get<std::string>());
    }
    // A missing method means any method. A missing path stays empty and is refused by BuildRule.
    std::string method = "*";
    std::string path;
    Settings settings;
    // An object holds one value per key and arrays are refused, so a rule with several param
    // conditions has to use the spec form.
    for (const auto& [key, value] : body.items()) {
        if (key == "method" || key == "path") {
            if (!value.is_string())
                return core::Fail("fault rule: " + key + " must be a string");
            (key == "method" ? method : path) = value.get<std::string>();
        } else if (value.is_string()) {
            settings.emplace_back(key, value.get<std::string>());
        } else if (value.is_number() || value.is_boolean()) {
            // False means the same as leaving the key out, while true becomes "true" just like a
            // bare word in a spec.
            if (value.is_boolean() && !value.get<bool>())
                continue;
            // Numbers go back to text to pass through the same checks as a spec: 503 becomes
            // "503", while 2.0 becomes "2.0" and fails where a whole number is needed.
            settings.emplace_back(key, value.dump());
        } else {
            return core::Fail("fault rule: " + key + " must be a string, number or boolean");
        }
    }
    return BuildRule(std::move(method), std::move(path), settings);
}

nlohmann::json FaultRuleToJson(const FaultRule& rule) {
    // Indexed by the numeric value of the action, so the order here must follow the Action enum; a
    // new action needs its name in the same position.
    static constexpr const char* kActions[] = {"delay", "answer", "reset", "truncate"};
    nlohmann::json out = {{"id", rule.id},     {"method", rule.method},
                          {"path", rule.path}, {"action", kActions[static_cast<int>(rule.action)]},
                          {"hits", rule.hits}, {"probability", rule.probability},
                          {"seed", rule.seed}};
    // The first assignment creates the params object, so a rule without conditions has no such
    // member.
    for (const auto& [name, pattern] : rule.params)
        out["params"][name] = pattern;
    if (rule.latency.count() > 0)
        out["latency"] = rule.latency.count();
    if (rule.status != 0)
        out["status"] = rule.status;
    if (!rule.retryAfter.empty())
        out["retry-after"] = rule.retryAfter;
    if (!rule.code.empty())
        out["code"] = rule.code;
    if (!rule.message.empty())
        out["message"] = rule.message;
    if (rule.action == FaultRule::Action::Truncate) {
        out["truncate"] = rule.truncateAt;
        out["length"] = rule.length;
    }
    // Written for every rule: null stands for no limit and 0 for a rule that is used up but still
    // listed.
    out["remaining"] = rule.remaining ? nlohmann::json(*rule.remaining) : nlohmann::json();
    return out;
}

// The whole text must match, not just a part. '?' takes one byte and '*' takes any run of bytes,
// including none and including slashes.
bool GlobMatch(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one backtrack point per '*': linear in practice, never
    // exponential.
    std::size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the latest star takes one more byte and the pattern resumes right
            // after it. Earlier stars need no second try, as the latest can absorb whatever they
            // could have taken.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars may remain, each matching nothing: "/a*" accepts "/a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace shelvora::tenantsim
