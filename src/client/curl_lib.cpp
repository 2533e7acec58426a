/*
 * Fills a table of libcurl function pointers at run time and initialises the library through it.
 * LoadCurl does this once and keeps the result, good or bad, for the life of the process. Callers
 * get the table only when the lookups and the global initialisation both succeeded.
 */
#include "client/curl_lib.hpp"

#include <optional>

#include "client/curl_transport.hpp"
#include "platform/shared_library.hpp"

namespace shelvora::client {

namespace {

struct loadedCurl {
    CurlLib lib;
    // While this is set, the pointers in lib may be null or the library uninitialised, so lib must
    // not be used.
    std::optional<core::Error> error;
};

core::Error unavailable(std::string text) {
    // The attached CurlUnavailable lets a caller recognise this failure by type instead of by its
    // text.
    return core::Error::of(CurlUnavailable{}, std::move(text));
}

loadedCurl loadCurl() {
    loadedCurl out;
    auto so = platform::SharedLibrary::Open("libcurl.so.4");
    CurlLib& lib = out.lib;
    so.resolve("curl_global_init", lib.globalInit);
    so.resolve("curl_easy_init", lib.easyInit);
    so.resolve("curl_easy_cleanup", lib.easyCleanup);
    so.resolve("curl_easy_reset", lib.easyReset);
    so.resolve("curl_easy_setopt", lib.easySetopt);
    so.resolve("curl_easy_strerror", lib.easyStrerror);
    so.resolve("curl_easy_getinfo", lib.easyGetinfo);
    so.resolve("curl_multi_init", lib.multiInit);
    so.resolve("curl_multi_cleanup", lib.multiCleanup);
    so.resolve("curl_multi_add_handle", lib.multiAddHandle);
    so.resolve("curl_multi_remove_handle", lib.multiRemoveHandle);
    so.resolve("curl_multi_perform", lib.multiPerform);
    so.resolve("curl_multi_poll", lib.multiPoll);
    so.resolve("curl_multi_wakeup", lib.multiWakeup);
    so.resolve("curl_multi_info_read", lib.multiInfoRead);
    so.resolve("curl_multi_strerror", lib.multiStrerror);
    so.resolve("curl_share_init", lib.shareInit);
    so.resolve("curl_share_setopt", lib.shareSetopt);
    so.resolve("curl_share_cleanup", lib.shareCleanup);
    so.resolve("curl_slist_append", lib.slistAppend);
    so.resolve("curl_slist_free_all", lib.slistFreeAll);
    // This check follows the lookups and must precede the first call through the table, which
    // would otherwise jump through a null pointer.
    if (!so.error().empty()) {
        out.error = unavailable("cannot load libcurl: " + so.error());
        return out;
    }
    if (CURLcode code = lib.globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        out.error =
            unavailable(std::string("cannot initialise libcurl: ") + lib.easyStrerror(code));
    return out;
}

}  // namespace

core::Result<const CurlLib*> LoadCurl() {
    // Initialising curl costs about 2 ms; it is paid by the first command that talks HTTP.
    static const loadedCurl loaded = loadCurl();
    if (loaded.error)
        return core::Fail(*loaded.error);
    return &loaded.lib;
}

}  // namespace shelvora::client
