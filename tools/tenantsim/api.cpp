/*
 * Turns HTTP requests under /api/v3 into handler calls on the shared tenant state. add fills the
 * route list; serve then picks a route by path and method and hands it to run, which checks the
 * request, takes the tenant lock, authenticates, replays a stored reply or calls the handler, and
 * writes the response. Handlers put their status and body into a Call, so that run alone stores
 * replies for idempotency keys and sends them. All routes must be added before serving starts,
 * because match returns pointers into the vector and takes no lock.
 */
#include "tenantsim/api.hpp"

#include <mutex>
#include <shared_mutex>

namespace shelvora::tenantsim {
namespace {

constexpr std::size_t kMaxBodyBytes = 1u << 20;
constexpr std::size_t kMaxStoredReplies = 50000;
constexpr const char* kJsonType = "application/json; charset=utf-8";

std::string ErrorBody(std::string_view code, std::string_view message) {
    return Json{{"error", {{"code", code}, {"message", message}}}}.dump();
}

// DELETE is not counted: run gives it the exclusive lock but asks for no Idempotency-Key and reads
// no body.
bool IsWrite(const std::string& method) {
    return method == "POST" || method == "PATCH";
}

// Like Response::set_content, but moves the body in: list pages run to hundreds of KiB.
void SetJsonBody(httplib::Response& res, std::string body) {
    res.body = std::move(body);
    // httplib keeps headers in a multimap and set_header adds an entry, so without the erase a
    // type set earlier would go out as well.
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", kJsonType);
}

}  // namespace

void SendError(httplib::Response& res, int status, std::string_view code,
               std::string_view message) {
    res.status = status;
    SetJsonBody(res, ErrorBody(code, message));
}

std::optional<std::string> Call::param(const std::string& name) const {
    if (!req.has_param(name))
        return std::nullopt;
    return req.get_param_value(name);
}

Paging Call::paging(int64_t maxPerPage) const {
    Paging p;
    if (auto page = param("page")) {
        auto v = ParseInt(*page);
        // Invalid has to leave by exception, since *v is read right after it.
        if (!v || *v < 1)
            Invalid("page must be a positive integer");
        p.page = *v;
    }
    if (auto per = param("per_page")) {
        auto v = ParseInt(*per);
        if (!v || *v < 1 || *v > maxPerPage)
            Invalid("per_page must be between 1 and " + std::to_string(maxPerPage));
        p.perPage = *v;
    }
    // Keeps offset() inside int64_t: (2^40 - 1) * 100 is about 1.1e14, far below the limit of
    // about 9.2e18.
    if (p.page > (int64_t{1} << 40))
        Invalid("page is too large");
    return p;
}

void Call::answerPage(const std::vector<SharedText>& records, std::size_t total,
                      std::string_view envelope) {
    // An upper bound, so the appends need no second allocation: braces, quotes, colon and brackets
    // take 7 of the 16 bytes, and each record has one for its comma.
    std::size_t size = 16 + envelope.size();
    for (const auto& r : records)
        size += r->size() + 1;
    reply.clear();
    reply.reserve(size);
    if (!envelope.empty()) {
        reply += "{\"";
        reply += envelope;
        reply += "\":";
    }
    reply.push_back('[');
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0)
            reply.push_back(',');
        reply += *records[i];
    }
    reply.push_back(']');
    if (!envelope.empty())
        reply.push_back('}');
    status = 200;
    res.set_header("X-Total", std::to_string(total));
}

Api::Api(Tenant& tenant, const Authenticator& auth, bool tls)
    : tenant_(tenant), auth_(auth), tls_(tls) {}

// Splits the path once, here, so that match only compares segments: "/hard_copies/{id}/borrow"
// gives three segments and literals = 2. scope stays a string_view, so its text must outlive the
// Api, as the constants in auth.hpp do.
void Api::add(std::string method, std::string path, std::string_view scope, Handler handler,
              std::vector<std::string> params) {
    Route route{
        {std::move(method), std::move(path), scope, std::move(handler), std::move(params)}, {}, 0};
    // Points into route.spec.path, so it must not be used once route has been moved into the
    // vector.
    std::string_view pattern = route.spec.path;
    std::size_t start = 1;
    while (start <= pattern.size()) {
        std::size_t slash = pattern.find('/', start);
        if (slash == std::string_view::npos)
            slash = pattern.size();
        std::string seg(pattern.substr(start, slash - start));
        route.literals += seg.starts_with("{") ? 0 : 1;
        route.segments.push_back(std::move(seg));
        start = slash + 1;
    }
    routes_.push_back(std::move(route));
}

// The matching path with the most literals wins first, and the method is compared only among
// routes of that rank. Suppose /users/{id} takes DELETE and /users/me takes only GET: DELETE
// /users/me then returns null with pathKnown true, which serve answers with 405.
const Api::Route* Api::match(const std::string& method, const std::vector<std::string>& segments,
                             std::vector<std::string>& args, bool& pathKnown) const {
    const Route* best = nullptr;
    int bestPathLiterals = -1;
    pathKnown = false;
    for (const auto& route : routes_) {
        if (route.segments.size() != segments.size())
            continue;
        bool ok = true;
        for (std::size_t i = 0; ok && i < segments.size(); ++i) {
            const std::string& pat = route.segments[i];
            ok = pat.starts_with("{") ? !segments[i].empty() : pat == segments[i];
        }
        if (!ok)
            continue;
        if (route.literals > bestPathLiterals) {
            bestPathLiterals = route.literals;
            pathKnown = true;
            // A match from a lower rank must be dropped, or the less specific route would answer a
            // method that the better path does not have.
            best = nullptr;
        }
        if (route.literals == bestPathLiterals && route.spec.method == method)
            best = &route;
    }
    if (best != nullptr) {
        args.clear();
        for (std::size_t i = 0; i < segments.size(); ++i)
            if (best->segments[i].starts_with("{"))
                args.push_back(segments[i]);
    }
    return best;
}

std::string Api::originOf(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    if (host.empty())
        return tenant_.settings().origin;
    return (tls_ ? "https://" : "http://") + host;
}

void Api::serve(const httplib::Request& req, httplib::Response& res) {
    std::string_view target = req.target;
    target = target.substr(0, target.find('?'));
    constexpr std::string_view kPrefix = "/api/v3/";
    if (!target.starts_with(kPrefix)) {
        SendError(res, 404, "NotFound", "no route for " + std::string(target));
        return;
    }
    // Starts at the prefix's last slash, so /api/v3/hard_copies/7 is split as /hard_copies/7, the
    // form the route patterns have.
    std::vector<std::string> segments = SplitPath(target.substr(kPrefix.size() - 1));
    std::vector<std::string> args;
    bool pathKnown = false;
    const Route* route = match(req.method, segments, args, pathKnown);
    if (route == nullptr) {
        if (pathKnown)
            SendError(res, 405, "MethodNotAllowed",
                      req.method + " is not allowed on " + std::string(target));
        else
            SendError(res, 404, "NotFound",
                      "no route for " + req.method + " " + std::string(target));
        return;
    }
    run(*route, req, res, std::move(args));
}

// Refusals sent before the handler runs are not stored under the idempotency key, so a client can
// correct the request and use the same key again.
void Api::run(const Route& route, const httplib::Request& req, httplib::Response& res,
              std::vector<std::string> args) {
    const bool keyed = IsWrite(req.method);
    const bool writes = keyed || req.method == "DELETE";
    Json body = nullptr;
    std::string idempotencyKey;
    if (keyed) {
        if (req.body.size() > kMaxBodyBytes)
            return SendError(res, 413, "PayloadTooLarge", "request body exceeds 1 MiB");
        if (!req.body.empty()) {
            std::string type = Lower(req.get_header_value("Content-Type"));
            if (!type.starts_with("application/json"))
                return SendError(res, 415, "UnsupportedMediaType",
                                 "request body must be application/json");
            // With exceptions turned off, bad input comes back as a discarded value. Parsing needs
            // no tenant state, so it is done before the lock is taken.
            body = Json::parse(req.body, nullptr, false);
            if (body.is_discarded())
                return SendError(res, 400, "MalformedJSON", "request body is not valid JSON");
        }
        idempotencyKey = req.get_header_value("Idempotency-Key");
        if (idempotencyKey.empty() || idempotencyKey.size() > 255)
            return SendError(res, 400, "IdempotencyKeyMissing",
                             "POST and PATCH need an Idempotency-Key header (1 to 255 characters)");
    }

    // Only one of the two gets locked; both are declared at this level so that the lock lasts to
    // the end of run. For a keyed request the lookup, the handler and the storing of the reply are
    // thus one step, and a repeat arriving meanwhile waits until the first has finished.
    std::unique_lock<std::shared_mutex> exclusive(tenant_.mu, std::defer_lock);
    std::shared_lock<std::shared_mutex> shared(tenant_.mu, std::defer_lock);
    if (writes) {
        exclusive.lock();
        tenant_.touch();
    } else {
        shared.lock();
    }

    std::string origin = originOf(req);
    auto outcome = auth_.authenticate(req, tenant_.cat, origin);
    if (auto* refusal = std::get_if<AuthRefusal>(&outcome)) {
        for (const auto& c : refusal->challenges)
            res.set_header("WWW-Authenticate", c);
        return SendError(res, refusal->status, refusal->code, refusal->message);
    }
    const Caller& caller = std::get<Caller>(outcome);
    if (!route.spec.scope.empty() && !caller.hasScope(route.spec.scope)) {
        AuthRefusal refusal = Authenticator::missingScope(route.spec.scope, origin);
        res.set_header("WWW-Authenticate", refusal.challenges.front());
        return SendError(res, refusal.status, refusal.code, refusal.message);
    }
    for (const auto& [name, value] : req.params) {
        const auto& allowed = route.spec.params;
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return SendError(res, 422, "UnprocessableEntity", "unknown parameter " + name);
    }

    std::string replyKey, fingerprint;
    if (keyed) {
        // The user id keeps equal keys of different users apart.
        replyKey = std::to_string(caller.userId) + "\n" + idempotencyKey;
        // Covers the query string and the raw body bytes, so the same JSON with its members
        // reordered counts as a different request.
        fingerprint = req.method + " " + req.target + "\n" + Md5Hex(req.body);
        if (auto it = tenant_.replies.find(replyKey); it != tenant_.replies.end()) {
            if (it->second.fingerprint != fingerprint)
                return SendError(res, 422, "IdempotencyKeyReused",
                                 "Idempotency-Key " + idempotencyKey +
                                     " was already used for a different request");
            res.status = it->second.status;
            res.set_header("Idempotent-Replayed", "true");
            if (!it->second.body.empty())
                SetJsonBody(res, it->second.body);
            return;
        }
    }

    Call call{req,
              res,
              tenant_,
              tenant_.cat,
              caller,
              std::move(args),
              std::move(body),
              tenant_.currentUrlPeriod(),
              200,
              {}};
    try {
        route.spec.handler(call);
    } catch (const ApiFailure& failure) {
        call.status = failure.status;
        call.reply = ErrorBody(failure.code, failure.message);
        // The handler may have set X-Total before it failed, and an error body is no list.
        res.headers.erase("X-Total");
    } catch (const std::exception& e) {
        call.status = 500;
        call.reply = ErrorBody("InternalError", e.what());
    }
    // Also after a refusal: a write may have changed records before it found the problem.
    if (writes)
        tenant_.touch();
    // Refusals from the handler below 500 are stored too, so a repeat gets the same 4xx without
    // running it again. After a 5xx nothing is stored and a repeat starts afresh.
    if (keyed && call.status < 500) {
        tenant_.replies[replyKey] = {fingerprint, call.status, call.reply};
        tenant_.replyOrder.push_back(replyKey);
        // A key is pushed only when it was not found above, so it is queued once. The 50001st
        // reply drops the one stored first, however recently it was replayed, and its key then
        // counts as new.
        if (tenant_.replyOrder.size() > kMaxStoredReplies) {
            tenant_.replies.erase(tenant_.replyOrder.front());
            tenant_.replyOrder.pop_front();
        }
    }
    res.status = call.status;
    // noContent leaves the reply empty, so a 204 gets neither body nor Content-Type here.
    if (!call.reply.empty())
        SetJsonBody(res, std::move(call.reply));
}

}  // namespace shelvora::tenantsim
