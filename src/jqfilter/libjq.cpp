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
    auto handle = platform::SharedLibrary::Open(kSoname);
    if (!handle) {
        out.error = handle.error().text();
        return out;
    }
    libjq& lib = out.lib;
    std::string& e = out.error;
    handle->Resolve("jq_init", lib.init, e);
    handle->Resolve("jq_teardown", lib.teardown, e);
    handle->Resolve("jq_set_error_cb", lib.setErrorCallback, e);
    handle->Resolve("jq_compile", lib.compile, e);
    handle->Resolve("jq_start", lib.start, e);
    handle->Resolve("jq_next", lib.next, e);
    handle->Resolve("jv_parser_new", lib.parserNew, e);
    handle->Resolve("jv_parser_set_buf", lib.parserSetBuffer, e);
    handle->Resolve("jv_parser_next", lib.parserNext, e);
    handle->Resolve("jv_parser_free", lib.parserFree, e);
    handle->Resolve("jv_get_kind", lib.kind, e);
    handle->Resolve("jv_copy", lib.copy, e);
    handle->Resolve("jv_free", lib.free, e);
    handle->Resolve("jv_invalid_get_msg", lib.invalidMessage, e);
    handle->Resolve("jv_string_value", lib.stringValue, e);
    handle->Resolve("jv_string_length_bytes", lib.stringLength, e);
    handle->Resolve("jv_dump_string", lib.dumpString, e);
    return out;
}

}  // namespace

core::Result<const libjq*> loadLibjq() {
    static const loaded library = load();
    if (!library.error.empty())
        return core::Fail("--jq needs libjq (" + std::string(kSoname) + "): " + library.error);
    return &library.lib;
}

}  // namespace shelvora::jqfilter::detail
