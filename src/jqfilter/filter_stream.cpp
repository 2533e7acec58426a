/*
 * Collects what is written to the stream in a 64 KiB buffer and hands it to the filter when the
 * buffer fills, on a flush and at the end of the input. Each of these goes through pass, which
 * remembers the first failure and returns it from then on.
 */
#include "jqfilter/filter_stream.hpp"

#include "output/write.hpp"

namespace shelvora::jqfilter {

FilterStream::filterBuffer::filterBuffer(std::unique_ptr<Filter> filter, std::ostream& sink)
    : filter_(std::move(filter)), out_(sink) {
    setp(input_.data(), input_.data() + input_.size());
}

// Filters what is buffered and writes the results; at the end, also what jq held back.
core::Status FilterStream::filterBuffer::pass(bool end) {
    if (failure)
        return core::Fail(*failure);
    results_.clear();
    auto fed = filter_->Feed({pbase(), static_cast<std::size_t>(pptr() - pbase())}, results_);
    // Emptied before the outcome is looked at, so no byte is fed twice.
    setp(input_.data(), input_.data() + input_.size());
    if (fed && end)
        fed = filter_->Finish(results_);
    // Results before an error are still the user's.
    auto written = output::writeAll(out_, results_);
    // The filter's error takes precedence over a failed write.
    if (!fed)
        failure = fed.error();
    else if (!written)
        failure = written.error();
    if (failure)
        return core::Fail(*failure);
    return {};
}

FilterStream::filterBuffer::int_type FilterStream::filterBuffer::overflow(int_type ch) {
    if (!pass(false))
        return traits_type::eof();
    // An eof argument carries no character to store; any other goes first into the emptied buffer.
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

int FilterStream::filterBuffer::sync() {
    return pass(false) ? 0 : -1;
}

FilterStream::FilterStream(std::unique_ptr<Filter> filter, std::ostream& sink)
    : std::ostream(&buffer_), buffer_(std::move(filter), sink) {}

core::Status FilterStream::Finish() {
    return buffer_.pass(true);
}

}  // namespace shelvora::jqfilter
