#pragma once

#include <curl/curl.h>

#include <type_traits>

#include "core/result.hpp"

namespace shelvora::client {

// The libcurl entry points of the transport, resolved from libcurl.so.4 when the first
// transport is built. A command that never talks HTTP so never loads libcurl, nor the TLS,
// compression and name-service libraries behind it, which cost more start-up time than the
// rest of the program.
struct CurlLib {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_reset) easyReset = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_multi_init) multiInit = nullptr;
    decltype(&::curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&::curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&::curl_multi_perform) multiPerform = nullptr;
    decltype(&::curl_multi_poll) multiPoll = nullptr;
    decltype(&::curl_multi_wakeup) multiWakeup = nullptr;
    decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&::curl_multi_strerror) multiStrerror = nullptr;
    decltype(&::curl_share_init) shareInit = nullptr;
    decltype(&::curl_share_setopt) shareSetopt = nullptr;
    decltype(&::curl_share_cleanup) shareCleanup = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;

    // curl_easy_setopt with the value type that the option's number range demands (a long, a
    // data pointer, a function pointer or a curl_off_t), checked when compiling: through a
    // variadic call a wrong type would only show as a misread value.
    template <CURLoption Option, class T>
    CURLcode setopt(CURL* easy, T value) const {
        static_assert(Option < CURLOPTTYPE_BLOB, "blob options are not supported");
        if constexpr (Option < CURLOPTTYPE_OBJECTPOINT)
            static_assert(std::is_same_v<T, long>, "this option takes a long");
        else if constexpr (Option < CURLOPTTYPE_FUNCTIONPOINT)
            static_assert(std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>,
                          "this option takes a data pointer");
        else if constexpr (Option < CURLOPTTYPE_OFF_T)
            static_assert(std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>,
                          "this option takes a function pointer");
        else
            static_assert(std::is_same_v<T, curl_off_t>, "this option takes a curl_off_t");
        return easySetopt(easy, Option, value);
    }
};

// The library, loaded and globally initialised on the first call. On a machine without it
// every call fails with an error that names it and carries CurlUnavailable.
core::Result<const CurlLib*> LoadCurl();

}  // namespace shelvora::client
