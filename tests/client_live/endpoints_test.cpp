/*
 * Drives every entry of the endpoint table through the real client against a tenantsim server,
 * once for each way a call can end: success, unknown record, refused body, unknown token and too
 * narrow a token. world() first makes the records through adminCall, past the client under test,
 * and returns their ids; the table's calls then take those ids. expectStatus() is the shared loop
 * for most of the failure passes. The passes rely on the table's order, because removals use up
 * the records made for them. A last test checks how odd identifiers travel in the path.
 */
#include <gmock/gmock.h>

#include <httplib.h>

#include <functional>

#include "client_live/endpoint_table.hpp"

namespace shelvora::client::live {
namespace {

// Whether `record` carries every member of `want` with the same value.
::testing::AssertionResult carries(const std::string& raw, const Json& want) {
    // Parsing without exceptions turns malformed or empty text into a discarded value, which is no
    // object and so ends in the failure below.
    Json record = Json::parse(raw, nullptr, false);
    if (!record.is_object())
        return ::testing::AssertionFailure() << "not a JSON object: " << raw.substr(0, 200);
    // Members that only the record has are ignored: {"id":5,"name":"x"} carries {"id":5}. Values
    // compare as JSON, so the text "5" does not match the number 5, and a nested value must match
    // in full.
    for (const auto& [key, value] : want.items()) {
        // The contains() test has to come first, because operator[] on this non-const object would
        // insert a null for an absent key.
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
        // SetUp() calls options() virtually before the server starts, so the base seed, token and
        // password stay in force and only the granted scope changes.
        auto o = LiveTest::options();
        o.grantedScope = "users:read";
        return o;
    }

    // Records of every kind for one pass, made directly at the service.
    Ids world() {
        Ids ids;
        // One request makes the publication with all its relations, and the ids below are read by
        // position from its answer. The three locations also come into being here, which the
        // lookup by name further down depends on.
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
        // The publication's author serves as the authority too, so both ids name one record.
        ids.author = ids.authority = pub["authors"][0]["id"];
        ids.editor = pub["editors"][0]["id"];
        ids.category = pub["categories"][0]["id"];
        // The first identifier is kept by id and the second by type and value, so the two ways of
        // naming one point at different records.
        ids.identifier = pub["identifiers"][0]["id"];
        ids.identifierType = pub["identifiers"][1]["type"];
        ids.identifierValue = pub["identifiers"][1]["value"];
        ids.hardCopy = pub["hard_copies"][0]["id"];
        ids.doomedPub = adminCall("POST", "/publications", {{"title", "Doomed"}})["id"];

        // Assets exist only in the seeded data, so the first publication that has one supplies the
        // id. The seed asks for 40 publications and two were added above, so a page of 100 has
        // room for them all.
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
        // The locations are matched by name, so the order of the answer does not matter. Live B is
        // left out because the merge target is kept as a name rather than an id.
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
        // These five ids are looked up or uploaded, and a miss leaves them null. Checking here
        // reports the failed setup itself instead of a puzzling endpoint failure later.
        for (const Json* id :
             {&ids.asset, &ids.location, &ids.mergeLocation, &ids.task, &ids.upload})
            EXPECT_FALSE(id->is_null());
        return ids;
    }

    // A PDF uploaded through presign and the uploader; its attachment id.
    Json uploadPDF() {
        // The content is 9 bytes long, the size passed to uploadFile() below; the two must change
        // together. The file is removed when this function returns, after the upload has finished.
        TempFile file("%PDF-1.4\n");
        auto c = admin();
        auto policy = presign(c, "/assets/presign", "live.pdf", "application/pdf");
        EXPECT_TRUE(policy) << policy.error().text();
        // The null id returned here is also caught by the check at the end of world().
        if (!policy)
            return {};
        auto sent = uploadFile(*policy, file.path(), 9, "live.pdf");
        EXPECT_TRUE(sent) << sent.error().text();
        return upload::StripCachePrefix(policy->Fields.at("key"));
    }

    // An access token from the authorization server, limited to reading users.
    std::string narrowToken() {
        // Walks the authorization code flow in three steps: register a public client, ask for a
        // code, then exchange the code and the verifier for a token. Client id, redirect and
        // resource must be the same in the last two steps.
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
        // The port is absent from the registered URI; RFC 8252 lets a loopback redirect use any
        // port. Nothing has to listen there, since the redirect is read and not followed.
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
        // Skips the five characters of "code=" and reads up to the next '&'. In
        // "cb?code=abc&state=s" the match is at 3, so the code starts at 8, the '&' is at 11 and
        // the three characters "abc" remain. Without an '&' the rest of the text is taken.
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
        // An answer without a token gives "", which the caller has to check.
        return Json::parse(token->body).value("access_token", "");
    }

    // Runs the endpoints `fails` picks and checks that each fails with `status`; with
    // `othersSucceed` the rest must succeed, otherwise they are left out.
    void expectStatus(const Client& c, const Ids& ids, int status,
                      const std::function<bool(const Endpoint&)>& fails, bool othersSucceed,
                      const std::string& challenge = "") {
        for (const auto& e : endpoints()) {
            SCOPED_TRACE(e.name);
            // Skipped before the call, so an endpoint that is left out sends nothing and changes
            // no record.
            if (!fails(e) && !othersSucceed)
                continue;
            auto got = e.call(c, ids);
            if (!fails(e)) {
                EXPECT_TRUE(got) << got.error().text();
                continue;
            }
            // A fatal check leaves this function, so an unexpected success ends the whole walk,
            // while the softer checks below let it go on to the next endpoint.
            ASSERT_FALSE(got);
            const auto* api = APIErrorOf(got.error());
            // APIErrorOf() has already recorded the failure, so moving on hides nothing.
            if (api == nullptr)
                continue;
            EXPECT_EQ(api->Status, status) << got.error().text();
            EXPECT_FALSE(api->Message.empty());
            EXPECT_FALSE(api->RequestID.empty());
            EXPECT_TRUE(got.error().text().starts_with("HTTP " + std::to_string(status) + ": "))
                << got.error().text();
            if (challenge.empty())
                continue;
            // Fatal because the next line reads the challenge.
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
        // Stops at the first failure, since later entries may need what this call should have
        // done.
        ASSERT_TRUE(got) << got.error().text();
        // An empty `want` marks a removal, which is checked by its empty answer and by a second
        // call.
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
    // Runs as the admin, so a missing scope cannot be the cause of a failure, and needs no world()
    // because the ids must name nothing.
    expectStatus(
        admin(), unknownIds(), 404, [](const Endpoint& e) { return e.namesRecord; }, false);
}

TEST_F(EndpointsTest, RefusedBodiesAreUnprocessable) {
    // The ids are real, so a missing record cannot answer 404 in place of the refused body.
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
        // Cuts off the request id, which is not fixed by the test. If the marker is absent, find()
        // gives npos and the whole text is compared.
        EXPECT_EQ(got.error().text().substr(0, got.error().text().find(" (request id")),
                  "HTTP 422: unknown key colour");
    }
}

TEST_F(EndpointsTest, UnknownTokenIsUnauthorizedWithTheLoginHint) {
    Ids ids = world();
    // world() already sent its presign request through the recorded transport, so only the
    // difference counts.
    auto before = sent().size();
    auto c = api(Bearer("not-a-token"));
    expectStatus(
        c, ids, 401, [](const Endpoint&) { return true; }, false, "invalid_token");
    // A bearer token cannot be renewed: each call is sent once, never replayed or retried.
    EXPECT_EQ(sent().size() - before, endpoints().size());
    // Called after the count, so that its own request does not disturb it.
    auto me = c.GetCurrentUser(ctx());
    ASSERT_FALSE(me);
    EXPECT_THAT(me.error().text(), ::testing::HasSubstr("; re-run 'shelvora login' (request id: "))
        << me.error().text();
}

TEST_F(EndpointsTest, NarrowTokenIsForbiddenOutsideItsScope) {
    // Setup uses the static token, so the narrow scope does not hinder it.
    Ids ids = world();
    std::string token = narrowToken();
    ASSERT_FALSE(token.empty());
    // Endpoints whose scope is "" or "users:read" must succeed with the same token, which shows
    // that the refusals come from the scope and not from the token itself.
    expectStatus(
        api(Bearer(token)), ids, 403,
        [](const Endpoint& e) { return !e.scope.empty() && e.scope != "users:read"; }, true,
        "insufficient_scope");
}

TEST_F(LiveTest, IdentifiersStayOneSegmentOnTheWire) {
    auto c = admin();
    // Put into the path as they are, these would add a segment, start a query, climb a level,
    // decode to a slash or break the request line.
    for (std::string id : {"1/authors", "1?x=y", "..", ".", "1%2F2", "1 2"}) {
        SCOPED_TRACE(id);
        auto got = c.GetPublication(ctx(), id);
        ASSERT_FALSE(got) << *got;
        const auto* api = APIErrorOf(got.error());
        EXPECT_TRUE(api != nullptr && api->Status == 404) << got.error().text();
    }
    // Held in a variable: a range over a member of the temporary would outlive it.
    const Json state = simState();
    // The log shows the path as the service received it. The prefix is 21 characters long, so the
    // search starts at the identifier; "/api/v3/publications/1/authors" would be caught by the
    // slash at index 22.
    for (const auto& r : state["requests"]) {
        std::string path = r["path"];
        EXPECT_TRUE(path.starts_with("/api/v3/publications/")) << path;
        EXPECT_EQ(path.find('/', std::string("/api/v3/publications/").size()), std::string::npos)
            << path;
    }
}

}  // namespace
}  // namespace shelvora::client::live
