/*
 * Builds the simulated service out of its parts and runs it on one httplib server. Start() settles
 * address, credentials and TLS, creates the tenant, authenticator, API and optional extensions,
 * registers handlers and routes, binds the port and only then starts the listener thread. A
 * request first gets its id and may be answered by the extensions; otherwise it goes to a route,
 * and the answer passes through the request log. The handlers run on worker threads and share the
 * tenant's catalogue, which is read under its shared mutex. The destructor stops the listener and
 * joins its thread before that shared state goes away.
 */
#include "tenantsim/server.hpp"

#include <filesystem>
#include <fstream>
#include <shared_mutex>
#include <thread>

#include <httplib.h>

#include "tenantsim/api.hpp"
#include "tenantsim/extensions.hpp"
#include "tenantsim/sim_admin.hpp"
#include "tenantsim/storage.hpp"
#include "tenantsim/tenant.hpp"
#include "tenantsim/tls.hpp"

namespace shelvora::tenantsim {
namespace {

constexpr std::size_t kMaxRequestIdLength = 128;

// Echoes a client's request id when it is short printable ASCII, else makes a new one.
std::string RequestIdFor(const httplib::Request& req) {
    std::string given = req.get_header_value("X-Request-Id");
    // The range leaves out control characters, space and DEL, so an echoed id cannot break the
    // response header. Bytes from 0x80 up fail as well, being negative where char is signed and
    // above 0x7f where it is not.
    bool usable =
        !given.empty() && given.size() <= kMaxRequestIdLength &&
        std::all_of(given.begin(), given.end(), [](char c) { return c > 0x20 && c < 0x7f; });
    return usable ? given : RandomHex(8);
}

// Judges by the headers alone, because the pre-routing hook that asks runs before the body is
// read.
bool CarriesBody(const httplib::Request& req) {
    return req.has_header("Transfer-Encoding") ||
           req.get_header_value<std::uint64_t>("Content-Length") > 0;
}

struct HostPort {
    std::string host;
    int port = 0;
};

core::Result<HostPort> ParseAddr(const std::string& addr) {
    // The last colon separates the port, so the colons inside an IPv6 address stay with the host:
    // "[::1]:8080" gives "[::1]" and "8080".
    std::size_t colon = addr.rfind(':');
    if (colon == std::string::npos)
        return core::Fail("invalid --addr \"" + addr + "\": want host:port");
    std::string host = addr.substr(0, colon);
    // The brackets only mark off an IPv6 address and are not part of it; hostText() puts them
    // back.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    auto port = ParseInt(addr.substr(colon + 1));
    // Port 0 passes on purpose, as Start() takes it as a request for any free port. An empty host,
    // as in ":8080", is refused.
    if (host.empty() || !port || *port < 0 || *port > 65535)
        return core::Fail("invalid --addr \"" + addr + "\": want host:port");
    return HostPort{host, static_cast<int>(*port)};
}

}  // namespace

// The order of the members matters: they are destroyed in reverse, so the http server goes before
// the log, extensions, API and tenant that its handlers use. The thread has to be joined before
// that, since destroying a joinable std::thread ends the process.
struct Server::Impl {
    ServerOptions options;
    std::string token, adminPassword, bindHost;
    TlsFiles tls;
    int port = 0;
    std::unique_ptr<Tenant> tenant;
    std::unique_ptr<Authenticator> auth;
    std::unique_ptr<Api> api;
    std::unique_ptr<Extensions> extensions;
    RequestLog log;
    std::unique_ptr<httplib::Server> http;
    std::thread thread;

    std::string hostText() const {
        // A colon in the bound host marks an IPv6 address, which needs brackets before a port:
        // "::1" with port 8080 becomes "[::1]:8080".
        bool v6 = bindHost.find(':') != std::string::npos;
        return (v6 ? "[" + bindHost + "]" : bindHost) + ":" + std::to_string(port);
    }
    std::string originText() const {
        return (tls.caFile.empty() ? "http://" : "https://") + hostText();
    }
    bool isAdmin(const httplib::Request& req) {
        // Callers must not hold tenant->mu already, because a shared_mutex cannot be locked again
        // by the thread that owns it.
        std::shared_lock lock(tenant->mu);
        return auth->isAdminCredential(req, tenant->cat);
    }
};

core::Status WriteFileAtomically(const std::string& path, const std::string& text) {
    // The temporary file lies in the target's directory, so the rename stays within one file
    // system and a reader of `path` never meets a half-written file. The random suffix keeps
    // concurrent writers apart.
    std::string tmp = path + ".tmp." + RandomHex(4);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // Closed by hand before the check, because buffered data may fail to reach the disk only
        // at this point and the stream's destructor would hide that.
        out.close();
        if (!out)
            return core::Fail("write " + path + ": cannot write " + tmp);
    }
    std::error_code ec;
    std::filesystem::permissions(
        tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ec);
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return core::Fail("write " + path + ": " + ec.message());
    }
    return {};
}

core::Result<std::unique_ptr<Server>> Server::Start(ServerOptions options) {
    auto impl = std::make_unique<Impl>();
    auto addr = ParseAddr(options.addr);
    if (!addr)
        return core::Fail(addr.error());
    impl->bindHost = addr->host;
    // The values in use are kept here; an option left empty stays empty in options, so read
    // token() and adminPassword() instead.
    impl->token = options.token.empty() ? RandomToken() : options.token;
    impl->adminPassword = options.adminPassword.empty() ? RandomToken() : options.adminPassword;
    if (!options.tlsDir.empty()) {
        auto tls = EnsureTlsFiles(options.tlsDir);
        if (!tls)
            return core::Fail(core::Wrap("set up TLS", tls.error()));
        impl->tls = *tls;
        // SSLServer derives from httplib::Server, so the rest of Start() handles both kinds alike.
        impl->http = std::make_unique<httplib::SSLServer>(impl->tls.certFile.c_str(),
                                                          impl->tls.keyFile.c_str());
    } else {
        impl->http = std::make_unique<httplib::Server>();
    }
    if (!impl->http->is_valid())
        return core::Fail("start server: cannot load the TLS certificate from " + options.tlsDir);

    TenantSettings settings{"",
                            options.urlTtl,
                            options.seed,
                            options.adminEmail,
                            impl->adminPassword,
                            options.maxUploadBytes};
    impl->tenant = std::make_unique<Tenant>(std::move(settings));
    impl->auth = std::make_unique<Authenticator>(impl->token);
    impl->api = std::make_unique<Api>(*impl->tenant, *impl->auth, !impl->tls.caFile.empty());
    AddPublicationRoutes(*impl->api);
    AddSearchRoutes(*impl->api);
    AddLibraryRoutes(*impl->api);
    AddHardCopyRoutes(*impl->api);
    AddPeopleRoutes(*impl->api);

    // Handlers capture this raw pointer. It stays valid when the unique_ptr moves into the Server
    // below, since the Impl itself does not move.
    Impl* self = impl.get();
    ExtensionHooks hooks{
        [self](const httplib::Request& req) { return self->api->originOf(req); },
        [self] {
            // Guards the admin's record against a reset, which rewrites the catalogue under the
            // exclusive lock. Code that calls this hook must therefore not hold tenant->mu.
            std::shared_lock lock(self->tenant->mu);
            const User& admin = self->tenant->cat.users.at(self->tenant->cat.adminUserId);
            return Caller{admin.doc["id"], admin.doc["email"], RoleOf(admin), AllScopes(), false};
        }};
    auto extensions = MakeExtensions(options, hooks);
    if (!extensions)
        return core::Fail(extensions.error());
    impl->extensions = std::move(*extensions);
    // MakeExtensions() can succeed with a null pointer, so each use of the extensions is guarded.
    if (impl->extensions)
        impl->auth->setTokenVerifier(impl->extensions->tokenVerifier());

    httplib::Server& http = *impl->http;
    http.set_tcp_nodelay(true);
    http.set_keep_alive_max_count(100000);
    http.set_keep_alive_timeout(30);
    // The extra 1 MiB lets a form with a file of the full size reach the upload route, which
    // applies the exact limit and answers in its own format.
    http.set_payload_max_length(options.maxUploadBytes + (1u << 20));
    // A kept-alive connection occupies a worker, so at least two are created even when the option
    // says 1 or less.
    int threads = std::max(2, options.threads);
    http.new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    http.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
        // Set before the extensions are asked, so their answers carry the id too.
        res.set_header("X-Request-Id", RequestIdFor(req));
        if (self->extensions && self->extensions->intercept(req, res)) {
            // An answer given before routing leaves the request's body unread on the socket,
            // where it would be parsed as the next request of a kept-alive connection.
            if (CarriesBody(req))
                res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Recorded before the answer goes out, so a client that got its answer finds the request.
    http.set_post_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
        self->log.record(req, res);
    });
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
            SendError(res, 500, "InternalError", "the service failed to handle the request");
        });
    // httplib calls this for answers with status 400 and above. A body that a handler has already
    // written is kept; only bare failures get a standard one.
    http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (res.body.empty())
            SendError(res, res.status, res.status == 404 ? "NotFound" : "BadRequest",
                      res.status == 404 ? "no route for " + req.method + " " + req.path
                                        : "the request could not be handled");
    });
    // The server tries its routes' patterns in order of registration; the API, by far the
    // busiest, goes first so its requests do not pay for the others' regular expressions.
    auto serveApi = [self](const httplib::Request& req, httplib::Response& res) {
        self->api->serve(req, res);
    };
    const httplib::Server::Handler apiHandler = serveApi;
    http.Get(R"(/api/v3/.*)", apiHandler);
    http.Delete(R"(/api/v3/.*)", apiHandler);
    http.Post(R"(/api/v3/.*)", apiHandler);
    http.Patch(R"(/api/v3/.*)", apiHandler);
    const std::function<bool(const httplib::Request&)> isAdmin =
        [self](const httplib::Request& req) { return self->isAdmin(req); };
    if (impl->extensions)
        impl->extensions->registerRoutes(http, isAdmin);
    AddStorageRoutes(http, *impl->tenant);
    AddSimRoutes(http, *impl->tenant, impl->log, isAdmin);

    if (addr->port == 0) {
        impl->port = http.bind_to_any_port(addr->host);
    } else {
        // Folded to -1 on failure so that one check covers both ways of binding.
        impl->port = http.bind_to_port(addr->host, addr->port) ? addr->port : -1;
    }
    if (impl->port <= 0)
        return core::Fail("listen on " + options.addr + ": cannot bind");
    // The origin contains the real port, known only after binding, and must be set before the
    // listener serves requests that build URLs from it.
    impl->tenant->setOrigin(impl->originText());
    // Moved only now because the steps above still read options; anything below must use
    // impl_->options.
    impl->options = std::move(options);
    impl->thread = std::thread([self] { self->http->listen_after_bind(); });
    // Waits for the accept loop to report that it runs, for about a second at most (500 times 2
    // ms), before the ready file is written.
    for (int i = 0; i < 500 && !impl->http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    // The constructor is private, so make_unique cannot call it. If the ready file then fails,
    // destroying this server stops and joins the listener.
    std::unique_ptr<Server> server(new Server(std::move(impl)));
    if (!server->impl_->options.readyFile.empty())
        if (auto written = WriteFileAtomically(server->impl_->options.readyFile,
                                               server->facts().dump(2) + "\n");
            !written)
            return core::Fail(written.error());
    return server;
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
    // Stopping comes first, as wait() alone would block until somebody else stops the server.
    stop();
    wait();
}

int Server::port() const {
    return impl_->port;
}
std::string Server::host() const {
    return impl_->hostText();
}
std::string Server::origin() const {
    return impl_->originText();
}
std::string Server::baseUrl() const {
    return origin() + "/api/v3";
}
const std::string& Server::token() const {
    return impl_->token;
}
const std::string& Server::adminEmail() const {
    return impl_->options.adminEmail;
}
const std::string& Server::adminPassword() const {
    return impl_->adminPassword;
}
const std::string& Server::caFile() const {
    return impl_->tls.caFile;
}
Tenant& Server::tenant() {
    return *impl_->tenant;
}

Json Server::facts() const {
    Json facts = {{"host", host()},
                  {"base_url", baseUrl()},
                  {"origin", origin()},
                  {"port", port()},
                  {"token", token()},
                  {"admin_email", adminEmail()},
                  {"admin_password", adminPassword()},
                  {"issuer", origin()}};
    // Without TLS the member is left out altogether rather than given as an empty string.
    if (!caFile().empty())
        facts["ca_file"] = caFile();
    return facts;
}

void Server::stop() {
    if (impl_->http)
        impl_->http->stop();
}

void Server::wait() {
    // Not joinable after an earlier wait(), so the destructor's call then returns at once.
    if (impl_->thread.joinable())
        impl_->thread.join();
}

}  // namespace shelvora::tenantsim
