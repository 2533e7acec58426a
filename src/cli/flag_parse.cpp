/*
 * Reads flags in the usual Unix style and stores their values directly in the Flag objects of the
 * scope. ParseFlags does the real pass, while TakesNextArg only predicts whether a flag would use
 * up the next argument, so that command lookup and completion can skip values before anything is
 * parsed. The two must agree on which forms carry their own value; otherwise a value could be
 * taken for a command word.
 */
#include "cli/flag_parse.hpp"

#include "core/text.hpp"

namespace shelvora::cli {
namespace {

// A single byte in single quotes, escaped the way double-quoted texts are (a byte above 0x7f
// stands for the Latin-1 character of that value).
std::string quoteByte(char byte) {
    std::string utf8;
    core::AppendUtf8(utf8, static_cast<unsigned char>(byte));
    // The text between the double quotes is reused, so the two quote characters have to swap
    // roles: a double quote loses its backslash and a single quote gains one.
    std::string quoted = core::Quote(utf8);
    std::string inner = quoted.substr(1, quoted.size() - 2);
    if (inner == "\\\"")
        inner = "\"";
    else if (inner == "'")
        inner = "\\'";
    return "'" + inner + "'";
}

// Good for one run, which moves the result out. It keeps references, so the arguments and the
// scope must outlive it. `next_` is the first unread argument, and a flag that takes its value
// from there moves it on. Flags set before an error stay set.
class Parser {
  public:
    Parser(const std::vector<std::string>& args, const FlagScope& scope)
        : args_(args), scope_(scope) {}

    core::Result<ParsedArgs> run() {
        while (next_ < args_.size()) {
            const std::string& arg = args_[next_++];
            if (arg.size() < 2 || arg[0] != '-') {
                parsed_.positionals.push_back(arg);
                continue;
            }
            if (arg == "--") {
                parsed_.terminated = true;
                parsed_.positionals.insert(parsed_.positionals.end(),
                                           args_.begin() + static_cast<std::ptrdiff_t>(next_),
                                           args_.end());
                break;
            }
            core::Status status = arg[1] == '-' ? parseLong(arg) : parseShortGroup(arg);
            if (!status)
                return core::Fail(status.error());
        }
        return std::move(parsed_);
    }

  private:
    core::Status parseLong(const std::string& arg) {
        std::string_view body = std::string_view(arg).substr(2);
        if (body.empty() || body[0] == '-' || body[0] == '=')
            return core::Fail("bad flag syntax: " + arg);
        // Only the first "=" splits: "--set=a=b" gives the name "set" and the value "a=b".
        std::size_t eq = body.find('=');
        std::string_view name = body.substr(0, eq);
        Flag* flag = scope_.byName(name);
        if (flag == nullptr)
            return core::Fail("unknown flag: --" + std::string(name));
        if (eq != std::string_view::npos)
            return assign(*flag, body.substr(eq + 1));
        // A flag that takes no value leaves the next argument alone, so "--verbose false" turns it
        // on and makes "false" a positional; turning it off needs "--verbose=false".
        if (!flag->takesValue())
            return assign(*flag, "true");
        // The next argument is taken whatever it looks like, even if it starts with "-".
        if (next_ < args_.size())
            return assign(*flag, args_[next_++]);
        return core::Fail("flag needs an argument: " + arg);
    }

    // With a bool `v` and a value flag `o`, "-vofile" sets `v` and gives `o` the value "file",
    // while "-vo" takes the next argument. The "=" test comes before takesValue() so that
    // "-v=false" works. Errors quote only the unread part of the group: an unknown `x` in "-vx" is
    // reported as in "-x".
    core::Status parseShortGroup(const std::string& arg) {
        std::string_view rest = std::string_view(arg).substr(1);
        while (!rest.empty()) {
            const char c = rest[0];
            Flag* flag = scope_.byShorthand(c);
            if (flag == nullptr) {
                return core::Fail("unknown shorthand flag: " + quoteByte(c) + " in -" +
                                  std::string(rest));
            }
            if (rest.size() >= 2 && rest[1] == '=')
                return assign(*flag, rest.substr(2));
            if (!flag->takesValue()) {
                if (auto status = assign(*flag, "true"); !status)
                    return status;
                rest.remove_prefix(1);
                continue;
            }
            if (rest.size() > 1)
                return assign(*flag, rest.substr(1));
            if (next_ < args_.size())
                return assign(*flag, args_[next_++]);
            return core::Fail("flag needs an argument: " + quoteByte(c) + " in -" +
                              std::string(rest));
        }
        return {};
    }

    static core::Status assign(Flag& flag, std::string_view value) {
        if (auto status = flag.set(value); !status) {
            return core::Fail("invalid argument " + core::Quote(value) + " for " +
                              core::Quote(FlagDisplayName(flag)) +
                              " flag: " + status.error().text());
        }
        return {};
    }

    const std::vector<std::string>& args_;
    const FlagScope& scope_;
    std::size_t next_ = 0;
    ParsedArgs parsed_;
};

}  // namespace

core::Result<ParsedArgs> ParseFlags(const std::vector<std::string>& args, const FlagScope& scope) {
    return Parser(args, scope).run();
}

bool TakesNextArg(std::string_view arg, const FlagScope& scope) {
    if (arg.size() < 2 || arg[0] != '-' || arg == "--")
        return false;
    if (arg[1] == '-') {
        if (arg.find('=') != std::string_view::npos)
            return false;
        const Flag* flag = scope.byName(arg.substr(2));
        return flag == nullptr || flag->takesValue();
    }
    // Follows parseShortGroup without setting anything. With a bool `v` and a value flag `o`,
    // "-vo" reaches `o` at the end and gives true; in "-vofile" the value is attached, so the
    // answer is false.
    for (std::size_t i = 1; i < arg.size(); ++i) {
        const Flag* flag = scope.byShorthand(arg[i]);
        if (flag != nullptr && !flag->takesValue()) {
            if (i + 1 < arg.size() && arg[i + 1] == '=')
                return false;
            continue;
        }
        // A value flag (or an unknown letter) takes the rest of the group, or the next argument.
        return i + 1 == arg.size();
    }
    return false;
}

std::string FlagDisplayName(const Flag& flag) {
    if (flag.shorthand() != '\0')
        return std::string("-") + flag.shorthand() + ", --" + flag.name();
    return "--" + flag.name();
}

}  // namespace shelvora::cli
