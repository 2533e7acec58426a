/*
 * Wraps the dynamic loader: Open obtains the handle in which symbol later looks up names for
 * Resolve.
 */
#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace shelvora::platform {

core::Result<SharedLibrary> SharedLibrary::Open(const char* soname) {
    // RTLD_NOW makes an undefined function fail here instead of at its first call.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return core::Fail(why != nullptr ? std::string(why) : std::string("cannot load ") + soname);
    }
    return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

}  // namespace shelvora::platform
