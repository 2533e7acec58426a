#include <gmock/gmock.h>

#include <fmt/format.h>

#include <regex>

#include "e2e_catalogue/catalogue_fixture.hpp"

namespace shelvora::testing {
namespace {

// The escape sequences the views write on purpose: dim styling and hyperlinks.
std::string WithoutStyling(const std::string& text) {
    static const std::regex styling("\x1b\\[[0-9;]*m|\x1b\\]8;;[^\x1b]*\x1b\\\\");
    return std::regex_replace(text, styling, "");
}

// Control characters other than the line break, and the bidirectional controls, as code
// points in hexadecimal.
std::string RawControls(const std::string& text) {
    std::string found;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t cp = length == 1 ? lead : lead & (0x3f >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        bool control = (cp < 0x20 && cp != '\n') || cp == 0x7f || (cp >= 0x80 && cp < 0xa0);
        bool bidi = cp == 0x061c || cp == 0x200e || cp == 0x200f ||
                    (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
        if (control || bidi)
            found += fmt::format("U+{:04X} ", static_cast<std::uint32_t>(cp));
        i += length;
    }
    return found;
}

// Seeded publications 13 and 17 have a bell and a tab, and a right-to-left override, in their
// titles. On a terminal and through a pipe, none of them may come out raw.
TEST_F(CatalogueE2E, ControlAndBidiCharactersNeverReachTheOutput) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown;  // the cleaned titles
    };
    ASSERT_EQ(RawControls("a\x07\tb\u202ec\u2069\n"), "U+0007 U+0009 U+202E U+2069 ");
    const std::vector<Case> cases = {
        {{"publications", "list", "--page-size", "20"},
         {"Bell and tab in a title 13", "Right-to-left override in title 17"}},
        {{"publications", "get", "13"}, {"Bell and tab in a title 13"}},
        {{"publications", "get", "17"}, {"Right-to-left override in title 17"}},
    };
    for (int columns : {0, 100}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.args) + (columns ? " on a terminal" : ""));
            ChildProcess cli(ShelvoraBinary(), c.args, env(), columns);
            auto r = cli.finish();
            ASSERT_EQ(r.exitCode, 0) << r.err;
            if (columns > 0 && c.args[1] == "list") {
                EXPECT_THAT(r.out, ::testing::HasSubstr("\x1b[2m")) << "styled for a terminal";
            }
            std::string plain = WithoutStyling(r.out);
            EXPECT_EQ(RawControls(plain), "") << plain;
            for (const auto& title : c.shown)
                EXPECT_NE(plain.find(title), std::string::npos) << title << "\n" << plain;
        }
    }
}

std::string Link(const std::string& url, const std::string& text) {
    return "\x1b]8;;" + url + "\x1b\\" + text + "\x1b]8;;\x1b\\";
}

// A context that names a bare host (served over HTTPS here) gives records their web address:
// on a terminal the id becomes a link to it, through a pipe nothing but text is written.
TEST_F(CatalogueE2E, IdsLinkToTheWebAddressOnATerminalOnly) {
    startService(true);
    std::string web = "https://" + sim_->host() + "/publications/6";
    struct Case {
        std::vector<std::string> args;
        std::string onTerminal;
        std::string throughPipe;
    };
    const std::vector<Case> cases = {
        {{"publications", "get", "6"}, Link(web, "6"), "ID "},
        {{"publications", "list", "--page", "6", "--page-size", "1"},
         "\x1b[2m" + Link(web, "#6") + "  \x1b[0m",
         "#6  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ChildProcess onTerminal(ShelvoraBinary(), c.args, env(), 100);
        auto shown = onTerminal.finish();
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_NE(shown.out.find(c.onTerminal), std::string::npos) << shown.out;

        auto piped = shelvora(c.args);
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_TRUE(piped.out.starts_with(c.throughPipe)) << piped.out;
        EXPECT_EQ(piped.out.find('\x1b'), std::string::npos) << piped.out;
    }
}

}  // namespace
}  // namespace shelvora::testing
