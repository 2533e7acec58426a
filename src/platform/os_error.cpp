/*
 * Builds errors for failed system calls, pairing readable text with an OSError that keeps the raw
 * errno for later tests such as IsNotExist.
 */
#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

#include "core/text.hpp"

namespace shelvora::platform {

namespace {

std::string reasonText(int errnum) {
    // Using the returned pointer matters: reading `buffer` could yield unset bytes.
    char buffer[256];
    // The GNU variant returns the message, which may or may not live in `buffer`.
    return core::ToLowerAscii(::strerror_r(errnum, buffer, sizeof buffer));
}

}  // namespace

core::Error MakeOSError(std::string_view op, std::string_view path, int errnum) {
    std::string text;
    text.append(op).append(" ").append(path).append(": ").append(reasonText(errnum));
    return core::Error::of(OSError{std::string(op), std::string(path), errnum}, std::move(text));
}

core::Error MakeSysError(std::string_view op, int errnum) {
    std::string text;
    text.append(op).append(": ").append(reasonText(errnum));
    // Path stays empty, which sets these errors apart from those of MakeOSError.
    return core::Error::of(OSError{std::string(op), "", errnum}, std::move(text));
}

bool IsNotExist(const core::Error& err) {
    const OSError* os = core::As<OSError>(err);
    // An error without an OSError gives false.
    return os != nullptr && os->Errno == ENOENT;
}

}  // namespace shelvora::platform
