#pragma once

#include <string>

#include "core/result.hpp"

namespace shelvora::platform {

// A shared library opened at run time, so that a dependency only a few commands need costs
// the others nothing at start-up. The handle is never closed: libraries such as GLib start
// threads that live as long as the process.
class SharedLibrary {
  public:
    // Fails with the loader's own reason.
    static core::Result<SharedLibrary> Open(const char* soname);

    // Sets `fn` to the named entry point; the first missing one is noted in `error`, so a
    // whole table can be resolved before the caller looks.
    template <class Fn>
    bool Resolve(const char* name, Fn& fn, std::string& error) const {
        fn = reinterpret_cast<Fn>(symbol(name));
        if (fn == nullptr && error.empty())
            error = std::string("missing symbol ") + name;
        return fn != nullptr;
    }

  private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* symbol(const char* name) const;

    void* handle_;
};

}  // namespace shelvora::platform
