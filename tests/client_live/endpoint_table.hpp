#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client_live/live.hpp"

namespace shelvora::client::live {

// What one endpoint call gave: the raw record, "" for a call answered without one, or the
// error.
using Answer = core::Result<std::string>;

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

// An id as it goes into a path: a UUID as it is, a number in decimal.
std::string text(const Json& id);

// Ids that name nothing: numbers for the numbered kinds, a UUID for the others.
Ids unknownIds();

struct Endpoint {
    const char* name;
    // The scope the route needs; "" for any valid credential.
    std::string scope;
    // The call names a record, so unknown ids answer 404.
    bool namesRecord;
    // The call sends a body, so a body its request record refuses answers 422.
    bool sendsBody;
    std::function<Answer(const Client&, const Ids&)> call;
    // Members the happy answer must carry. Null for calls answered without a record: those
    // removed something, so the same call again finds nothing.
    std::function<Json(const Ids&)> want;
};

// Every endpoint method of the client, in an order one pass can follow: reads and updates before
// the removals they depend on.
std::vector<Endpoint> endpoints();

}  // namespace shelvora::client::live
