/*
 * Opens shared libraries by name and resolves symbols into typed function pointers, with failures
 * reported through error(). A failed open still returns an object: resolving on it leaves the
 * pointer null, and the error still names the library, so callers can resolve first and check
 * once.
 */
#include "platform/shared_library.hpp"

#include <gtest/gtest.h>

namespace shelvora::platform {
namespace {

TEST(SharedLibrary, ResolvesSymbolsOfALibraryOpenedBySoname) {
    auto libc = SharedLibrary::Open("libc.so.6");
    std::size_t (*length)(const char*) = nullptr;
    libc.resolve("strlen", length);
    ASSERT_EQ(libc.error(), "");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);

    int (*missing)() = nullptr;
    libc.resolve("shelvora_no_such_symbol", missing);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(libc.error(), "missing symbol shelvora_no_such_symbol");
}

// A machine without the library gets the loader's reason, naming it, instead of a crash.
TEST(SharedLibrary, AMissingLibraryIsAnErrorNamingIt) {
    auto lib = SharedLibrary::Open("libshelvora-absent.so.9");
    int (*fn)() = nullptr;
    lib.resolve("anything", fn);
    EXPECT_EQ(fn, nullptr);
    EXPECT_NE(lib.error().find("libshelvora-absent.so.9"), std::string::npos) << lib.error();
}

}  // namespace
}  // namespace shelvora::platform
