#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "core/env.hpp"
#include "core/io.hpp"

namespace shelvora::output {

// The rendering options of one run.
struct ViewOpts {
    int Width = 80;           // columns available, at least 20
    bool Color = false;       // dim styling allowed
    bool Hyperlinks = false;  // terminal hyperlinks allowed
    std::string WebBase;      // the tenant's web address for record links; may be empty
};

// Width: the terminal's when on a terminal with a known width, else a positive integer in
// `columns` (white space trimmed), else 80; never below 20. Color only on a terminal without
// `noColor`. WebBase stays empty.
ViewOpts ResolveViewOpts(bool terminal, int terminalWidth, std::string_view columns, bool noColor,
                         bool hyperlinks);

// The options for output written to `writer`, which counts as a terminal only when it is the
// run's standard output or standard error and that stream is a terminal. Reads NO_COLOR (set
// at all: no colour), FORCE_HYPERLINKS (set at all: hyperlinks even when piped),
// NO_HYPERLINKS and COLUMNS.
ViewOpts viewOptsFor(const core::IOStreams& io, const std::ostream& writer, const core::Env& env);

}  // namespace shelvora::output
