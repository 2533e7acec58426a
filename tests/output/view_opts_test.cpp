/*
 * Checks how width, colour and hyperlinks are settled. ResolveViewOpts gets everything as
 * arguments, so a table can cover it; viewOptsFor takes the terminal flags for the stream it is
 * given and reads the rest from the environment.
 */
#include "output/view_opts.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace shelvora::output {
namespace {

TEST(ResolveViewOpts, DerivesWidthAndColorFromTheTerminal) {
    struct Case {
        bool terminal;
        int termWidth;
        std::string columns;
        bool noColor;
        int wantWidth;
        bool wantColor;
    };
    // A terminal's own width comes first, then columns, then 80, and the result is raised to at
    // least 20. Zero, negative, overflowing and non-numeric columns count as unset, while blanks
    // and a plus sign are accepted. A width of 200 without a terminal is ignored.
    const Case cases[] = {
        {false, 0, "abc", false, 80, false}, {false, 0, " 132 \t", false, 132, false},
        {false, 0, "", false, 80, false},    {false, 0, "-5", false, 80, false},
        {false, 0, "0", false, 80, false},   {false, 0, "12", false, 20, false},
        {false, 0, "+90", false, 90, false}, {false, 0, "99999999999999999999", false, 80, false},
        {false, 200, "", false, 80, false},  {true, 15, "132", false, 20, true},
        {true, 120, "60", false, 120, true}, {true, 0, "60", false, 60, true},
        {true, 100, "", true, 100, false},
    };
    for (const auto& c : cases) {
        ViewOpts got = ResolveViewOpts(c.terminal, c.termWidth, c.columns, c.noColor, true);
        EXPECT_EQ(got.Width, c.wantWidth) << c.columns << " " << c.termWidth;
        EXPECT_EQ(got.Color, c.wantColor) << c.columns << " " << c.termWidth;
        // The last argument decides alone, even in rows without a terminal.
        EXPECT_TRUE(got.Hyperlinks);
        EXPECT_EQ(got.WebBase, "");
    }
    EXPECT_FALSE(ResolveViewOpts(true, 80, "", false, false).Hyperlinks);
}

TEST(ViewOptsFor, ReadsTheStreamAndTheEnvironment) {
    std::ostringstream out, err, other;
    core::IOStreams io;
    io.out = &out;
    io.err = &err;
    io.stdoutIsTerminal = true;
    io.stderrIsTerminal = false;
    io.terminalWidth = 100;

    core::MapEnv env;
    ViewOpts toTerminal = viewOptsFor(io, out, env);
    EXPECT_EQ(toTerminal.Width, 100);
    EXPECT_TRUE(toTerminal.Color);
    EXPECT_TRUE(toTerminal.Hyperlinks);

    ViewOpts toPipe = viewOptsFor(io, err, env);
    EXPECT_EQ(toPipe.Width, 80);
    EXPECT_FALSE(toPipe.Color);
    EXPECT_FALSE(toPipe.Hyperlinks);
    // A stream that is neither out nor err counts as not being a terminal.
    EXPECT_FALSE(viewOptsFor(io, other, env).Color);

    // Being set is enough: the empty value still turns colour off.
    env.set("NO_COLOR", "");
    env.set("NO_HYPERLINKS", "1");
    env.set("COLUMNS", "70");
    ViewOpts muted = viewOptsFor(io, out, env);
    EXPECT_FALSE(muted.Color);
    EXPECT_FALSE(muted.Hyperlinks);
    EXPECT_EQ(muted.Width, 100) << "the terminal's width wins over COLUMNS";
    EXPECT_EQ(viewOptsFor(io, err, env).Width, 70);

    // NO_HYPERLINKS is still set here, so forcing wins over it too, again with an empty value.
    env.set("FORCE_HYPERLINKS", "");
    EXPECT_TRUE(viewOptsFor(io, err, env).Hyperlinks) << "forced even when piped";
}

}  // namespace
}  // namespace shelvora::output
