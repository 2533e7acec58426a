#pragma once

#include <functional>
#include <string>
#include <vector>

#include <httplib.h>

#include "tenantsim/auth.hpp"
#include "tenantsim/render.hpp"
#include "tenantsim/tenant.hpp"

namespace shelvora::tenantsim {

struct Paging {
    int64_t page = 1;
    int64_t perPage = 25;
    int64_t offset() const { return (page - 1) * perPage; }
    // Index range [first, last) of this page within a list of `size` items.
    std::pair<std::size_t, std::size_t> range(std::size_t size) const {
        std::size_t first = std::min(size, static_cast<std::size_t>(offset()));
        return {first, std::min(size, first + static_cast<std::size_t>(perPage))};
    }
};

// One API request on its way through a handler.
struct Call {
    const httplib::Request& req;
    httplib::Response& res;
    Tenant& tenant;
    Catalogue& cat;
    const Caller& caller;
    std::vector<std::string> args;  // the path's variable segments, decoded
    Json body;                      // the parsed JSON body of a write, else null
    int64_t urlPeriod;

    int status = 200;
    std::string reply;

    Renderer render() const { return Renderer(tenant, urlPeriod); }
    void answer(int code, const Json& value) {
        status = code;
        reply = value.dump();
    }
    void answerText(int code, std::string text) {
        status = code;
        reply = std::move(text);
    }
    void noContent() {
        status = 204;
        reply.clear();
    }
    std::optional<std::string> param(const std::string& name) const;
    Paging paging(int64_t maxPerPage) const;
    // Sends a page of a list: `total` in X-Total and the page's serialised records as a bare
    // array, or as the array under `envelope` of an object.
    void answerPage(const std::vector<SharedText>& records, std::size_t total,
                    std::string_view envelope = {});
};

using Handler = std::function<void(Call&)>;

struct RouteSpec {
    std::string method;
    std::string path;  // "/hard_copies/{id}/borrow"; literal segments win over variables
    std::string_view scope;
    Handler handler;
    std::vector<std::string> params;  // accepted query parameters; anything else is a 422
};

// The REST API under /api/v3: routing, authentication, scopes, strict query parameters, body
// parsing, idempotency keys and the locking of the tenant state.
class Api {
  public:
    Api(Tenant& tenant, const Authenticator& auth, bool tls);
    void add(std::string method, std::string path, std::string_view scope, Handler handler,
             std::vector<std::string> params = {});
    void serve(const httplib::Request& req, httplib::Response& res);
    std::string originOf(const httplib::Request& req) const;

  private:
    struct Route {
        RouteSpec spec;
        std::vector<std::string> segments;
        int literals = 0;
    };
    const Route* match(const std::string& method, const std::vector<std::string>& segments,
                       std::vector<std::string>& args, bool& pathKnown) const;
    void run(const Route& route, const httplib::Request& req, httplib::Response& res,
             std::vector<std::string> args);

    Tenant& tenant_;
    const Authenticator& auth_;
    bool tls_;
    std::vector<Route> routes_;
};

void SendError(httplib::Response& res, int status, std::string_view code, std::string_view message);

// Route tables, one per resource family.
void AddPublicationRoutes(Api& api);
void AddSearchRoutes(Api& api);
void AddLibraryRoutes(Api& api);
void AddHardCopyRoutes(Api& api);
void AddPeopleRoutes(Api& api);

}  // namespace shelvora::tenantsim
