/*
 * Keeps a bounded log of answered requests and serves it, with counts of the tenant's records, to
 * holders of the admin credential. Server's post-routing hook feeds record(), which masks
 * credentials before an entry is stored; the state route reads the log back and the reset route
 * empties it after reseeding the tenant. The log has its own mutex, separate from the tenant's,
 * because worker threads record and read at the same time.
 */
#include "tenantsim/sim_admin.hpp"

#include <shared_mutex>

#include "tenantsim/api.hpp"

namespace shelvora::tenantsim {
namespace {

std::string Redacted(const std::string& name, const std::string& value) {
    // Header names are case-insensitive, hence the lower-case comparison. "Bearer abc" is kept as
    // "Bearer [redacted]", and a value without a space is replaced whole.
    std::string lower = Lower(name);
    if (lower != "authorization" && lower != "proxy-authorization" && lower != "cookie")
        return value;
    std::size_t space = value.find(' ');
    return (space == std::string::npos ? std::string() : value.substr(0, space + 1)) + "[redacted]";
}

void HideSecrets(Json& value) {
    if (value.is_array()) {
        for (Json& element : value)
            HideSecrets(element);
        return;
    }
    if (!value.is_object())
        return;
    for (auto& [key, member] : value.items()) {
        std::string lower = Lower(key);
        // Matches any part of the name, so "new_password" is hidden too. The member is replaced
        // whole, even if it is an object or array; other members are searched recursively.
        if (lower.find("password") != std::string::npos ||
            lower.find("secret") != std::string::npos || lower.find("token") != std::string::npos)
            member = "[redacted]";
        else
            HideSecrets(member);
    }
}

// JSON request bodies are kept decoded so a test can check exactly which members a client
// sent; other bodies (uploads, forms) only by their size.
Json LoggedBody(const httplib::Request& req) {
    constexpr std::size_t kMaxLoggedBody = std::size_t{64} * 1024;
    // Null in the log means the body was not kept; body_bytes still gives its size.
    if (req.body.empty() || req.body.size() > kMaxLoggedBody ||
        !Lower(req.get_header_value("Content-Type")).starts_with("application/json"))
        return nullptr;
    // Parsing without exceptions turns malformed JSON into a discarded value, so a bad body cannot
    // throw while its answer is being finished.
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded())
        return nullptr;
    HideSecrets(body);
    return body;
}

}  // namespace

void RequestLog::record(const httplib::Request& req, const httplib::Response& res) {
    // Bytes that never parsed as a request (such as the unread body left behind by an answer
    // given before routing) are no client's request.
    if (req.method.empty() || req.path.starts_with("/_sim/"))
        return;
    Json headers = Json::object();
    // A header sent several times leaves one member, holding the last value; the query below works
    // the same way.
    for (const auto& [name, value] : req.headers)
        headers[name] = Redacted(name, value);
    Json query = Json::object();
    for (const auto& [name, value] : req.params)
        query[name] = value;
    // Taken from the raw target, so the path is logged with its percent-encoding. Without a "?"
    // find() gives npos and the whole target is kept.
    std::string path = req.target.substr(0, req.target.find('?'));
    Json entry = {{"method", req.method},    {"path", path},
                  {"query", query},          {"headers", headers},
                  {"status", res.status},    {"body_bytes", req.body.size()},
                  {"body", LoggedBody(req)}, {"at", NowRfc3339()}};
    // The entry is built before locking, so workers wait for each other only during the append.
    std::lock_guard lock(mu_);
    ++total_;
    entries_.push_back(std::move(entry));
    // The total goes on counting past the cap: after 250 requests it says 250, while the log holds
    // the last 200.
    if (entries_.size() > kKept)
        entries_.pop_front();
}

Json RequestLog::recent() const {
    std::lock_guard lock(mu_);
    return Json(entries_);
}

uint64_t RequestLog::total() const {
    std::lock_guard lock(mu_);
    return total_;
}

void RequestLog::clear() {
    std::lock_guard lock(mu_);
    entries_.clear();
    total_ = 0;
}

void AddSimRoutes(httplib::Server& server, Tenant& tenant, RequestLog& log,
                  const std::function<bool(const httplib::Request&)>& isAdmin) {
    // The routes registered below hold the tenant and the log by reference, so both must outlive
    // the server's handlers; isAdmin and this helper are copied.
    auto refuse = [](httplib::Response& res) {
        res.set_header("WWW-Authenticate", "Basic realm=\"tenantsim admin\"");
        SendError(res, 401, "unauthorized", "the /_sim routes need the admin credential");
    };
    server.Get("/_sim/state", [&tenant, &log, isAdmin, refuse](const httplib::Request& req,
                                                               httplib::Response& res) {
        if (!isAdmin(req))
            return refuse(res);
        Json counts;
        {
            // Covers only the counts. The log is read after the lock is released, so its figures
            // may be slightly newer.
            std::shared_lock lock(tenant.mu);
            const Catalogue& cat = tenant.cat;
            counts = {{"publications", cat.publications.size()},
                      {"authorities", cat.authorities.size()},
                      {"collections", cat.collections.size()},
                      {"hard_copies", cat.hardCopies.size()},
                      {"locations", cat.locations.size()},
                      {"users", cat.users.size()},
                      {"tasks", cat.tasks.size()},
                      {"assets", cat.assets.size()},
                      {"categories", cat.categories.size()},
                      {"idempotency_records", tenant.replies.size()}};
        }
        Json state = {{"counts", counts},
                      {"requests_total", log.total()},
                      {"requests", log.recent()},
                      {"objects", tenant.objects.describe()}};
        res.set_content(state.dump(), "application/json; charset=utf-8");
    });
    server.Post("/_sim/reset", [&tenant, &log, isAdmin, refuse](const httplib::Request& req,
                                                                httplib::Response& res) {
        if (!isAdmin(req))
            return refuse(res);
        {
            // Taken only after isAdmin() has returned, because that check locks the same mutex in
            // shared mode and would deadlock here.
            std::unique_lock lock(tenant.mu);
            tenant.reset();
        }
        // record() skips /_sim/ paths, so the reset itself does not show up in the emptied log.
        log.clear();
        res.set_content(Json{{"reset", true}}.dump(), "application/json; charset=utf-8");
    });
}

}  // namespace shelvora::tenantsim
