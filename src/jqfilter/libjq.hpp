#pragma once

#include <jq.h>

#include "core/result.hpp"

namespace shelvora::jqfilter::detail {

// The libjq entry points the filter uses, resolved from the shared library on first use.
// Values passed to a function that "consumes" its jv are freed by it, as in libjq itself.
struct libjq {
    decltype(&::jq_init) init = nullptr;
    decltype(&::jq_teardown) teardown = nullptr;
    decltype(&::jq_set_error_cb) setErrorCallback = nullptr;
    decltype(&::jq_compile) compile = nullptr;
    decltype(&::jq_start) start = nullptr;
    decltype(&::jq_next) next = nullptr;
    decltype(&::jv_parser_new) parserNew = nullptr;
    decltype(&::jv_parser_set_buf) parserSetBuffer = nullptr;
    decltype(&::jv_parser_next) parserNext = nullptr;
    decltype(&::jv_parser_free) parserFree = nullptr;
    decltype(&::jv_get_kind) kind = nullptr;
    decltype(&::jv_copy) copy = nullptr;
    decltype(&::jv_free) free = nullptr;
    decltype(&::jv_invalid_get_msg) invalidMessage = nullptr;
    decltype(&::jv_string_value) stringValue = nullptr;
    decltype(&::jv_string_length_bytes) stringLength = nullptr;
    decltype(&::jv_dump_string) dumpString = nullptr;
};

// The loaded library, or why it could not be loaded (once per process).
core::Result<const libjq*> loadLibjq();

}  // namespace shelvora::jqfilter::detail
