/*
 * Looks up the libjq functions by name at run time, so a missing library becomes an error result
 * for the caller of loadLibjq.
 */
#include "jqfilter/libjq.hpp"

#include <string>

#include "platform/shared_library.hpp"

namespace shelvora::jqfilter::detail {

namespace {

constexpr const char* kSoname = "libjq.so.1";

struct loaded {
    libjq lib;
    std::string error;  // empty when every entry point resolved
};

loaded load() {
    loaded out;
    auto so = platform::SharedLibrary::Open(kSoname);
    libjq& lib = out.lib;
    so.resolve("jq_init", lib.init);
    so.resolve("jq_teardown", lib.teardown);
    so.resolve("jq_set_error_cb", lib.setErrorCallback);
    so.resolve("jq_compile", lib.compile);
    so.resolve("jq_start", lib.start);
    so.resolve("jq_next", lib.next);
    so.resolve("jv_parser_new", lib.parserNew);
    so.resolve("jv_parser_set_buf", lib.parserSetBuffer);
    so.resolve("jv_parser_next", lib.parserNext);
    so.resolve("jv_parser_free", lib.parserFree);
    so.resolve("jv_get_kind", lib.kind);
    so.resolve("jv_copy", lib.copy);
    so.resolve("jv_free", lib.free);
    so.resolve("jv_invalid_get_msg", lib.invalidMessage);
    so.resolve("jv_string_value", lib.stringValue);
    so.resolve("jv_string_length_bytes", lib.stringLength);
    so.resolve("jv_dump_string", lib.dumpString);
    // The lookups above are not checked one by one; the library object is asked for its error
    // after the last of them.
    out.error = so.error();
    return out;
}

}  // namespace

core::Result<const libjq*> loadLibjq() {
    // Initialised once even when threads race to it. A failed load is kept as well, so later calls
    // report the same error without another attempt.
    static const loaded library = load();
    if (!library.error.empty())
        return core::Fail("--jq needs libjq (" + std::string(kSoname) + "): " + library.error);
    return &library.lib;
}

}  // namespace shelvora::jqfilter::detail
