#include "output/write.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace shelvora::output {

core::Status writeAll(std::ostream& out, std::string_view bytes) {
    errno = 0;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (out)
        return {};
    // Streams keep no error of their own; errno still holds the cause of a failed file write.
    const int cause = errno;
    return core::Fail(std::string("write output: ") +
                      (cause != 0 ? std::strerror(cause) : "stream is not writable"));
}

}  // namespace shelvora::output
