#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace shelvora::platform {

SharedLibrary SharedLibrary::Open(const char* soname) {
    SharedLibrary lib;
    // Never closed: libraries such as GLib start threads that live as long as the process.
    // Lazy binding, as for the libraries linked at start: binding every function of libcurl and
    // its dependencies up front costs a network command more than loading them. A missing
    // library or dependency still fails here.
    lib.handle_ = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (lib.handle_ == nullptr) {
        const char* why = ::dlerror();
        lib.error_ = why != nullptr ? why : std::string("cannot load ") + soname;
    }
    return lib;
}

void* SharedLibrary::symbol(const char* name) {
    if (handle_ == nullptr)
        return nullptr;
    void* found = ::dlsym(handle_, name);
    if (found == nullptr && error_.empty())
        error_ = std::string("missing symbol ") + name;
    return found;
}

}  // namespace shelvora::platform
