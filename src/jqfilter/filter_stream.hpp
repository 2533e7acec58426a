#pragma once

#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>

#include "jqfilter/filter.hpp"

namespace shelvora::jqfilter {

// An output stream that sends what a command writes through a Filter and the results on to
// `sink` as each value completes, so a long NDJSON listing streams as it would unfiltered.
// A failure (jq's, or of `sink`) makes later writes fail, which stops the command's output.
class FilterStream : public std::ostream {
  public:
    FilterStream(std::unique_ptr<Filter> filter, std::ostream& sink);
    FilterStream(const FilterStream&) = delete;
    FilterStream& operator=(const FilterStream&) = delete;

    // Ends the input and writes the last results; the first failure of the run, if any.
    core::Status Finish();
    // What stopped the filter, if anything did.
    const std::optional<core::Error>& Failure() const { return buffer_.failure; }

  private:
    class filterBuffer final : public std::streambuf {
      public:
        filterBuffer(std::unique_ptr<Filter> filter, std::ostream& sink);
        core::Status pass(bool end);

        std::optional<core::Error> failure;

      protected:
        int_type overflow(int_type ch) override;
        int sync() override;

      private:
        std::unique_ptr<Filter> filter_;
        std::ostream& out_;
        std::array<char, 64UZ * 1024> input_{};
        std::string results_;  // reused between passes
    };

    filterBuffer buffer_;
};

}  // namespace shelvora::jqfilter
