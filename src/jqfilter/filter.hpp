#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::jqfilter {

// How the results of a filter are printed, one per line.
struct Style {
    // Two spaces per level, as jq prints by default; otherwise each value on one line, so that
    // a filtered list stays one record per line for the next program.
    bool indent = false;
    // A person reads the results: nothing in them may steer the terminal.
    bool terminal = false;
};

// A compiled jq expression run over a stream of JSON texts. Each value is filtered as soon
// as its last byte arrives: an indented document is one input, NDJSON one input per line.
// Strings print raw, without quotes, as `jq -r` prints them; other results print as JSON.
class Filter {
  public:
    // An expression jq refuses fails with jq's own messages, as a usage error; a libjq that
    // cannot be loaded is an ordinary error.
    static core::Result<std::unique_ptr<Filter>> Compile(std::string_view expression, Style style);
    ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Appends the results of every value that `bytes` completes to `out`. Input that is not
    // JSON and errors the expression raises are usage errors in jq's words; results before
    // the error stay in `out`. After an error every call returns that error again.
    core::Status Feed(std::string_view bytes, std::string& out);
    // The end of the input: a value left unfinished is an error.
    core::Status Finish(std::string& out);

  private:
    struct state;
    explicit Filter(std::unique_ptr<state> s);
    core::Status drain(std::string& out);

    std::unique_ptr<state> s_;
};

}  // namespace shelvora::jqfilter
