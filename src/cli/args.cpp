/*
 * Builds the validators a command uses for its positional arguments. Each factory returns a
 * function that captures its limits by value, so it can be kept in the command long after the
 * factory returned. Calling it gives an empty status when the count fits, and otherwise an error
 * with the text to show.
 */
#include "cli/args.hpp"

#include <fmt/format.h>

#include "cli/command.hpp"
#include "core/text.hpp"

namespace shelvora::cli {

PositionalArgs NoArgs() {
    return [](Command& cmd, const Args& args) -> core::Status {
        if (args.empty())
            return {};
        // Only the first argument is named, as the word that was taken for a sub-command.
        return core::Fail("unknown command " + core::Quote(args[0]) + " for " +
                          core::Quote(cmd.commandPath()));
    };
}

PositionalArgs ExactArgs(int n) {
    return [n](Command&, const Args& args) -> core::Status {
        // std::ssize is signed, so the count compares with the int limit without a sign
        // conversion.
        if (std::ssize(args) == n)
            return {};
        return core::Fail(fmt::format("accepts {} arg(s), received {}", n, args.size()));
    };
}

PositionalArgs RangeArgs(int lo, int hi) {
    return [lo, hi](Command&, const Args& args) -> core::Status {
        // Both limits are inclusive: RangeArgs(1, 2) accepts one or two arguments and rejects none
        // or three.
        if (std::ssize(args) >= lo && std::ssize(args) <= hi)
            return {};
        return core::Fail(
            fmt::format("accepts between {} and {} arg(s), received {}", lo, hi, args.size()));
    };
}

PositionalArgs MinimumNArgs(int n) {
    return [n](Command&, const Args& args) -> core::Status {
        if (std::ssize(args) >= n)
            return {};
        return core::Fail(
            fmt::format("requires at least {} arg(s), only received {}", n, args.size()));
    };
}

PositionalArgs MaximumNArgs(int n) {
    return [n](Command&, const Args& args) -> core::Status {
        if (std::ssize(args) <= n)
            return {};
        return core::Fail(fmt::format("accepts at most {} arg(s), received {}", n, args.size()));
    };
}

PositionalArgs ArbitraryArgs() {
    return [](Command&, const Args&) -> core::Status { return {}; };
}

}  // namespace shelvora::cli
