#include "cmd/progress_line.hpp"

namespace shelvora::cmd {

namespace {

// Back to the first column and clear to the end of the line.
constexpr std::string_view kClearLine = "\r\x1b[K";
// Often enough to look alive, rarely enough to cost nothing next to the transfers.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

progressLine::progressLine(std::ostream& terminal, Clock now)
    : terminal_(terminal), now_(std::move(now)), started_(now_()) {}

progressLine::~progressLine() {
    erase();
}

progressLine::lineBuffer::int_type progressLine::lineBuffer::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    char c = traits_type::to_char_type(ch);
    owner_.writeLines(&c, 1);
    return ch;
}

std::streamsize progressLine::lineBuffer::xsputn(const char* s, std::streamsize n) {
    owner_.writeLines(s, n);
    return n;
}

void progressLine::writeLines(const char* s, std::streamsize n) {
    std::lock_guard lock(mu_);
    pending_.append(s, static_cast<std::size_t>(n));
    auto end = pending_.rfind('\n');
    if (end == std::string::npos)
        return;
    clearLocked();
    terminal_.write(pending_.data(), static_cast<std::streamsize>(end + 1));
    pending_.erase(0, end + 1);
    if (everDrawn_ && !finished_)
        drawLocked();
    terminal_.flush();
}

void progressLine::update(Status status) {
    std::lock_guard lock(mu_);
    status_ = std::move(status);
    if (finished_)
        return;
    auto at = now_();
    if (everDrawn_ && at - lastDraw_ < kRedrawEvery)
        return;
    lastDraw_ = at;
    drawLocked();
    terminal_.flush();
}

void progressLine::erase() {
    std::lock_guard lock(mu_);
    if (finished_)
        return;
    finished_ = true;
    clearLocked();
    // A last line without its break still belongs to the user.
    terminal_ << pending_;
    pending_.clear();
    terminal_.flush();
}

void progressLine::clearLocked() {
    if (!drawn_)
        return;
    terminal_ << kClearLine;
    drawn_ = false;
}

void progressLine::drawLocked() {
    terminal_ << kClearLine << (status_ ? status_(now_() - started_) : std::string());
    drawn_ = true;
    everDrawn_ = true;
}

}  // namespace shelvora::cmd
