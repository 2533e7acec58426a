#include <httplib.h>

#include <functional>

#include "client_live/live.hpp"

namespace shelvora::client::live {
namespace {

using Outcome = core::Result<std::string>;

// The records one pass over the endpoints works on. Ids stay JSON values (numbers or UUID
// texts) so they compare exactly with the records the API answers.
struct Ids {
    Json pub, doomedPub, author, editor, category, identifier;
    std::string identifierType, identifierValue;
    Json asset, upload;
    Json authority, mergeSource, mergeTarget;
    Json collection, doomedCollection;
    Json hardCopy, doomedHardCopy;
    Json location, mergeLocation;
    std::string mergeLocationTarget;
    Json task, user, doomedUser;
    // Every write body is replaced by one its request record refuses.
    bool badBodies = false;

    std::string body(const Json& good) const {
        return badBodies ? std::string(R"({"colour":"red"})") : good.dump();
    }
};

std::string text(const Json& id) {
    return id.is_string() ? id.get<std::string>() : id.dump();
}

// Ids that name nothing: numbers for the numbered kinds, a UUID for the others.
Ids unknownIds() {
    const Json number = 987654;
    const Json uuid = "00000000-0000-4000-8000-000000000000";
    Ids ids;
    ids.pub = ids.doomedPub = ids.category = ids.identifier = number;
    ids.author = ids.editor = ids.authority = ids.mergeSource = ids.mergeTarget = uuid;
    ids.identifierType = "isbn";
    ids.identifierValue = "no-such-value";
    ids.asset = ids.upload = ids.collection = ids.doomedCollection = uuid;
    ids.hardCopy = ids.doomedHardCopy = ids.task = ids.user = ids.doomedUser = number;
    ids.location = ids.mergeLocation = uuid;
    ids.mergeLocationTarget = "No such shelf";
    return ids;
}

Outcome done(const core::Status& status) {
    if (!status)
        return core::Fail(status.error());
    return std::string();
}

struct Endpoint {
    const char* name;
    // The scope the route needs; "" for any valid credential.
    std::string scope;
    // The call names a record, so unknown ids answer 404.
    bool namesRecord;
    // The call sends a body, so a body its request record refuses answers 422.
    bool sendsBody;
    std::function<Outcome(const Client&, const Ids&)> call;
    // Members the happy answer must carry. Null for calls answered without a record: those
    // removed something, so the same call again finds nothing.
    std::function<Json(const Ids&)> want;
};

using C = const Client&;
using I = const Ids&;

// In an order a single pass can follow: reads and updates before the removals they depend on.
std::vector<Endpoint> endpoints() {
    const std::string lr = "library:read", lw = "library:write";
    return {
        {"GetPublication", lr, true, false,
         [](C c, I i) { return c.GetPublication(ctx(), text(i.pub)); },
         [](I i) {
             return Json{{"id", i.pub}};
         }},
        {"CreatePublication", lw, false, true,
         [](C c, I i) {
             return c.CreatePublication(ctx(), i.body({{"title", "Fresh"}}));
         },
         [](I) {
             return Json{{"title", "Fresh"}};
         }},
        {"UpdatePublication", lw, true, true,
         [](C c, I i) {
             return c.UpdatePublication(ctx(), text(i.pub), i.body({{"title", "Renamed"}}));
         },
         [](I i) {
             return Json{{"id", i.pub}, {"title", "Renamed"}};
         }},
        {"RemoveAuthorFromPublication", lw, true, false,
         [](C c, I i) {
             return done(c.RemoveAuthorFromPublication(ctx(), text(i.pub), text(i.author)));
         },
         nullptr},
        {"RemoveEditorFromPublication", lw, true, false,
         [](C c, I i) {
             return done(c.RemoveEditorFromPublication(ctx(), text(i.pub), text(i.editor)));
         },
         nullptr},
        {"RemoveCategoryFromPublication", lw, true, false,
         [](C c, I i) {
             return done(c.RemoveCategoryFromPublication(ctx(), text(i.pub), text(i.category)));
         },
         nullptr},
        {"RemoveIdentifierFromPublication", lw, true, false,
         [](C c, I i) {
             return done(c.RemoveIdentifierFromPublication(ctx(), text(i.pub), text(i.identifier)));
         },
         nullptr},
        {"RemoveIdentifierFromPublicationByKey", lw, true, false,
         [](C c, I i) {
             return done(c.RemoveIdentifierFromPublicationByKey(
                 ctx(), text(i.pub), i.identifierType, i.identifierValue));
         },
         nullptr},
        {"DeletePublication", lw, true, false,
         [](C c, I i) { return done(c.DeletePublication(ctx(), text(i.doomedPub))); }, nullptr},

        {"GetAsset", lr, true, false, [](C c, I i) { return c.GetAsset(ctx(), text(i.asset)); },
         [](I i) {
             return Json{{"id", i.asset}};
         }},
        {"CreateAsset", lw, false, true,
         [](C c, I i) {
             return c.CreateAsset(ctx(), i.body({{"publication_id", i.pub},
                                                 {"name", "Attached"},
                                                 {"file",
                                                  {{"id", i.upload},
                                                   {"storage", "cache"},
                                                   {"metadata",
                                                    {{"size", 9},
                                                     {"filename", "live.pdf"},
                                                     {"mime_type", "application/pdf"}}}}}}));
         },
         [](I) {
             return Json{{"name", "Attached"}, {"size", 9}, {"filename", "live.pdf"}};
         }},
        {"UpdateAsset", lw, true, true,
         [](C c, I i) {
             return c.UpdateAsset(ctx(), text(i.asset), i.body({{"name", "Renamed"}}));
         },
         [](I i) {
             return Json{{"id", i.asset}, {"name", "Renamed"}};
         }},
        {"DeleteAsset", lw, true, false,
         [](C c, I i) { return done(c.DeleteAsset(ctx(), text(i.asset))); }, nullptr},

        {"GetAuthority", lr, true, false,
         [](C c, I i) { return c.GetAuthority(ctx(), text(i.authority)); },
         [](I i) {
             return Json{{"id", i.authority}};
         }},
        {"CreateAuthority", lw, false, true,
         [](C c, I i) {
             return c.CreateAuthority(ctx(), i.body({{"name", "Fresh, Fay"}, {"type", "person"}}));
         },
         [](I) {
             return Json{{"name", "Fresh, Fay"}};
         }},
        {"UpdateAuthority", lw, true, true,
         [](C c, I i) {
             return c.UpdateAuthority(ctx(), text(i.authority), i.body({{"notes", "checked"}}));
         },
         [](I i) {
             return Json{{"id", i.authority}, {"notes", "checked"}};
         }},
        {"MergeAuthority", lw, true, true,
         [](C c, I i) {
             return c.MergeAuthority(ctx(), text(i.mergeSource),
                                     i.body({{"target_authority_id", i.mergeTarget}}));
         },
         [](I i) {
             return Json{{"id", i.mergeTarget}};
         }},

        {"GetCollection", lr, true, false,
         [](C c, I i) { return c.GetCollection(ctx(), text(i.collection)); },
         [](I i) {
             return Json{{"id", i.collection}};
         }},
        {"CreateCollection", lw, false, true,
         [](C c, I i) {
             return c.CreateCollection(ctx(), i.body({{"name", "Fresh shelf"}}));
         },
         [](I) {
             return Json{{"name", "Fresh shelf"}};
         }},
        {"UpdateCollection", lw, true, true,
         [](C c, I i) {
             return c.UpdateCollection(ctx(), text(i.collection), i.body({{"description", "d"}}));
         },
         [](I i) {
             return Json{{"id", i.collection}, {"description", "d"}};
         }},
        {"AddPublicationToCollection", lw, true, false,
         [](C c, I i) {
             return c.AddPublicationToCollection(ctx(), text(i.collection), text(i.pub));
         },
         [](I i) {
             return Json{{"id", i.collection}};
         }},
        {"RemovePublicationFromCollection", lw, true, false,
         [](C c, I i) {
             return done(c.RemovePublicationFromCollection(ctx(), text(i.collection), text(i.pub)));
         },
         nullptr},
        {"DeleteCollection", lw, true, false,
         [](C c, I i) { return done(c.DeleteCollection(ctx(), text(i.doomedCollection))); },
         nullptr},

        {"GetHardCopy", lr, true, false,
         [](C c, I i) { return c.GetHardCopy(ctx(), text(i.hardCopy)); },
         [](I i) {
             return Json{{"id", i.hardCopy}};
         }},
        {"CreateHardCopy", lw, false, true,
         [](C c, I i) {
             return c.CreateHardCopy(ctx(),
                                     i.body({{"publication_id", i.pub}, {"shelfmark", "Z 9"}}));
         },
         [](I) {
             return Json{{"shelfmark", "Z 9"}};
         }},
        {"UpdateHardCopy", lw, true, true,
         [](C c, I i) {
             return c.UpdateHardCopy(ctx(), text(i.hardCopy), i.body({{"shelfmark", "Q 1"}}));
         },
         [](I i) {
             return Json{{"id", i.hardCopy}, {"shelfmark", "Q 1"}};
         }},
        {"BorrowHardCopy", lw, true, true,
         [](C c, I i) { return c.BorrowHardCopy(ctx(), text(i.hardCopy), i.body(Json::object())); },
         [](I i) {
             return Json{{"id", i.hardCopy}};
         }},
        {"ReturnHardCopy", lw, true, false,
         [](C c, I i) { return c.ReturnHardCopy(ctx(), text(i.hardCopy)); },
         [](I i) {
             return Json{{"id", i.hardCopy}};
         }},
        {"DeleteHardCopy", lw, true, false,
         [](C c, I i) { return done(c.DeleteHardCopy(ctx(), text(i.doomedHardCopy))); }, nullptr},

        {"GetHardCopyLocation", lr, true, false,
         [](C c, I i) { return c.GetHardCopyLocation(ctx(), text(i.location)); },
         [](I i) {
             return Json{{"id", i.location}};
         }},
        {"UpdateHardCopyLocation", lw, true, true,
         [](C c, I i) {
             return c.UpdateHardCopyLocation(ctx(), text(i.location),
                                             i.body({{"name", "Renamed shelf"}}));
         },
         [](I i) {
             return Json{{"id", i.location}, {"name", "Renamed shelf"}};
         }},
        {"MergeHardCopyLocation", lw, true, true,
         [](C c, I i) {
             return c.MergeHardCopyLocation(
                 ctx(), text(i.mergeLocation),
                 i.body({{"target_location_name", i.mergeLocationTarget}}));
         },
         [](I i) {
             return Json{{"name", i.mergeLocationTarget}};
         }},

        {"GetTask", "tasks:read", true, false,
         [](C c, I i) { return c.GetTask(ctx(), text(i.task)); },
         [](I i) {
             return Json{{"id", i.task}};
         }},
        {"UpdateTask", "tasks:write", true, true,
         [](C c, I i) {
             return c.UpdateTask(ctx(), text(i.task), i.body({{"status", "done"}}));
         },
         [](I i) {
             return Json{{"id", i.task}, {"status", "done"}};
         }},

        {"GetUser", "users:read", true, false,
         [](C c, I i) { return c.GetUser(ctx(), text(i.user)); },
         [](I i) {
             return Json{{"id", i.user}};
         }},
        {"GetCurrentUser", "", false, false, [](C c, I) { return c.GetCurrentUser(ctx()); },
         [](I) {
             return Json{{"email", "admin@tenantsim.test"}};
         }},
        {"CreateUser", "users:write", false, true,
         [](C c, I i) {
             return c.CreateUser(ctx(),
                                 i.body({{"email", "fresh@example.org"}, {"name", "Fresh"}}));
         },
         [](I) {
             return Json{{"email", "fresh@example.org"}};
         }},
        {"UpdateUser", "users:write", true, true,
         [](C c, I i) {
             return c.UpdateUser(ctx(), text(i.user), i.body({{"locale", "de"}}));
         },
         [](I i) {
             return Json{{"id", i.user}, {"locale", "de"}};
         }},
        {"DeleteUser", "users:write", true, false,
         [](C c, I i) { return done(c.DeleteUser(ctx(), text(i.doomedUser))); }, nullptr},
    };
}

// Whether `record` carries every member of `want` with the same value.
::testing::AssertionResult carries(const std::string& raw, const Json& want) {
    Json record = Json::parse(raw, nullptr, false);
    if (!record.is_object())
        return ::testing::AssertionFailure() << "not a JSON object: " << raw.substr(0, 200);
    for (const auto& [key, value] : want.items()) {
        if (!record.contains(key) || record[key] != value)
            return ::testing::AssertionFailure()
                   << key << " is " << (record.contains(key) ? record[key].dump() : "absent")
                   << ", want " << value.dump();
    }
    return ::testing::AssertionSuccess();
}

class EndpointsTest : public LiveTest {
  protected:
    // OAuth tokens of this tenant may only read users; the static token may do anything.
    tenantsim::ServerOptions options() const override {
        auto o = LiveTest::options();
        o.grantedScope = "users:read";
        return o;
    }

    // Records of every kind for one pass, made directly at the service.
    Ids world() {
        Ids ids;
        Json pub = adminCall(
            "POST", "/publications",
            {{"title", "Relations"},
             {"authors", {{{"name", "Doe, Jane"}}}},
             {"editors", {{{"name", "Roe, Rick"}}}},
             {"categories", {{{"name", "Physics"}}}},
             {"identifiers",
              {{{"type", "isbn"}, {"value", "978-1"}}, {{"type", "doi"}, {"value", "10.9/z"}}}},
             {"hard_copies",
              {{{"location", "Live A"}, {"shelfmark", "A 1"}},
               {{"location", "Live B"}, {"shelfmark", "B 1"}},
               {{"location", "Live C"}, {"shelfmark", "C 1"}}}}});
        ids.pub = pub["id"];
        ids.author = ids.authority = pub["authors"][0]["id"];
        ids.editor = pub["editors"][0]["id"];
        ids.category = pub["categories"][0]["id"];
        ids.identifier = pub["identifiers"][0]["id"];
        ids.identifierType = pub["identifiers"][1]["type"];
        ids.identifierValue = pub["identifiers"][1]["value"];
        ids.hardCopy = pub["hard_copies"][0]["id"];
        ids.doomedPub = adminCall("POST", "/publications", {{"title", "Doomed"}})["id"];

        Json all = adminCall("GET", "/publications/all?per_page=100");
        for (const auto& p : all["records"]) {
            if (!p["assets"].empty()) {
                ids.asset = p["assets"][0]["id"];
                break;
            }
        }
        ids.mergeSource =
            adminCall("POST", "/authorities", {{"name", "Source, Sam"}, {"type", "person"}})["id"];
        ids.mergeTarget =
            adminCall("POST", "/authorities", {{"name", "Target, Tina"}, {"type", "person"}})["id"];
        ids.collection = adminCall("POST", "/collections", {{"name", "Live"}})["id"];
        ids.doomedCollection = adminCall("POST", "/collections", {{"name", "Doomed"}})["id"];
        ids.doomedHardCopy = adminCall("POST", "/hard_copies", {{"publication_id", ids.pub}})["id"];
        for (const auto& loc : adminCall("GET", "/hard_copies/locations?q=Live")) {
            if (loc["name"] == "Live A")
                ids.location = loc["id"];
            if (loc["name"] == "Live C")
                ids.mergeLocation = loc["id"];
        }
        ids.mergeLocationTarget = "Live B";
        ids.task = adminCall("GET", "/tasks")[0]["id"];
        ids.user =
            adminCall("POST", "/users", {{"email", "live@example.org"}, {"name", "Live"}})["id"];
        ids.doomedUser = adminCall("POST", "/users",
                                   {{"email", "doomed@example.org"}, {"name", "Doomed"}})["id"];
        ids.upload = uploadPDF();
        for (const Json* id :
             {&ids.asset, &ids.location, &ids.mergeLocation, &ids.task, &ids.upload})
            EXPECT_FALSE(id->is_null());
        return ids;
    }

    // A PDF uploaded through presign and the uploader; its attachment id.
    Json uploadPDF() {
        TempFile file("%PDF-1.4\n");
        auto c = admin();
        auto policy = presign(c, "/assets/presign", "live.pdf", "application/pdf");
        EXPECT_TRUE(policy) << policy.error().text();
        if (!policy)
            return {};
        auto sent = uploadFile(*policy, file.path(), 9, "live.pdf");
        EXPECT_TRUE(sent) << sent.error().text();
        return upload::StripCachePrefix(policy->Fields.at("key"));
    }

    // An access token from the authorization server, limited to reading users.
    std::string narrowToken() {
        httplib::Client c("127.0.0.1", server_->port());
        Json reg = Json::parse(c.Post("/oauth/register",
                                      Json{{"client_name", "live"},
                                           {"redirect_uris", {"http://127.0.0.1/callback"}},
                                           {"token_endpoint_auth_method", "none"}}
                                          .dump(),
                                      "application/json")
                                   ->body);
        // The verifier and challenge pair of RFC 7636, appendix B.
        const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
        const std::string resource = server_->origin() + "/api/v3";
        const std::string redirect = "http://127.0.0.1:5555/callback";
        auto authorized =
            c.Get("/oauth/authorize",
                  httplib::Params{{"client_id", reg["client_id"]},
                                  {"code_challenge", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"},
                                  {"code_challenge_method", "S256"},
                                  {"redirect_uri", redirect},
                                  {"resource", resource},
                                  {"response_type", "code"},
                                  {"state", "s"}},
                  httplib::Headers{});
        std::string location = authorized->get_header_value("Location");
        auto at = location.find("code=") + 5;
        auto token =
            c.Post("/oauth/token",
                   httplib::Params{{"grant_type", "authorization_code"},
                                   {"code", location.substr(at, location.find('&', at) - at)},
                                   {"redirect_uri", redirect},
                                   {"code_verifier", verifier},
                                   {"client_id", reg["client_id"]},
                                   {"resource", resource}});
        EXPECT_EQ(token->status, 200) << token->body;
        return Json::parse(token->body).value("access_token", "");
    }

    // Runs the endpoints `fails` picks and checks that each fails with `status`; with
    // `othersSucceed` the rest must succeed, otherwise they are left out.
    void expectStatus(const Client& c, const Ids& ids, int status,
                      const std::function<bool(const Endpoint&)>& fails, bool othersSucceed,
                      const std::string& challenge = "") {
        for (const auto& e : endpoints()) {
            SCOPED_TRACE(e.name);
            if (!fails(e) && !othersSucceed)
                continue;
            auto got = e.call(c, ids);
            if (!fails(e)) {
                EXPECT_TRUE(got) << got.error().text();
                continue;
            }
            ASSERT_FALSE(got);
            const auto* api = APIErrorOf(got.error());
            if (api == nullptr)
                continue;
            EXPECT_EQ(api->Status, status) << got.error().text();
            EXPECT_FALSE(api->Message.empty());
            EXPECT_FALSE(api->RequestID.empty());
            EXPECT_TRUE(got.error().text().starts_with("HTTP " + std::to_string(status) + ": "))
                << got.error().text();
            if (challenge.empty())
                continue;
            ASSERT_TRUE(api->Challenge.has_value()) << got.error().text();
            EXPECT_EQ(api->Challenge->Err, challenge);
        }
    }
};

TEST_F(EndpointsTest, EveryEndpointAnswersItsRecord) {
    Ids ids = world();
    auto c = admin();
    for (const auto& e : endpoints()) {
        SCOPED_TRACE(e.name);
        auto got = e.call(c, ids);
        ASSERT_TRUE(got) << got.error().text();
        if (e.want) {
            EXPECT_TRUE(carries(*got, e.want(ids)));
            continue;
        }
        EXPECT_EQ(*got, "");
        // The removal happened: the same call no longer finds its target.
        auto again = e.call(c, ids);
        ASSERT_FALSE(again);
        const auto* api = APIErrorOf(again.error());
        EXPECT_TRUE(api != nullptr && api->Status == 404) << again.error().text();
    }
}

TEST_F(EndpointsTest, UnknownRecordsAreNotFound) {
    expectStatus(
        admin(), unknownIds(), 404, [](const Endpoint& e) { return e.namesRecord; }, false);
}

TEST_F(EndpointsTest, RefusedBodiesAreUnprocessable) {
    Ids ids = world();
    ids.badBodies = true;
    auto c = admin();
    for (const auto& e : endpoints()) {
        if (!e.sendsBody)
            continue;
        SCOPED_TRACE(e.name);
        auto got = e.call(c, ids);
        ASSERT_FALSE(got);
        const auto* api = APIErrorOf(got.error());
        if (api == nullptr)
            continue;
        EXPECT_EQ(api->Status, 422);
        EXPECT_EQ(api->Code, "UnprocessableEntity");
        EXPECT_EQ(got.error().text().substr(0, got.error().text().find(" (request id")),
                  "HTTP 422: unknown key colour");
    }
}

TEST_F(EndpointsTest, UnknownTokenIsUnauthorizedWithTheLoginHint) {
    Ids ids = world();
    auto before = sent().size();
    auto c = api(Bearer("not-a-token"));
    expectStatus(
        c, ids, 401, [](const Endpoint&) { return true; }, false, "invalid_token");
    // A bearer token cannot be renewed: each call is sent once, never replayed or retried.
    EXPECT_EQ(sent().size() - before, endpoints().size());
    auto me = c.GetCurrentUser(ctx());
    ASSERT_FALSE(me);
    EXPECT_NE(me.error().text().find("; re-run 'shelvora login' (request id: "), std::string::npos)
        << me.error().text();
}

TEST_F(EndpointsTest, NarrowTokenIsForbiddenOutsideItsScope) {
    Ids ids = world();
    std::string token = narrowToken();
    ASSERT_FALSE(token.empty());
    expectStatus(
        api(Bearer(token)), ids, 403,
        [](const Endpoint& e) { return !e.scope.empty() && e.scope != "users:read"; }, true,
        "insufficient_scope");
}

TEST_F(LiveTest, IdentifiersStayOneSegmentOnTheWire) {
    auto c = admin();
    for (std::string id : {"1/authors", "1?x=y", "..", ".", "1%2F2", "1 2"}) {
        SCOPED_TRACE(id);
        auto got = c.GetPublication(ctx(), id);
        ASSERT_FALSE(got) << *got;
        const auto* api = APIErrorOf(got.error());
        EXPECT_TRUE(api != nullptr && api->Status == 404) << got.error().text();
    }
    for (const auto& r : simState()["requests"]) {
        std::string path = r["path"];
        EXPECT_TRUE(path.starts_with("/api/v3/publications/")) << path;
        EXPECT_EQ(path.find('/', std::string("/api/v3/publications/").size()), std::string::npos)
            << path;
    }
}

}  // namespace
}  // namespace shelvora::client::live
