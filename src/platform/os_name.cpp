/*
 * Reports the kernel's name in lower case, such as "linux", or "unknown" when uname fails.
 */
#include "platform/os_name.hpp"

#include <sys/utsname.h>

#include "core/text.hpp"

namespace shelvora::platform {

std::string OSName() {
    struct utsname names {};
    if (::uname(&names) != 0)
        return "unknown";
    return core::ToLowerAscii(names.sysname);
}

}  // namespace shelvora::platform
