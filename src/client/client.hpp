#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "client/options.hpp"
#include "http/message.hpp"
#include "http/url.hpp"

namespace shelvora::client {

// The tenant API: one method per endpoint. Records come back as the raw bytes the API sent;
// a non-2xx answer is an apierr::APIError, a request without an answer an apierr::NetworkError.
// A Client holds no mutable state; several threads may use one at once.
class Client {
  public:
    using Ctx = const core::Context&;
    using Raw = core::Result<std::string>;

    static core::Result<Client> New(Options options);

    const http::URL& base() const { return base_; }

    Raw GetPublication(Ctx ctx, std::string_view id) const;
    Raw CreatePublication(Ctx ctx, std::string body) const;
    Raw UpdatePublication(Ctx ctx, std::string_view id, std::string body) const;
    core::Status DeletePublication(Ctx ctx, std::string_view id) const;
    core::Status RemoveAuthorFromPublication(Ctx ctx, std::string_view pid,
                                             std::string_view id) const;
    core::Status RemoveEditorFromPublication(Ctx ctx, std::string_view pid,
                                             std::string_view id) const;
    core::Status RemoveCategoryFromPublication(Ctx ctx, std::string_view pid,
                                               std::string_view id) const;
    core::Status RemoveIdentifierFromPublication(Ctx ctx, std::string_view pid,
                                                 std::string_view id) const;
    core::Status RemoveIdentifierFromPublicationByKey(Ctx ctx, std::string_view pid,
                                                      std::string_view type,
                                                      std::string_view value) const;

    Raw GetAsset(Ctx ctx, std::string_view id) const;
    Raw CreateAsset(Ctx ctx, std::string body) const;
    Raw UpdateAsset(Ctx ctx, std::string_view id, std::string body) const;
    core::Status DeleteAsset(Ctx ctx, std::string_view id) const;

    Raw GetAuthority(Ctx ctx, std::string_view id) const;
    Raw CreateAuthority(Ctx ctx, std::string body) const;
    Raw UpdateAuthority(Ctx ctx, std::string_view id, std::string body) const;
    Raw MergeAuthority(Ctx ctx, std::string_view id, std::string body) const;

    Raw GetCollection(Ctx ctx, std::string_view id) const;
    Raw CreateCollection(Ctx ctx, std::string body) const;
    Raw UpdateCollection(Ctx ctx, std::string_view id, std::string body) const;
    core::Status DeleteCollection(Ctx ctx, std::string_view id) const;
    Raw AddPublicationToCollection(Ctx ctx, std::string_view cid, std::string_view pid) const;
    core::Status RemovePublicationFromCollection(Ctx ctx, std::string_view cid,
                                                 std::string_view pid) const;

    Raw GetHardCopy(Ctx ctx, std::string_view id) const;
    Raw CreateHardCopy(Ctx ctx, std::string body) const;
    Raw UpdateHardCopy(Ctx ctx, std::string_view id, std::string body) const;
    core::Status DeleteHardCopy(Ctx ctx, std::string_view id) const;
    Raw BorrowHardCopy(Ctx ctx, std::string_view id, std::string body) const;
    Raw ReturnHardCopy(Ctx ctx, std::string_view id) const;

    Raw GetHardCopyLocation(Ctx ctx, std::string_view id) const;
    Raw UpdateHardCopyLocation(Ctx ctx, std::string_view id, std::string body) const;
    Raw MergeHardCopyLocation(Ctx ctx, std::string_view id, std::string body) const;

    Raw GetTask(Ctx ctx, std::string_view id) const;
    Raw UpdateTask(Ctx ctx, std::string_view id, std::string body) const;

    Raw GetUser(Ctx ctx, std::string_view id) const;
    Raw GetCurrentUser(Ctx ctx) const;
    Raw CreateUser(Ctx ctx, std::string body) const;
    Raw UpdateUser(Ctx ctx, std::string_view id, std::string body) const;
    core::Status DeleteUser(Ctx ctx, std::string_view id) const;

    // A GET of `path` (below the API base) answered with any status: what the pagers'
    // getter and the presign call need, which decode the answer themselves.
    core::Result<http::Response> Get(Ctx ctx, std::string_view path,
                                     const http::Query& query) const;

    // One request through the chain, redirects followed; any status comes back as a response,
    // a request without an answer as a NetworkError. `body` nullopt sends none.
    core::Result<http::Response> doRequest(Ctx ctx, std::string_view method, std::string_view path,
                                           const http::Query* query,
                                           std::optional<std::string> body,
                                           const http::Headers& extraHeaders) const;

  private:
    Client(http::URL base, std::shared_ptr<http::Transport> chain)
        : base_(std::move(base)), chain_(std::move(chain)) {}

    Raw getRaw(Ctx ctx, const std::string& path) const;
    core::Status del(Ctx ctx, const std::string& path, const http::Query* query) const;
    Raw delRaw(Ctx ctx, const std::string& path) const;
    Raw writeRaw(Ctx ctx, std::string_view method, const std::string& path,
                 std::optional<std::string> body) const;
    Raw post(Ctx ctx, const std::string& path, std::string body) const;
    Raw patch(Ctx ctx, const std::string& path, std::string body) const;

    http::URL base_;
    std::shared_ptr<http::Transport> chain_;
};

// "/" followed by the identifier as exactly one escaped path segment.
std::string PathSegment(std::string_view id);
std::string collectionPath(std::string_view cid);
std::string membershipPath(std::string_view cid, std::string_view pid);

// The body of a successful answer, or the error that stands for the answer: FromResponse's
// for a non-2xx status, "read response body: ..." when the body broke off.
core::Result<std::string> ReadSuccessBody(core::Result<http::Response> outcome);

}  // namespace shelvora::client
