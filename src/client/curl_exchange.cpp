/*
 * Maps one request onto a libcurl easy handle and gathers the answer from its callbacks. configure
 * stores this object's address in the handle, so the object must stay alive until the transfer has
 * ended. During the transfer, header lines fix the status first, because the status decides
 * whether body chunks go to memory or to the sink. Callbacks can only stop a transfer through
 * their return value, so they record the actual reason in a member, and finish combines those
 * records with curl's result code.
 */
#include "client/curl_exchange.hpp"

#include <algorithm>
#include <charconv>

#include "core/text.hpp"
#include "http/status.hpp"

namespace shelvora::client {
namespace {

bool isSafeHeaderText(std::string_view s) {
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
    // would end before it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trimHeaderSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// How much of an error answer is kept. Its message is a few hundred bytes at most; a broken or
// hostile server must not make the client hold an unbounded body.
constexpr std::size_t kMaxErrorBody = 1u << 20;

// These methods take the upload path even without a body, so an empty POST announces a length of
// 0.
bool methodCarriesBody(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "PATCH";
}

}  // namespace

CurlExchange::CurlExchange(const CurlLib& curl, http::Request& request)
    : curl_(curl), request_(request) {
    response_.url = request.url;
}

CurlExchange::~CurlExchange() {
    // The handle refers to this list without copying it, so it can be freed only after the
    // transfer.
    curl_.slistFreeAll(headerList_);
}

core::Status CurlExchange::configure(CURL* easy) {
    auto add = [this](const std::string& line) {
        // A failed append returns null and leaves the old list valid; keeping the old pointer lets
        // the destructor still free it.
        if (auto* next = curl_.slistAppend(headerList_, line.c_str()))
            headerList_ = next;
    };
    for (const auto& [name, value] : request_.headers.all()) {
        // A line break in a name or value would start another header line, and a colon in a name
        // would move the split between name and value.
        if (name.empty() || !isSafeHeaderText(name) || name.find(':') != std::string::npos)
            return core::Fail("invalid header field name " + core::Quote(name));
        if (!isSafeHeaderText(value))
            return core::Fail("invalid header field value for " + core::Quote(name));
        // curl drops "Name:" lines without a value; "Name;" sends an empty one.
        std::string line = name;
        line.append(value.empty() ? ";" : ": ").append(value);
        add(line);
    }
    // curl would otherwise add headers of its own that the request did not ask for.
    for (const char* name : {"Accept", "Content-Type"}) {
        // A name followed by a bare colon tells curl to leave out its own default for that header.
        if (!request_.headers.has(name))
            add(std::string(name) + ":");
    }
    // Turns off "Expect: 100-continue", with which curl would hold back a body while waiting for
    // an interim answer.
    add("Expect:");

    const auto& body = request_.body;
    const auto& method = request_.method;
    if (body.present() || methodCarriesBody(method)) {
        curl_off_t length = 0;
        if (body.kind == http::Body::Kind::Bytes) {
            length = static_cast<curl_off_t>(body.bytes.size());
        } else if (body.kind == http::Body::Kind::Stream) {
            if (!body.stream)
                return core::Fail(http::ErrBodyNotRewindable());
            // The producer is opened for each exchange, so a repeated request reads its body from
            // the start.
            auto producer = body.stream();
            if (!producer)
                return core::Fail(core::Wrap("open request body", producer.error()));
            producer_ = std::move(*producer);
            length = static_cast<curl_off_t>(body.length);
        }
        // CURLOPT_POST makes curl pull the body through onRead; for PUT or PATCH the custom
        // request then changes only the method word.
        curl_.setopt<CURLOPT_POST>(easy, 1L);
        curl_.setopt<CURLOPT_POSTFIELDSIZE_LARGE>(easy, length);
        curl_.setopt<CURLOPT_READFUNCTION>(easy, &CurlExchange::onRead);
        curl_.setopt<CURLOPT_READDATA>(easy, this);
        if (method != "POST")
            curl_.setopt<CURLOPT_CUSTOMREQUEST>(easy, method.c_str());
    } else if (method == "HEAD") {
        // Without NOBODY curl would wait for a body that a HEAD answer does not carry.
        curl_.setopt<CURLOPT_NOBODY>(easy, 1L);
    } else {
        curl_.setopt<CURLOPT_HTTPGET>(easy, 1L);
        if (method != "GET")
            curl_.setopt<CURLOPT_CUSTOMREQUEST>(easy, method.c_str());
    }
    curl_.setopt<CURLOPT_HTTPHEADER>(easy, headerList_);
    curl_.setopt<CURLOPT_HEADERFUNCTION>(easy, &CurlExchange::onHeader);
    curl_.setopt<CURLOPT_HEADERDATA>(easy, this);
    curl_.setopt<CURLOPT_WRITEFUNCTION>(easy, &CurlExchange::onWrite);
    curl_.setopt<CURLOPT_WRITEDATA>(easy, this);
    if (request_.timeout)
        curl_.setopt<CURLOPT_TIMEOUT_MS>(easy, static_cast<long>(request_.timeout->count()));
    return {};
}

// Returning anything but the full size makes curl abort, so ignored lines are also reported as
// consumed.
size_t CurlExchange::onHeader(char* data, size_t size, size_t count, void* self) {
    static_cast<CurlExchange*>(self)->headerLine(std::string_view(data, size * count));
    return size * count;
}

void CurlExchange::headerLine(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        // A new block begins (an interim 1xx answer came first): only the last one counts.
        response_.headers = http::Headers();
        pending_.reset();
        headersDone_ = false;
        auto text = trimHeaderSpace(line);
        auto sp = text.find(' ');
        response_.protocol = std::string(text.substr(0, sp));
        if (response_.protocol == "HTTP/2.0")
            response_.protocol = "HTTP/2";
        // "HTTP/1.1 404 Not Found" splits into protocol, code "404" and reason "Not Found". With
        // "HTTP/2 200" there is no second space, so the reason comes from StatusText.
        auto rest = sp == std::string_view::npos ? std::string_view{} : text.substr(sp + 1);
        auto sp2 = rest.find(' ');
        auto code = rest.substr(0, sp2);
        int status = 0;
        for (char c : code.substr(0, 3)) {
            if (c < '0' || c > '9') {
                status = 0;
                break;
            }
            status = status * 10 + (c - '0');
        }
        // Only exactly three digits count: "2000" yields 200 in the loop but is four long, so the
        // status becomes 0, which isErrorAnswer treats as an error.
        response_.status = code.size() == 3 ? status : 0;
        response_.reason = sp2 == std::string_view::npos ? http::StatusText(response_.status)
                                                         : std::string(rest.substr(sp2 + 1));
        return;
    }
    auto text = trimHeaderSpace(line);
    if (text.empty()) {
        // The blank line ends the block, so the last field is stored before Content-Length is
        // looked up. A 1xx block leaves headersDone_ false because the final answer is still to
        // come.
        flushPending();
        headersDone_ = response_.status >= 200;
        if (headersDone_)
            reserveAnnouncedBody();
        return;
    }
    // The untrimmed line is tested, as trimming removes the leading space that marks a fold. "X:
    // a" followed by " b" becomes the value "a b".
    if (line.front() == ' ' || line.front() == '\t') {
        // An obsolete folded continuation of the previous field.
        if (pending_)
            pending_->second.append(" ").append(text);
        return;
    }
    flushPending();
    auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return;
    auto name = trimHeaderSpace(text.substr(0, colon));
    if (name.empty())
        return;
    // Splitting at the first colon keeps later ones in the value. The field waits here because the
    // next line may continue it.
    pending_.emplace(std::string(name), std::string(trimHeaderSpace(text.substr(colon + 1))));
}

// Growing the body buffer as chunks arrive copies a large page several times over; the
// announced length is only trusted up to a bound, so a wrong header costs no huge allocation.
void CurlExchange::reserveAnnouncedBody() {
    constexpr std::size_t maxReserve = 16u << 20;
    if (bodyGoesToSink())
        return;
    const std::string announced = response_.headers.get("Content-Length");
    const char* last = announced.data() + announced.size();
    std::size_t length = 0;
    auto [end, ec] = std::from_chars(announced.data(), last, length);
    // Only a value that is a number to its last character counts; an empty, overflowing or "12abc"
    // length reserves nothing. An error answer announcing 5 MiB reserves 1 MiB.
    if (ec == std::errc() && end == last)
        response_.body.reserve(std::min(length, isErrorAnswer() ? kMaxErrorBody : maxReserve));
}

bool CurlExchange::isErrorAnswer() const {
    return response_.status < 200 || response_.status >= 300;
}

bool CurlExchange::bodyGoesToSink() const {
    return request_.sink && !isErrorAnswer();
}

void CurlExchange::flushPending() {
    if (pending_)
        response_.headers.add(pending_->first, std::move(pending_->second));
    pending_.reset();
}

size_t CurlExchange::onWrite(char* data, size_t size, size_t count, void* self) {
    auto* ex = static_cast<CurlExchange*>(self);
    std::string_view chunk(data, size * count);
    if (!ex->bodyGoesToSink()) {
        auto& body = ex->response_.body;
        if (!ex->isErrorAnswer()) {
            body.append(chunk);
            return chunk.size();
        }
        // With 1,048,000 bytes kept, room is 576: a chunk of 1,000 bytes adds its first 576 and
        // ends the transfer. The inner min keeps the subtraction from wrapping.
        auto room = kMaxErrorBody - std::min(kMaxErrorBody, body.size());
        body.append(chunk.substr(0, room));
        if (chunk.size() <= room)
            return chunk.size();
        // Ends the transfer; what was kept is the answer's body.
        ex->errorBodyCut_ = true;
        return 0;
    }
    // A return of 0 for a non-empty chunk makes curl stop with a generic write error, so the
    // sink's own error is saved for finish.
    if (auto st = ex->request_.sink(chunk); !st) {
        ex->sinkFailure_ = st.error();
        return 0;
    }
    return chunk.size();
}

size_t CurlExchange::onRead(char* buffer, size_t size, size_t count, void* self) {
    return static_cast<CurlExchange*>(self)->produce(buffer, size * count);
}

size_t CurlExchange::produce(char* buffer, size_t capacity) {
    const auto& body = request_.body;
    if (body.kind == http::Body::Kind::Bytes) {
        // Once everything is sent n is 0, which curl takes as the end of the body.
        auto n = std::min<std::size_t>(capacity, body.bytes.size() - sent_);
        std::copy_n(body.bytes.data() + sent_, n, buffer);
        sent_ += n;
        return n;
    }
    if (!producer_)
        return 0;
    // Never more than the announced length, so the Content-Length always holds.
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, body.length - sent_));
    if (n == 0)
        return 0;
    auto got = (*producer_)(buffer, n);
    if (!got) {
        bodyFailure_ = got.error();
        return CURL_READFUNC_ABORT;
    }
    // Ending before the announced length, or claiming more bytes than the buffer was offered for,
    // breaks the transfer off.
    if (*got == 0 || *got > n) {
        bodyFailure_ = core::Error("request body ended after " + std::to_string(sent_) + " of " +
                                   std::to_string(body.length) + " bytes");
        return CURL_READFUNC_ABORT;
    }
    sent_ += *got;
    return *got;
}

// Call this once, after the transfer, since it moves the response out. Failures recorded by the
// callbacks are checked before curl's code, which would show them only as a generic abort or write
// error.
core::Result<http::Response> CurlExchange::finish(CURLcode code, const char* curlMessage) {
    flushPending();
    if (bodyFailure_)
        return core::Fail(core::Wrap("send request body", *bodyFailure_));
    if (sinkFailure_) {
        response_.bodyError = *sinkFailure_;
        return std::move(response_);
    }
    // The cut was deliberate, so the answer is returned without a bodyError although curl reports
    // a failed write.
    if (errorBodyCut_)
        return std::move(response_);
    if (code == CURLE_OK)
        return std::move(response_);
    // The message buffer is preferred because it is more specific; when it is null or empty,
    // curl's general text for the code is used.
    core::Error err(curlMessage != nullptr && curlMessage[0] != '\0' ? curlMessage
                                                                     : curl_.easyStrerror(code));
    // Once the whole header block is in, a failure can only have hit the body.
    if (headersDone_) {
        response_.bodyError = err;
        return std::move(response_);
    }
    return core::Fail(err);
}

}  // namespace shelvora::client
