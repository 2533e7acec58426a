/*
 * Receives trace exports over HTTP, keeps the well-formed ones in a bounded queue and lets an
 * admin read or clear them. A POST passes the media type, size and content checks in that order
 * before it is stored with its time of arrival; GET turns the stored exports into JSON, and DELETE
 * empties the queue and resets the counters. The handlers share one State, and its mutex guards
 * the queue and both counters.
 */
#include "components/traces/trace_sink.hpp"

#include <nlohmann/json.hpp>

#include "components/common/answer.hpp"
#include "components/common/crypto.hpp"
#include "components/common/form.hpp"
#include "components/traces/otlp_check.hpp"

namespace shelvora::tenantsim {
namespace {

using nlohmann::json;

std::string Rfc3339(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
    // gmtime_r fills the caller's buffer, unlike gmtime with its shared one, so handlers on
    // several threads do not disturb each other.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A refused export's google.rpc.Status (code 3, INVALID_ARGUMENT), in the request's encoding.
void answerInvalid(httplib::Response& res, bool isJson, const std::string& problem) {
    res.status = 400;
    if (isJson) {
        res.set_content(json({{"code", 3}, {"message", problem}}).dump(), "application/json");
        return;
    }
    // The Status message is encoded by hand: 0x08 0x03 is field 1 as a varint with value 3, and
    // 0x12 opens field 2, a length-delimited string whose length and text follow.
    std::string status = "\x08\x03\x12";
    // Writes the length as a varint, seven bits at a time, with the high bit set while more
    // follow: 300 becomes 0xAC 0x02. The loop tests at its end so that length 0 still writes one
    // byte.
    for (auto n = problem.size();; n >>= 7) {
        status.push_back(static_cast<char>((n & 0x7f) | (n > 0x7f ? 0x80 : 0)));
        if (n <= 0x7f)
            break;
    }
    res.set_content(status + problem, "application/x-protobuf");
}

}  // namespace

TraceSink::TraceSink(std::size_t capacity) : state_(std::make_shared<State>()) {
    // At least one slot is kept, so a full queue is never empty when the POST handler pops its
    // oldest entry.
    state_->capacity = capacity == 0 ? 1 : capacity;
}

void TraceSink::registerRoutes(httplib::Server& server,
                               const std::function<bool(const httplib::Request&)>& isAdmin) {
    // Each handler holds its own shared_ptr to the state, so the state lives on even if this
    // TraceSink is destroyed before the server.
    server.Post(
        "/v1/traces", [state = state_](const httplib::Request& req, httplib::Response& res) {
            const std::string contentType = req.get_header_value("Content-Type");
            const bool isJson = HasMediaType(contentType, "application/json");
            if (!isJson && !HasMediaType(contentType, "application/x-protobuf")) {
                AnswerError(res, 415, "UnsupportedMediaType",
                            "OTLP exports are application/json or application/x-protobuf");
                return;
            }
            // A body of exactly kMaxBodyBytes, 8 MiB, is still taken. Refusals for type or size do
            // not raise the rejected counter.
            if (req.body.size() > kMaxBodyBytes) {
                AnswerError(res, 413, "PayloadTooLarge", "the export is too large");
                return;
            }
            // Refused as a receiver that follows the protocol refuses it, so an encoding fault
            // of the sender cannot pass here unnoticed.
            auto problem =
                isJson ? otlp::CheckTracesJson(req.body) : otlp::CheckTracesProtobuf(req.body);
            if (problem) {
                // The lock is taken only after the body has been checked, so parsing a large
                // export does not hold up other requests.
                std::lock_guard lock(state->mu);
                ++state->rejected;
                answerInvalid(res, isJson, *problem);
                return;
            }
            {
                std::lock_guard lock(state->mu);
                // With capacity 2, a third export pushes out the first and raises dropped to 1.
                if (state->exports.size() >= state->capacity) {
                    state->exports.pop_front();
                    ++state->dropped;
                }
                state->exports.push_back({contentType, req.body, std::chrono::system_clock::now()});
            }
            // An empty ExportTraceServiceResponse, in the encoding of the request.
            res.status = 200;
            if (isJson)
                res.set_content("{}", "application/json");
            else
                res.set_content("", "application/x-protobuf");
        });
    // isAdmin is captured by copy, because the reference passed to registerRoutes need not outlive
    // that call.
    server.Get("/_sim/traces", [state = state_, isAdmin](const httplib::Request& req,
                                                         httplib::Response& res) {
        if (!AdminOnly(isAdmin, req, res))
            return;
        json exports = json::array();
        // Held until the answer is built, so the list and the two counters belong to the same
        // moment.
        std::lock_guard lock(state->mu);
        for (const Export& e : state->exports) {
            json entry = {{"content_type", e.contentType},
                          {"received_at", Rfc3339(e.receivedAt)},
                          {"size", e.body.size()}};
            if (HasMediaType(e.contentType, "application/json")) {
                json parsed = json::parse(e.body, nullptr, false);
                if (parsed.is_discarded())
                    entry["body_text"] = e.body;
                else
                    entry["body"] = std::move(parsed);
            } else {
                // Protobuf bodies are arbitrary bytes that a JSON string cannot carry, hence
                // Base64.
                entry["body_base64"] = Base64(e.body);
            }
            exports.push_back(std::move(entry));
        }
        AnswerJson(
            res, 200,
            {{"exports", exports}, {"dropped", state->dropped}, {"rejected", state->rejected}});
    });
    server.Delete("/_sim/traces",
                  [state = state_, isAdmin](const httplib::Request& req, httplib::Response& res) {
                      if (!AdminOnly(isAdmin, req, res))
                          return;
                      // Queue and counters are reset under one lock, so no reader sees an empty
                      // list with the old counts.
                      std::lock_guard lock(state->mu);
                      state->exports.clear();
                      state->dropped = 0;
                      state->rejected = 0;
                      res.status = 204;
                  });
}

}  // namespace shelvora::tenantsim
