/*
 * Prepares a flag for help output as a pair: the name to show for its value, and its usage text
 * with the default appended.
 */
#include "cli/flag_text.hpp"

#include "core/text.hpp"

namespace shelvora::cli {
namespace {

std::string typeName(FlagType type) {
    switch (type) {
        case FlagType::String:
            return "string";
        case FlagType::Bool:
            return "";
        case FlagType::Int:
            return "int";
        case FlagType::StringArray:
            return "stringArray";
    }
    return "";
}

}  // namespace

std::pair<std::string, std::string> flagValueAndUsage(const Flag& flag) {
    std::string name = typeName(flag.type());
    std::string usage = flag.usage();
    // A word in backquotes in the usage names the value: "write to `file`" gives "file" and "write
    // to file". Without a closing backquote the text stays as it is and the type's name is used.
    std::size_t open = usage.find('`');
    std::size_t close = open == std::string::npos ? open : usage.find('`', open + 1);
    if (close != std::string::npos) {
        name = usage.substr(open + 1, close - open - 1);
        usage = usage.substr(0, open) + name + usage.substr(close + 1);
    }
    if (!flag.defaultIsZero()) {
        usage += flag.type() == FlagType::String
                     ? " (default " + core::Quote(flag.defaultText()) + ")"
                     : " (default " + flag.defaultText() + ")";
    }
    return {name, usage};
}

}  // namespace shelvora::cli
