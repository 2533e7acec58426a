#include "platform/process_exit.hpp"

#include <cstdio>
#include <cstdlib>

namespace shelvora::platform {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizersCheckAtExit = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitizersCheckAtExit = true;
#else
constexpr bool sanitizersCheckAtExit = false;
#endif
#else
constexpr bool sanitizersCheckAtExit = false;
#endif

void ExitAfterRun(int code) {
    // C stdio buffers are the only ones left that nothing else flushes.
    std::fflush(nullptr);
    if constexpr (sanitizersCheckAtExit)
        std::exit(code);
    std::_Exit(code);
}

}  // namespace shelvora::platform
