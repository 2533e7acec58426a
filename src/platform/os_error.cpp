#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

#include "core/text.hpp"

namespace shelvora::platform {

core::Error MakeOSError(std::string_view op, std::string_view path, int errnum) {
    char buffer[256];
    // The GNU variant returns the message, which may or may not live in `buffer`.
    const char* reason = ::strerror_r(errnum, buffer, sizeof buffer);
    std::string text;
    text.append(op).append(" ").append(path).append(": ").append(core::ToLowerAscii(reason));
    return core::Error::of(OSError{std::string(op), std::string(path), errnum}, std::move(text));
}

bool IsNotExist(const core::Error& err) {
    const OSError* os = core::As<OSError>(err);
    return os != nullptr && os->Errno == ENOENT;
}

}  // namespace shelvora::platform
