/*
 * Settles the width, colour and hyperlink options for output. viewOptsFor finds out which stream
 * is being written and reads the environment, then passes plain values to ResolveViewOpts, which
 * decides by them alone.
 */
#include "output/view_opts.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/text.hpp"

namespace shelvora::output {
namespace {

constexpr int defaultWidth = 80;
constexpr int minimumWidth = 20;

// A decimal integer with an optional sign, as the whole text.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    // std::from_chars accepts a minus sign but no plus sign.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

ViewOpts ResolveViewOpts(bool terminal, int terminalWidth, std::string_view columns, bool noColor,
                         bool hyperlinks) {
    // Zero means that no source has given a width yet; both branches below accept only positive
    // values.
    std::int64_t width = 0;
    if (terminal && terminalWidth > 0) {
        width = terminalWidth;
    } else if (auto parsed = parseInteger(core::TrimSpace(columns)); parsed && *parsed > 0) {
        width = *parsed;
    }
    if (width == 0)
        width = defaultWidth;
    ViewOpts opts;
    // Clamping happens in 64 bits, before narrowing, so a COLUMNS value of 5000000000 becomes the
    // largest int instead of overflowing.
    opts.Width = static_cast<int>(
        std::clamp<std::int64_t>(width, minimumWidth, std::numeric_limits<int>::max()));
    opts.Color = terminal && !noColor;
    opts.Hyperlinks = hyperlinks;
    return opts;
}

ViewOpts viewOptsFor(const core::IOStreams& io, const std::ostream& writer, const core::Env& env) {
    bool terminal = false;
    int width = 0;
    // Streams are compared by address. Standard error leaves `width` at 0, so its width comes from
    // COLUMNS or the default even on a terminal.
    if (&writer == io.out) {
        terminal = io.stdoutIsTerminal;
        width = io.terminalWidth;
    } else if (&writer == io.err) {
        terminal = io.stderrIsTerminal;
    }
    // FORCE_HYPERLINKS is tested first and therefore wins when both variables are set.
    const bool hyperlinks = env.has("FORCE_HYPERLINKS") || (terminal && !env.has("NO_HYPERLINKS"));
    return ResolveViewOpts(terminal, width, env.value("COLUMNS"), env.has("NO_COLOR"), hyperlinks);
}

}  // namespace shelvora::output
