#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace shelvora::cli {

enum class FlagType { String, Bool, Int, StringArray };

// An option together with whether the user gave its flag on the command line (even with the
// default value, as in `--page 1`).
template <class T>
struct Given {
    T value{};
    bool given = false;
};

// One flag definition together with its value for the current run.
class Flag {
  public:
    Flag(std::string name, char shorthand, FlagType type, std::string usage);

    const std::string& name() const { return name_; }
    char shorthand() const { return shorthand_; }  // '\0' when the flag has none
    FlagType type() const { return type_; }
    const std::string& usage() const { return usage_; }
    bool required() const { return required_; }
    bool hidden() const { return hidden_; }
    // Whether the flag was given on the command line (even with an empty value).
    bool changed() const { return changed_; }
    // Bools take no separate value: `--yes` means true and `--yes false` leaves "false" as
    // a positional argument.
    bool takesValue() const { return type_ != FlagType::Bool; }

    const std::string& stringValue() const { return string_; }
    bool boolValue() const { return bool_; }
    std::int64_t intValue() const { return int_; }
    const std::vector<std::string>& arrayValue() const { return array_; }

    // Text forms as shown in help and handed to configuration loaders: "json", "true", "5",
    // "[a,b]".
    std::string valueText() const;
    std::string defaultText() const;
    bool defaultIsZero() const;

    // Parses and stores one occurrence; repeatable flags append (the first occurrence replaces
    // the default). The error is the bare conversion error; callers add which flag it was.
    core::Status set(std::string_view text);
    // Back to the default, as if never given.
    void reset();

    // For chaining at registration: `flags.addString(&opts.into, ...).markRequired()`.
    Flag& markRequired() {
        required_ = true;
        return *this;
    }
    Flag& markHidden() {
        hidden_ = true;
        return *this;
    }

  private:
    friend class FlagSet;
    // Copies the value into a bound option.
    void publish() const {
        if (publish_)
            publish_(*this);
    }

    std::string name_;
    char shorthand_;
    FlagType type_;
    std::string usage_;
    bool required_ = false;
    bool hidden_ = false;
    bool changed_ = false;

    std::string string_, defaultString_;
    bool bool_ = false, defaultBool_ = false;
    std::int64_t int_ = 0, defaultInt_ = 0;
    std::vector<std::string> array_, defaultArray_;
    std::function<void(const Flag&)> publish_;
};

// A read-only snapshot of one flag visible to a command.
struct FlagView {
    std::string name;
    FlagType type;
    std::string value;         // current value, the default when not given
    std::string defaultValue;  // the default's text
    bool changed = false;
};

// The flags one command defines, either its local ones or the persistent ones that its
// descendants inherit. Adding a name twice replaces the earlier definition.
class FlagSet {
  public:
    Flag& addString(std::string name, char shorthand, std::string defaultValue, std::string usage);
    Flag& addBool(std::string name, char shorthand, bool defaultValue, std::string usage);
    Flag& addInt(std::string name, char shorthand, std::int64_t defaultValue, std::string usage);
    // Repeatable: each occurrence is one entry; values are never split at commas.
    Flag& addStringArray(std::string name, char shorthand, std::vector<std::string> defaultValue,
                         std::string usage);

    // Bound flags: every parse and every reset writes the value into `target` (and, for a
    // `Given`, whether the flag was given), so a command reads its options from a struct and a
    // misspelt option is a compile error rather than a lookup that quietly finds nothing.
    Flag& addString(std::string* target, std::string name, char shorthand, std::string defaultValue,
                    std::string usage);
    Flag& addString(Given<std::string>* target, std::string name, char shorthand,
                    std::string defaultValue, std::string usage);
    Flag& addBool(bool* target, std::string name, char shorthand, bool defaultValue,
                  std::string usage);
    Flag& addBool(Given<bool>* target, std::string name, char shorthand, bool defaultValue,
                  std::string usage);
    Flag& addInt(std::int64_t* target, std::string name, char shorthand, std::int64_t defaultValue,
                 std::string usage);
    Flag& addInt(Given<std::int64_t>* target, std::string name, char shorthand,
                 std::int64_t defaultValue, std::string usage);
    Flag& addStringArray(std::vector<std::string>* target, std::string name, char shorthand,
                         std::vector<std::string> defaultValue, std::string usage);

    Flag* lookup(std::string_view name);
    const Flag* lookup(std::string_view name) const;
    // In definition order.
    const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }
    bool empty() const { return flags_.empty(); }
    void reset();

  private:
    Flag& add(std::unique_ptr<Flag> flag);
    static Flag& bind(Flag& flag, std::function<void(const Flag&)> publish);
    std::vector<std::unique_ptr<Flag>> flags_;
};

// The flags one command can see: its local flags, then its own persistent flags, then those
// of each ancestor. A nearer definition shadows a farther one of the same name.
class FlagScope {
  public:
    void add(Flag* flag);
    Flag* byName(std::string_view name) const;
    Flag* byShorthand(char shorthand) const;
    const std::vector<Flag*>& flags() const& { return flags_; }
    // A temporary scope hands its list over, so `for (auto* f : cmd.flagScope().flags())` is safe.
    std::vector<Flag*> flags() && { return std::move(flags_); }

  private:
    std::vector<Flag*> flags_;
};

}  // namespace shelvora::cli
