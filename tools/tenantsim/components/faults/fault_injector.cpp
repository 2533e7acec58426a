/*
 * Applies fault rules to incoming requests and serves the admin routes that manage them. For each
 * request intercept asks State::fire for the first rule that applies, sleeps for its latency, and
 * then lets the request pass, answers it, truncates the body or cuts the connection. Rules come
 * from the command-line form or from POST, and both paths end in State::add. The injector and its
 * route handlers share one State, whose mutex covers the rule list, the counters and the random
 * generators.
 */
#include "components/faults/fault_injector.hpp"

#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "components/common/answer.hpp"
#include "components/faults/connection_reset.hpp"
#include "components/faults/fault_rule.hpp"

namespace shelvora::tenantsim {

// Each method locks mu itself and the mutex is not recursive, so one must not call another while
// holding it. Rules stay in the order they were added, and each has a generator in rngs under its
// id.
struct FaultInjector::State {
    std::mutex mu;
    std::vector<FaultRule> rules;
    std::map<int, std::mt19937_64> rngs;  // per rule, seeded by its seed
    // Not reset by clear, so an id from before a clear cannot come to mean a newer rule.
    int nextId = 1;

    int add(FaultRule rule);
    std::optional<FaultRule> fire(const httplib::Request& req);
    void clear();
    bool remove(int id);
    nlohmann::json list();
};

namespace {

using nlohmann::json;

// A JSON document of exactly `length` bytes, so the part that arrives looks like the start of
// an ordinary answer.
std::string PaddedBody(std::size_t length) {
    const std::string head = "{\"truncated\":\"";
    const std::string tail = "\"}";
    // The frame takes 16 bytes, so a length of 20 leaves room for four 'x'. Shorter lengths cannot
    // hold it and get spaces, which keeps the byte count exact.
    if (length < head.size() + tail.size())
        return std::string(length, ' ');
    return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

// Method, path and every listed parameter must match. A parameter has to be present even when its
// pattern is "*", and the method is compared with its case.
bool Matches(const FaultRule& rule, const httplib::Request& req) {
    if ((rule.method != "*" && rule.method != req.method) || !GlobMatch(rule.path, req.path))
        return false;
    for (const auto& [name, pattern] : rule.params) {
        if (!req.has_param(name) || !GlobMatch(pattern, req.get_param_value(name)))
            return false;
    }
    return true;
}

// Fills in what the rule leaves open: status 503 alone gives the code "InjectedFault" and the
// message "injected fault 503".
void AnswerInjected(const FaultRule& rule, httplib::Response& res) {
    if (!rule.retryAfter.empty())
        res.set_header("Retry-After", rule.retryAfter);
    AnswerError(
        res, rule.status, rule.code.empty() ? "InjectedFault" : rule.code,
        rule.message.empty() ? "injected fault " + std::to_string(rule.status) : rule.message);
}

void SendTruncated(const FaultRule& rule, httplib::Response& res) {
    res.status = rule.status;
    // With truncateAt 100 and length 200 the header promises 200 bytes and 100 are written. The
    // lambda owns its copy of the body because httplib calls it after the handler has returned.
    const std::size_t sent = rule.truncateAt;
    res.set_content_provider(rule.length, "application/json",
                             [body = PaddedBody(rule.length), sent](std::size_t offset, std::size_t,
                                                                    httplib::DataSink& sink) {
                                 if (offset < sent)
                                     sink.write(body.data() + offset, sent - offset);
                                 // Returning false ends the answer here and closes the connection
                                 // short of the declared length.
                                 return false;
                             });
}

}  // namespace

// Overwrites whatever id the rule came with. The generator is stored along with the rule because
// fire looks it up with at(), which would throw if it were absent.
int FaultInjector::State::add(FaultRule rule) {
    std::lock_guard lock(mu);
    rule.id = nextId++;
    rngs.emplace(rule.id, std::mt19937_64(rule.seed));
    rules.push_back(std::move(rule));
    return rules.back().id;
}

// Returns a copy, so the caller can sleep and answer without the lock, even if the rule is removed
// meanwhile. A rule that is used up, does not match or loses its draw is skipped and later rules
// still get their chance.
std::optional<FaultRule> FaultInjector::State::fire(const httplib::Request& req) {
    std::lock_guard lock(mu);
    for (FaultRule& rule : rules) {
        // An unset remaining means no limit and does not compare equal to 0. Matching comes before
        // the draw, so unrelated requests do not advance a rule's random sequence and a seed gives
        // repeatable results.
        if (rule.remaining == 0u || !Matches(rule, req))
            continue;
        // Draws lie from 0 up to but not including 1, so a probability of 0.25 fires on draws
        // below 0.25. At 1.0 no number is drawn.
        if (rule.probability < 1.0 &&
            std::uniform_real_distribution<double>(0.0, 1.0)(rngs.at(rule.id)) >= rule.probability)
            continue;
        ++rule.hits;
        if (rule.remaining)
            --*rule.remaining;
        return rule;
    }
    return std::nullopt;
}

void FaultInjector::State::clear() {
    std::lock_guard lock(mu);
    rules.clear();
    rngs.clear();
}

// False means no rule had this id; erasing an absent generator does nothing.
bool FaultInjector::State::remove(int id) {
    std::lock_guard lock(mu);
    rngs.erase(id);
    return std::erase_if(rules, [id](const FaultRule& r) { return r.id == id; }) > 0;
}

nlohmann::json FaultInjector::State::list() {
    // Starts as an array so that an empty list is sent as [] and not as null.
    json rulesJson = json::array();
    std::lock_guard lock(mu);
    for (const FaultRule& rule : rules)
        rulesJson.push_back(FaultRuleToJson(rule));
    return rulesJson;
}

FaultInjector::FaultInjector() : state_(std::make_shared<State>()) {}

// Parses before touching the state, so a bad spec leaves the existing rules as they were.
core::Status FaultInjector::addRuleSpec(std::string_view spec) {
    auto rule = ParseFaultSpec(spec);
    if (!rule)
        return core::Fail(rule.error());
    state_->add(std::move(*rule));
    return {};
}

bool FaultInjector::intercept(const httplib::Request& req, httplib::Response& res) {
    // Tested before fire, so admin requests neither use up a rule's count nor advance its
    // generator.
    if (req.path.starts_with("/_sim/"))
        return false;
    const auto rule = state_->fire(req);
    if (!rule)
        return false;
    // Latency comes before whichever action follows, so a rule can answer late with an error. The
    // lock is already released, so only this request's thread waits.
    if (rule->latency.count() > 0)
        std::this_thread::sleep_for(rule->latency);
    switch (rule->action) {
        case FaultRule::Action::Delay:
            // The delay is over, and false lets the normal handler answer. The hit has still been
            // counted.
            return false;
        case FaultRule::Action::Answer:
            AnswerInjected(*rule, res);
            return true;
        case FaultRule::Action::Truncate:
            SendTruncated(*rule, res);
            return true;
        case FaultRule::Action::Reset:
            // If the socket was not found the client still gets a 500, so the rule does not fail
            // silently. The request counts as handled either way.
            if (!AbortConnection(req))
                AnswerError(res, 500, "InjectedFault", "connection reset could not be injected");
            return true;
    }
    return false;
}

void FaultInjector::registerRoutes(httplib::Server& server,
                                   const std::function<bool(const httplib::Request&)>& isAdmin) {
    // Handlers capture the shared state and not this, so they stay valid even if the injector is
    // destroyed before the server.
    auto state = state_;
    server.Get("/_sim/faults",
               [state, isAdmin](const httplib::Request& req, httplib::Response& res) {
                   if (AdminOnly(isAdmin, req, res))
                       AnswerJson(res, 200, {{"rules", state->list()}});
               });
    server.Post("/_sim/faults",
                [state, isAdmin](const httplib::Request& req, httplib::Response& res) {
                    if (!AdminOnly(isAdmin, req, res))
                        return;
                    // With exceptions turned off, a syntax error yields a discarded value, which
                    // is answered with 400 below. A well-formed body with a bad rule gets 422.
                    const json body = json::parse(req.body, nullptr, false);
                    if (body.is_discarded()) {
                        AnswerError(res, 400, "InvalidJSON", "the body is not valid JSON");
                        return;
                    }
                    auto rule = FaultRuleFromJson(body);
                    if (!rule) {
                        AnswerError(res, 422, "InvalidFaultRule", rule.error().text());
                        return;
                    }
                    // add takes a copy and numbers that copy, so the id is written back here for
                    // the reply to show the one that was assigned.
                    rule->id = state->add(*rule);
                    AnswerJson(res, 201, FaultRuleToJson(*rule));
                });
    server.Delete("/_sim/faults",
                  [state, isAdmin](const httplib::Request& req, httplib::Response& res) {
                      if (!AdminOnly(isAdmin, req, res))
                          return;
                      state->clear();
                      res.status = 204;
                  });
    // Nine digits at most keep std::stoi in range: 999999999 fits a 32-bit int, whereas ten digits
    // might not and would throw.
    server.Delete(R"(/_sim/faults/(\d{1,9}))",
                  [state, isAdmin](const httplib::Request& req, httplib::Response& res) {
                      if (!AdminOnly(isAdmin, req, res))
                          return;
                      const int id = std::stoi(req.matches[1].str());
                      if (!state->remove(id)) {
                          AnswerError(res, 404, "NotFound", "no fault rule " + std::to_string(id));
                          return;
                      }
                      res.status = 204;
                  });
}

}  // namespace shelvora::tenantsim
