#pragma once

#include <string>

namespace shelvora::platform {

// A system library opened at run time by its SONAME ("libcurl.so.4": the runtime package's
// name, not the development package's unversioned link) and kept for the rest of the process.
// Loading on first use spares every command that never needs the library the loader's work
// for it and for everything it depends on.
class SharedLibrary {
  public:
    static SharedLibrary Open(const char* soname);

    // Points `fn` at the symbol `name`; the first one missing becomes the error.
    template <class Fn>
    void resolve(const char* name, Fn& fn) {
        fn = reinterpret_cast<Fn>(symbol(name));
    }

    // Empty when the library and every symbol resolved so far were found; else the loader's
    // text.
    const std::string& error() const { return error_; }

  private:
    void* symbol(const char* name);

    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace shelvora::platform
