/*
 * Turns the return addresses on the running stack into readable lines. StackTrace collects the
 * frames and passes each symbol string through describeFrame to demangle, which TypeName uses too.
 * What cannot be decoded becomes "?" or keeps its raw name.
 */
#include "platform/stack_trace.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace shelvora::platform {
namespace {

// Deeper stacks lose their outermost frames.
constexpr int kMaxFrames = 64;

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

// One line of backtrace_symbols, "/dir/module(mangled+0x1f) [0xaddr]", as
// "module function+0x1f".
std::string describeFrame(std::string_view symbol) {
    auto open = symbol.find('(');
    auto close = symbol.find(')', open == std::string_view::npos ? 0 : open);
    if (open == std::string_view::npos || close == std::string_view::npos)
        return "?";
    auto module = symbol.substr(0, open);
    if (auto slash = module.rfind('/'); slash != std::string_view::npos)
        module.remove_prefix(slash + 1);
    auto location = symbol.substr(open + 1, close - open - 1);
    // "/lib/libx.so(_Z3foov+0x1f)" gives "libx.so foo()+0x1f"; without a name, "(+0x1f)" gives
    // "libx.so ?+0x1f".
    auto plus = location.rfind('+');
    auto name = location.substr(0, plus);
    auto offset = plus == std::string_view::npos ? std::string_view() : location.substr(plus);
    std::string out(module);
    out.push_back(' ');
    out.append(name.empty() ? std::string("?") : demangle(std::string(name).c_str()));
    out.append(offset);
    return out;
}

}  // namespace

std::string StackTrace(int skip) {
    void* frames[kMaxFrames];
    int count = ::backtrace(frames, kMaxFrames);
    // The array and its strings are one allocation, so a single free releases them all.
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                         &std::free);
    std::string out;
    // Frame 0 is this function. With `skip` 2 the output starts at frame 3, numbered #0; a
    // negative `skip` counts as 0.
    int first = 1 + (skip > 0 ? skip : 0);
    for (int i = first; i < count; ++i) {
        out.push_back('#');
        out.append(std::to_string(i - first));
        out.push_back(' ');
        out.append(symbols ? describeFrame(symbols.get()[i]) : std::string("?"));
        out.push_back('\n');
    }
    return out;
}

std::string TypeName(const std::type_info& type) {
    return demangle(type.name());
}

}  // namespace shelvora::platform
