/*
 * Sends each HTTP request by driving a libcurl easy handle on its own multi handle until the
 * transfer ends, an error occurs or the request's context is done. The first call that gets past
 * the context check loads libcurl and sets up the share handle; later calls reuse that result,
 * even a failed one. Handle pairs move between a mutex-guarded pool and the call using them, so a
 * pair serves one transfer at a time. For each call the defaults go on first, then CurlExchange
 * configures the request and finally turns libcurl's result into the response.
 */
#include "client/curl_transport.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "client/curl_exchange.hpp"

namespace shelvora::client {
namespace {

// Wakes a multi handle from the cancelling thread for as long as the transfer is attached.
struct Waker {
    std::mutex mu;
    const CurlLib& curl;
    CURLM* multi;
    Waker(const CurlLib& c, CURLM* m) : curl(c), multi(m) {}
    void wake() {
        std::lock_guard lock(mu);
        if (multi != nullptr)
            curl.multiWakeup(multi);
    }
    // Shares the mutex with wake(), so it cannot return while a wakeup is still using the multi
    // handle; a later wake() finds null and does nothing.
    void detach() {
        std::lock_guard lock(mu);
        multi = nullptr;
    }
};

struct Handles {
    // Must stay declared before `easy` and `multi`: members initialize in declaration order, and
    // both initializers call through this reference.
    const CurlLib& curl;
    CURL* easy = curl.easyInit();
    CURLM* multi = curl.multiInit();
    explicit Handles(const CurlLib& c) : curl(c) {}
    ~Handles() {
        if (multi != nullptr)
            curl.multiCleanup(multi);
        if (easy != nullptr)
            curl.easyCleanup(easy);
    }
};

constexpr std::size_t kPoolLimit = 8;
constexpr long kConnectTimeoutMs = 30'000;
// A list page is a few hundred KiB; reading it in large pieces costs a fraction of the system
// calls of libcurl's 16 KiB default.
constexpr long kReceiveBufferBytes = 256L * 1024;
// Upper bound of one poll; cancellation wakes it earlier, a deadline shortens it.
constexpr int kPollSliceMs = 1000;

// Rounds up so that 0.4 ms left gives a 1 ms poll and not a string of zero-length ones. 2500 ms
// left is cut to 1000, and a deadline already past gives 0.
int pollTimeout(const core::Context& ctx) {
    auto dl = ctx.deadline();
    if (!dl)
        return kPollSliceMs;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*dl - core::Context::Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kPollSliceMs));
}

// From the request being out (connection and TLS set up) to the first byte of the answer.
std::chrono::microseconds serverWait(const CurlLib& curl, CURL* easy) {
    // Both times count microseconds from the start of the transfer: ready at 40,000 and first byte
    // at 190,000 give a wait of 150,000. A failed query or a negative difference gives zero.
    curl_off_t ready = 0;
    curl_off_t firstByte = 0;
    if (curl.easyGetinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &ready) != CURLE_OK ||
        curl.easyGetinfo(easy, CURLINFO_STARTTRANSFER_TIME_T, &firstByte) != CURLE_OK)
        return {};
    return std::chrono::microseconds(std::max<curl_off_t>(firstByte - ready, 0));
}

}  // namespace

struct CurlTransport::Impl {
    // libcurl and the share handle come with the first exchange, so that building a transport
    // (telemetry's, which exports from a background thread) costs a command's path nothing.
    std::once_flag started;
    // Null when libcurl could not be loaded; then `unavailable` says why.
    const CurlLib* curl = nullptr;
    // Set at most once, by start(); since call_once does not run again after a normal return,
    // every later exchange fails with this same error.
    std::optional<core::Error> unavailable;
    std::string caFile;
    std::string caDir;
    CURLSH* share = nullptr;
    // One mutex per kind of shared data, indexed by curl_lock_data, so a thread using the DNS
    // cache does not block one using the connection cache.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex poolMu;
    std::vector<std::unique_ptr<Handles>> pool;

    void start() {
        auto loaded = LoadCurl();
        if (!loaded) {
            unavailable = loaded.error();
            return;
        }
        const CurlLib& c = **loaded;
        share = c.shareInit();
        // The callbacks and their user pointer are in place before any data kind is shared. The
        // share keeps `this`, so the Impl must stay at one address, which the transport's
        // unique_ptr ensures.
        c.shareSetopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
        c.shareSetopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
        c.shareSetopt(share, CURLSHOPT_USERDATA, this);
        c.shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        c.shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        c.shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        // Assigned only on success, so a null `curl` also tells the destructor that there is no
        // share to clean up.
        curl = &c;
    }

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
        // Built outside the lock, so creating new handles does not hold up other threads. The
        // result may hold null handles, which RoundTrip checks.
        return std::make_unique<Handles>(*curl);
    }
    void release(std::unique_ptr<Handles> h) {
        std::lock_guard lock(poolMu);
        // With eight pairs already pooled, the extra one is not stored and its destructor frees
        // both handles.
        if (pool.size() < kPoolLimit)
            pool.push_back(std::move(h));
    }

    // Sets the full list on each call because RoundTrip resets the easy handle first.
    // `errorBuffer` must outlive the transfer, as libcurl keeps the pointer and does not copy the
    // text.
    void applyDefaults(CURL* easy, const http::Request& request, char* errorBuffer) const {
        const CurlLib& c = *curl;
        c.setopt<CURLOPT_SHARE>(easy, share);
        // Keeps libcurl from using signals for timeouts, which would be unsuitable with several
        // threads sending.
        c.setopt<CURLOPT_NOSIGNAL>(easy, 1L);
        c.setopt<CURLOPT_ERRORBUFFER>(easy, errorBuffer);
        c.setopt<CURLOPT_URL>(easy, request.url.c_str());
        c.setopt<CURLOPT_PROTOCOLS_STR>(easy, "http,https");
        // Identifiers travel as path segments; "." and ".." must reach the server as written.
        c.setopt<CURLOPT_PATH_AS_IS>(easy, 1L);
        c.setopt<CURLOPT_FOLLOWLOCATION>(easy, 0L);
        c.setopt<CURLOPT_SSLVERSION>(easy, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        c.setopt<CURLOPT_CONNECTTIMEOUT_MS>(easy, kConnectTimeoutMs);
        c.setopt<CURLOPT_BUFFERSIZE>(easy, kReceiveBufferBytes);
        c.setopt<CURLOPT_TCP_KEEPALIVE>(easy, 1L);
        if (!caFile.empty())
            c.setopt<CURLOPT_CAINFO>(easy, caFile.c_str());
        if (!caDir.empty())
            c.setopt<CURLOPT_CAPATH>(easy, caDir.c_str());
    }
};

CurlTransport::CurlTransport(const core::Env& env) : impl_(std::make_unique<Impl>()) {
    impl_->caFile = env.value("SSL_CERT_FILE");
    impl_->caDir = env.value("SSL_CERT_DIR");
}

CurlTransport::~CurlTransport() {
    if (impl_->curl == nullptr)
        return;
    // Easy handles must let go of the share before it is cleaned up.
    impl_->pool.clear();
    impl_->curl->shareCleanup(impl_->share);
}

core::Result<http::Response> CurlTransport::RoundTrip(http::Request& request) {
    // A request whose context is already done returns here, without loading libcurl or taking
    // handles.
    if (auto err = request.context.err())
        return core::Fail(*err);
    std::call_once(impl_->started, [this] { impl_->start(); });
    if (const auto& unavailable = impl_->unavailable)
        return core::Fail(*unavailable);
    const CurlLib& c = *impl_->curl;
    auto handles = impl_->acquire();
    if (handles->easy == nullptr || handles->multi == nullptr)
        return core::Fail("curl: cannot create a transfer handle");
    CURL* easy = handles->easy;
    CURLM* multi = handles->multi;
    // A pooled handle still carries the previous request's options; the reset keeps them out of
    // this one.
    c.easyReset(easy);

    char errorBuffer[CURL_ERROR_SIZE] = {};
    impl_->applyDefaults(easy, request, errorBuffer);
    CurlExchange exchange(c, request);
    // Returning early here skips release(), so the pair is destroyed and not pooled.
    if (auto st = exchange.configure(easy); !st)
        return core::Fail(st.error());

    if (c.multiAddHandle(multi, easy) != CURLM_OK)
        return core::Fail("curl: cannot start the transfer");
    // Shared ownership lets the cancel callback keep the Waker alive on its own, even if it runs
    // as this call is ending.
    auto waker = std::make_shared<Waker>(c, multi);
    auto registration = request.context.onCancel([waker] { waker->wake(); });

    std::optional<core::Error> failure;
    int running = 1;
    while (true) {
        // Checked at the top of each pass, so a poll ended by a wakeup or a deadline leads
        // straight to the context's error before more transfer work.
        if (auto err = request.context.err()) {
            failure = *err;
            break;
        }
        if (auto mc = c.multiPerform(multi, &running); mc != CURLM_OK) {
            failure = core::Error(std::string("curl: ") + c.multiStrerror(mc));
            break;
        }
        if (running == 0)
            break;
        if (auto mc = c.multiPoll(multi, nullptr, 0, pollTimeout(request.context), nullptr);
            mc != CURLM_OK) {
            failure = core::Error(std::string("curl: ") + c.multiStrerror(mc));
            break;
        }
    }
    registration.reset();
    // Needed before the pair goes back to the pool: a late callback could otherwise wake the multi
    // handle during someone else's transfer.
    waker->detach();

    CURLcode code = CURLE_OK;
    int pending = 0;
    while (CURLMsg* msg = c.multiInfoRead(multi, &pending)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
            code = msg->data.result;
    }
    c.multiRemoveHandle(multi, easy);
    // A context or multi error takes precedence over `code`, which stays CURLE_OK when the
    // transfer never reported completion.
    auto outcome = failure ? core::Result<http::Response>(core::Fail(*failure))
                           : exchange.finish(code, errorBuffer);
    // Read before release(), after which another thread may take the easy handle and reset it.
    if (outcome)
        outcome->serverWait = serverWait(c, easy);
    impl_->release(std::move(handles));
    return outcome;
}

}  // namespace shelvora::client
