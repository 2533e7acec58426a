#include "client/curl_transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "client/curl_exchange.hpp"

namespace shelvora::client {
namespace {

// Initialising curl costs about 2 ms; it is paid by the first command that talks HTTP.
void globalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Wakes a multi handle from the cancelling thread for as long as the transfer is attached.
struct Waker {
    std::mutex mu;
    CURLM* multi;
    explicit Waker(CURLM* m) : multi(m) {}
    void wake() {
        std::lock_guard lock(mu);
        if (multi != nullptr)
            curl_multi_wakeup(multi);
    }
    void detach() {
        std::lock_guard lock(mu);
        multi = nullptr;
    }
};

struct Handles {
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    ~Handles() {
        if (multi != nullptr)
            curl_multi_cleanup(multi);
        if (easy != nullptr)
            curl_easy_cleanup(easy);
    }
};

constexpr std::size_t kPoolLimit = 8;
constexpr long kConnectTimeoutMs = 30'000;
// A list page is a few hundred KiB; reading it in large pieces costs a fraction of the system
// calls of libcurl's 16 KiB default.
constexpr long kReceiveBufferBytes = 256 * 1024;
// Upper bound of one poll; cancellation wakes it earlier, a deadline shortens it.
constexpr int kPollSliceMs = 1000;

int pollTimeout(const core::Context& ctx) {
    auto dl = ctx.deadline();
    if (!dl)
        return kPollSliceMs;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*dl - core::Context::Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kPollSliceMs));
}

}  // namespace

struct CurlTransport::Impl {
    std::string caFile;
    std::string caDir;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex poolMu;
    std::vector<std::unique_ptr<Handles>> pool;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Impl*>(self)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Impl*>(self)->locks[data].unlock();
    }

    std::unique_ptr<Handles> acquire() {
        {
            std::lock_guard lock(poolMu);
            if (!pool.empty()) {
                auto h = std::move(pool.back());
                pool.pop_back();
                return h;
            }
        }
        return std::make_unique<Handles>();
    }
    void release(std::unique_ptr<Handles> h) {
        std::lock_guard lock(poolMu);
        if (pool.size() < kPoolLimit)
            pool.push_back(std::move(h));
    }

    void applyDefaults(CURL* easy, const http::Request& request, char* errorBuffer) const {
        curl_easy_setopt(easy, CURLOPT_SHARE, share);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Identifiers travel as path segments; "." and ".." must reach the server as written.
        curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        if (!caFile.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
        if (!caDir.empty())
            curl_easy_setopt(easy, CURLOPT_CAPATH, caDir.c_str());
    }
};

CurlTransport::CurlTransport(const core::Env& env) : impl_(std::make_unique<Impl>()) {
    globalInitOnce();
    impl_->caFile = env.value("SSL_CERT_FILE");
    impl_->caDir = env.value("SSL_CERT_DIR");
    impl_->share = curl_share_init();
    curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlTransport::~CurlTransport() {
    // Easy handles must let go of the share before it is cleaned up.
    impl_->pool.clear();
    curl_share_cleanup(impl_->share);
}

core::Result<http::Response> CurlTransport::RoundTrip(http::Request& request) {
    if (auto err = request.context.err())
        return core::Fail(*err);
    auto handles = impl_->acquire();
    if (handles->easy == nullptr || handles->multi == nullptr)
        return core::Fail("curl: cannot create a transfer handle");
    CURL* easy = handles->easy;
    CURLM* multi = handles->multi;
    curl_easy_reset(easy);

    char errorBuffer[CURL_ERROR_SIZE] = {};
    impl_->applyDefaults(easy, request, errorBuffer);
    CurlExchange exchange(request);
    if (auto st = exchange.configure(easy); !st)
        return core::Fail(st.error());

    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return core::Fail("curl: cannot start the transfer");
    auto waker = std::make_shared<Waker>(multi);
    auto registration = request.context.onCancel([waker] { waker->wake(); });

    std::optional<core::Error> failure;
    int running = 1;
    while (true) {
        if (auto err = request.context.err()) {
            failure = *err;
            break;
        }
        if (auto mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
            failure = core::Error(std::string("curl: ") + curl_multi_strerror(mc));
            break;
        }
        if (running == 0)
            break;
        if (auto mc = curl_multi_poll(multi, nullptr, 0, pollTimeout(request.context), nullptr);
            mc != CURLM_OK) {
            failure = core::Error(std::string("curl: ") + curl_multi_strerror(mc));
            break;
        }
    }
    registration.reset();
    waker->detach();

    CURLcode code = CURLE_OK;
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &pending)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
            code = msg->data.result;
    }
    curl_multi_remove_handle(multi, easy);
    auto outcome = failure ? core::Result<http::Response>(core::Fail(*failure))
                           : exchange.finish(code, errorBuffer);
    impl_->release(std::move(handles));
    return outcome;
}

}  // namespace shelvora::client
