#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace shelvora::platform {

// A failed operating-system call on a path, found again with core::As<OSError>.
struct OSError {
    std::string Op;    // "open", "read", "rename", ...
    std::string Path;  // for a rename: "<from> <to>"
    int Errno = 0;
};

// "<op> <path>: <reason>", the reason being the system's text in lower case
// ("open /x/config.yaml: permission denied").
core::Error MakeOSError(std::string_view op, std::string_view path, int errnum);

// "<op>: <reason>" for a failed call that concerns no path.
core::Error MakeSysError(std::string_view op, int errnum);

// Whether the chain of `err` holds an OSError saying that a path does not exist.
bool IsNotExist(const core::Error& err);

}  // namespace shelvora::platform
