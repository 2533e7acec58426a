/*
 * Keeps typed flag values next to their defaults and pushes each change into a bound option
 * variable. Registration builds a flag, fills in its default and hands it to the set, which resets
 * it so the value starts out equal to the default; the bound overloads then attach a callback and
 * run it once. After that, a successful set() and every reset() end by running the callback, so
 * the variable follows the flag. Scopes hold plain pointers to flags that the sets own, so a set
 * must outlive the scopes that point into it.
 */
#include "cli/flags.hpp"

#include <algorithm>

#include "cli/value_parse.hpp"

namespace shelvora::cli {
namespace {

// One entry of a comma-separated list, quoted only when it would otherwise be ambiguous.
std::string csvField(const std::string& s) {
    // Blanks trigger quoting only at the front: "a b" stays bare, while a comma, a quote, a line
    // break or a leading space or tab puts the entry in quotes.
    bool needsQuotes = s.find_first_of(",\"\r\n") != std::string::npos ||
                       (!s.empty() && (s.front() == ' ' || s.front() == '\t'));
    if (!needsQuotes)
        return s;
    std::string out = "\"";
    for (char c : s) {
        // An inner quote is doubled, so say "hi" is written as "say ""hi""".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// The entries a and b,c give [a,"b,c"]: the quotes show that the second comma belongs to an entry.
// An empty list gives [].
std::string listText(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        out += csvField(items[i]);
    }
    out += ']';
    return out;
}

// Shared by valueText() and defaultText() so both are formatted alike. Only the argument that
// matches the type is read; the others are ignored.
std::string textOf(FlagType type, const std::string& s, bool b, std::int64_t i,
                   const std::vector<std::string>& a) {
    switch (type) {
        case FlagType::String:
            return s;
        case FlagType::Bool:
            return b ? "true" : "false";
        case FlagType::Int:
            return std::to_string(i);
        case FlagType::StringArray:
            return listText(a);
    }
    return {};
}

}  // namespace

Flag::Flag(std::string name, char shorthand, FlagType type, std::string usage)
    : name_(std::move(name)), shorthand_(shorthand), type_(type), usage_(std::move(usage)) {}

std::string Flag::valueText() const {
    return textOf(type_, string_, bool_, int_, array_);
}

std::string Flag::defaultText() const {
    return textOf(type_, defaultString_, defaultBool_, defaultInt_, defaultArray_);
}

// Tells callers whether the default is the empty value of its type: "", false, 0 or a list without
// entries.
bool Flag::defaultIsZero() const {
    switch (type_) {
        case FlagType::String:
            return defaultString_.empty();
        case FlagType::Bool:
            return !defaultBool_;
        case FlagType::Int:
            return defaultInt_ == 0;
        case FlagType::StringArray:
            return defaultArray_.empty();
    }
    return true;
}

// On a conversion error it returns before anything is stored: the old value, changed_ and the
// bound variable all stay as they were.
core::Status Flag::set(std::string_view text) {
    switch (type_) {
        case FlagType::String:
            string_ = text;
            break;
        case FlagType::Bool: {
            auto parsed = ParseBool(text);
            if (!parsed)
                return core::Fail(parsed.error());
            bool_ = *parsed;
            break;
        }
        case FlagType::Int: {
            auto parsed = ParseInt64(text);
            if (!parsed)
                return core::Fail(parsed.error());
            int_ = *parsed;
            break;
        }
        case FlagType::StringArray:
            // changed_ still describes the earlier occurrences here, so only the first one drops
            // the default. With the default [a], setting b and then c leaves [b,c].
            if (!changed_)
                array_.clear();
            array_.emplace_back(text);
            break;
    }
    // Must come before publish(), because a callback for a Given reads changed() to fill in its
    // given field.
    changed_ = true;
    publish();
    return {};
}

// Restores the fields of all four types whatever type_ is, then publishes, so a bound variable
// also returns to the default and a Given reports false.
void Flag::reset() {
    string_ = defaultString_;
    bool_ = defaultBool_;
    int_ = defaultInt_;
    array_ = defaultArray_;
    changed_ = false;
    publish();
}

// Takes ownership and returns a reference that stays valid while the set grows, since the vector
// holds pointers. Replacing a flag of the same name destroys the old one, so references to it must
// not be used afterwards.
Flag& FlagSet::add(std::unique_ptr<Flag> flag) {
    // Copies the default into the current value, so the typed add functions have to fill in the
    // default before they call add().
    flag->reset();
    auto same = std::find_if(flags_.begin(), flags_.end(),
                             [&](const auto& f) { return f->name() == flag->name(); });
    // The new definition takes the old one's place in the list, which keeps the definition order
    // of the other flags.
    if (same != flags_.end()) {
        *same = std::move(flag);
        return **same;
    }
    flags_.push_back(std::move(flag));
    return *flags_.back();
}

Flag& FlagSet::addString(std::string name, char shorthand, std::string defaultValue,
                         std::string usage) {
    auto flag =
        std::make_unique<Flag>(std::move(name), shorthand, FlagType::String, std::move(usage));
    flag->defaultString_ = std::move(defaultValue);
    return add(std::move(flag));
}

Flag& FlagSet::addBool(std::string name, char shorthand, bool defaultValue, std::string usage) {
    auto flag =
        std::make_unique<Flag>(std::move(name), shorthand, FlagType::Bool, std::move(usage));
    flag->defaultBool_ = defaultValue;
    return add(std::move(flag));
}

Flag& FlagSet::addInt(std::string name, char shorthand, std::int64_t defaultValue,
                      std::string usage) {
    auto flag = std::make_unique<Flag>(std::move(name), shorthand, FlagType::Int, std::move(usage));
    flag->defaultInt_ = defaultValue;
    return add(std::move(flag));
}

Flag& FlagSet::addStringArray(std::string name, char shorthand,
                              std::vector<std::string> defaultValue, std::string usage) {
    auto flag =
        std::make_unique<Flag>(std::move(name), shorthand, FlagType::StringArray, std::move(usage));
    flag->defaultArray_ = std::move(defaultValue);
    return add(std::move(flag));
}

// Attaches the callback to a flag that is already registered. The target it writes to must live as
// long as the flag can still be set or reset.
Flag& FlagSet::bind(Flag& flag, std::function<void(const Flag&)> publish) {
    flag.publish_ = std::move(publish);
    // The reset inside add() ran before there was a callback, so without this call the target
    // would not hold the default until the next set() or reset().
    flag.publish();
    return flag;
}

namespace {

// Writes a flag's value, and whether it was given, into a `Given` option.
template <class T, class Read>
std::function<void(const Flag&)> intoGiven(Given<T>* target, Read read) {
    // Captures the raw target pointer and a pointer to the getter, and reads the flag afresh on
    // each call.
    return [target, read](const Flag& flag) {
        target->value = (flag.*read)();
        target->given = flag.changed();
    };
}

// Like intoGiven, but for a plain variable, which cannot tell an explicit default from a flag that
// was not given.
template <class T, class Read>
std::function<void(const Flag&)> into(T* target, Read read) {
    return [target, read](const Flag& flag) { *target = (flag.*read)(); };
}

}  // namespace

// The inner call registers the flag and returns it for binding, so the target already holds the
// default when this returns. The other bound overloads work the same way.
Flag& FlagSet::addString(std::string* target, std::string name, char shorthand,
                         std::string defaultValue, std::string usage) {
    return bind(addString(std::move(name), shorthand, std::move(defaultValue), std::move(usage)),
                into(target, &Flag::stringValue));
}

Flag& FlagSet::addString(Given<std::string>* target, std::string name, char shorthand,
                         std::string defaultValue, std::string usage) {
    return bind(addString(std::move(name), shorthand, std::move(defaultValue), std::move(usage)),
                intoGiven(target, &Flag::stringValue));
}

Flag& FlagSet::addBool(bool* target, std::string name, char shorthand, bool defaultValue,
                       std::string usage) {
    return bind(addBool(std::move(name), shorthand, defaultValue, std::move(usage)),
                into(target, &Flag::boolValue));
}

Flag& FlagSet::addBool(Given<bool>* target, std::string name, char shorthand, bool defaultValue,
                       std::string usage) {
    return bind(addBool(std::move(name), shorthand, defaultValue, std::move(usage)),
                intoGiven(target, &Flag::boolValue));
}

Flag& FlagSet::addInt(std::int64_t* target, std::string name, char shorthand,
                      std::int64_t defaultValue, std::string usage) {
    return bind(addInt(std::move(name), shorthand, defaultValue, std::move(usage)),
                into(target, &Flag::intValue));
}

Flag& FlagSet::addInt(Given<std::int64_t>* target, std::string name, char shorthand,
                      std::int64_t defaultValue, std::string usage) {
    return bind(addInt(std::move(name), shorthand, defaultValue, std::move(usage)),
                intoGiven(target, &Flag::intValue));
}

Flag& FlagSet::addStringArray(std::vector<std::string>* target, std::string name, char shorthand,
                              std::vector<std::string> defaultValue, std::string usage) {
    return bind(
        addStringArray(std::move(name), shorthand, std::move(defaultValue), std::move(usage)),
        into(target, &Flag::arrayValue));
}

Flag* FlagSet::lookup(std::string_view name) {
    for (auto& flag : flags_) {
        if (flag->name() == name)
            return flag.get();
    }
    return nullptr;
}

// Casting const away lets both overloads share one search; the non-const one changes nothing, and
// the result is const again.
const Flag* FlagSet::lookup(std::string_view name) const {
    return const_cast<FlagSet*>(this)->lookup(name);
}

void FlagSet::reset() {
    for (auto& flag : flags_)
        flag->reset();
}

// The first flag added under a name wins and later ones are dropped, so callers must add the
// nearest definitions first.
void FlagScope::add(Flag* flag) {
    if (byName(flag->name()) == nullptr)
        flags_.push_back(flag);
}

Flag* FlagScope::byName(std::string_view name) const {
    for (Flag* flag : flags_) {
        if (flag->name() == name)
            return flag;
    }
    return nullptr;
}

// Shorthands are not checked for duplicates on add, so when two flags share one, the flag added
// earlier is found.
Flag* FlagScope::byShorthand(char shorthand) const {
    // Flags without a shorthand store '\0', so this lookup would otherwise return the first of
    // them.
    if (shorthand == '\0')
        return nullptr;
    for (Flag* flag : flags_) {
        if (flag->shorthand() == shorthand)
            return flag;
    }
    return nullptr;
}

}  // namespace shelvora::cli
