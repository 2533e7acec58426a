#include "output/write.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/process_streams.hpp"
#include "platform/write_gathered.hpp"

namespace shelvora::output {
namespace {

core::Status writeFailure(int cause) {
    return core::Fail(std::string("write output: ") +
                      (cause != 0 ? std::strerror(cause) : "stream is not writable"));
}

}  // namespace

core::Status writeAll(std::ostream& out, std::string_view bytes) {
    errno = 0;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (out)
        return {};
    // Streams keep no error of their own; errno still holds the cause of a failed file write.
    return writeFailure(errno);
}

core::Status PageBuffer::writeLines(std::span<const std::string_view> lines) {
    const int fd = platform::DescriptorOf(out_);
    if (fd < 0) {
        text_.clear();
        for (std::string_view line : lines)
            text_.append(line).push_back('\n');
        return writeAll(out_, text_);
    }
    // What the stream still holds comes first.
    errno = 0;
    out_.flush();
    if (!out_)
        return writeFailure(errno);
    pieces_.clear();
    for (std::string_view line : lines) {
        pieces_.push_back(line);
        pieces_.emplace_back("\n");
    }
    if (const int cause = platform::WriteGathered(fd, pieces_); cause != 0)
        return writeFailure(cause);
    return {};
}

}  // namespace shelvora::output
