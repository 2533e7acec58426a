/*
 * Describes the client's endpoints as a table, so that tests can run the same check over all rows
 * without knowing the individual methods. Each row holds a name, a scope, two flags, a function
 * that makes the call and, where the call returns a record, a function that gives the members
 * expected in it. Both functions take their ids from an Ids value, so the same row works with ids
 * of existing records or with the unknown ones made here. Calls that return only a status are
 * converted, so that all rows share one answer type.
 */
#include "client_live/endpoint_table.hpp"

namespace shelvora::client::live {

// Turns an id into the text a client method takes. A string is returned without quotes, which dump
// would add, while a number such as 987654 is written out as its digits.
std::string text(const Json& id) {
    return id.is_string() ? id.get<std::string>() : id.dump();
}

// Fills the ids with values that are well formed but meant to match no record, so a call fails
// because the record does not exist and not because the id is malformed. Numeric and UUID ids are
// kept apart, since each kind of record uses one or the other.
Ids unknownIds() {
    const Json number = 987654;
    const Json uuid = "00000000-0000-4000-8000-000000000000";
    Ids ids;
    ids.pub = ids.doomedPub = ids.category = ids.identifier = number;
    ids.author = ids.editor = ids.authority = ids.mergeSource = ids.mergeTarget = uuid;
    // The type is an ordinary one and only the value is unknown, so the lookup by key gets past
    // the type and fails on the value.
    ids.identifierType = "isbn";
    ids.identifierValue = "no-such-value";
    ids.asset = ids.upload = ids.collection = ids.doomedCollection = uuid;
    // The doomed ids are separate members because the delete rows use them. With real records,
    // deleting i.user or i.hardCopy would take away what other rows still name; here the
    // distinction does not matter, and both get the same number.
    ids.hardCopy = ids.doomedHardCopy = ids.task = ids.user = ids.doomedUser = number;
    ids.location = ids.mergeLocation = uuid;
    // A location merge names its target by name and not by id, so this one is a shelf name.
    ids.mergeLocationTarget = "No such shelf";
    return ids;
}

namespace {

// Fits calls without a record into the table: a failed status keeps its error, and success becomes
// an empty string.
Answer done(const core::Status& status) {
    if (!status)
        return core::Fail(status.error());
    return std::string();
}

using C = const Client&;
using I = const Ids&;

}  // namespace

// The first flag is true where the call takes the id of an existing record as an argument, the
// second where it sends a payload. CreateAsset has the first flag false although its payload names
// a publication. A new row must keep both flags in step with its lambda, and needs nullptr as its
// last entry if the call goes through done.
std::vector<Endpoint> endpoints() {
    const std::string lr = "library:read", lw = "library:write";
    return {
        {"GetPublication", lr, true, false,
         [](C c, I i) { return c.GetPublication(ctx(), text(i.pub)); },
         [](I i) {
             // The expected id keeps its JSON type, so a number is expected back as a number,
             // although the call itself passed it as text.
             return Json{{"id", i.pub}};
         }},
        {"CreatePublication", lw, false, true,
         [](C c, I i) {
             // Payloads go through i.body and not straight to the client, which gives the Ids
             // value one place to shape the bodies of all rows.
             return c.CreatePublication(ctx(), i.body({{"title", "Fresh"}}));
         },
         [](I) {
             // The id of a new record is not known in advance, so the create rows expect only
             // members they sent.
             return Json{{"title", "Fresh"}};
         }},
        {"UpdatePublication", lw, true, true,
         [](C c, I i) {
             return c.UpdatePublication(ctx(), text(i.pub), i.body({{"title", "Renamed"}}));
         },
         [](I i) {
             // Expecting the id together with the changed member shows both that the right record
             // was addressed and that the change was applied.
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
             // This row removes an identifier by its own id, while the next one finds it by type
             // and value.
             return done(c.RemoveIdentifierFromPublication(ctx(), text(i.pub), text(i.identifier)));
         },
         nullptr},
        {"RemoveIdentifierFromPublicationByKey", lw, true, false,
         [](C c, I i) {
             // The type and value are already plain strings and need no conversion by text.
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
             // The file member refers to an upload by its id and describes it in nested metadata.
             // The publication id goes in as JSON and not through text, so a numeric id stays a
             // number.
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
             // The size and file name were sent inside the nested metadata but are expected at the
             // top level of the answer.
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
             // The record to be merged away is the argument, and the one that remains is named in
             // the payload. Swapping them would merge in the wrong direction.
             return c.MergeAuthority(ctx(), text(i.mergeSource),
                                     i.body({{"target_authority_id", i.mergeTarget}}));
         },
         [](I i) {
             // The answer describes the remaining record, so the target's id is expected and not
             // the source's.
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
             // Both ids are arguments and there is no payload, yet the answer is a record: the
             // collection, not the publication.
             return c.AddPublicationToCollection(ctx(), text(i.collection), text(i.pub));
         },
         [](I i) {
             return Json{{"id", i.collection}};
         }},
        {"RemovePublicationFromCollection", lw, true, false,
         [](C c, I i) {
             // Unlike adding, removing returns only a status, so it goes through done and expects
             // no record.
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
             // Borrowing sends an empty JSON object as its payload, which is why its second flag
             // is true, while returning the copy below sends none.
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
             // The source is given by id but the target by name, unlike the merge of authorities,
             // where both are ids.
             return c.MergeHardCopyLocation(
                 ctx(), text(i.mergeLocation),
                 i.body({{"target_location_name", i.mergeLocationTarget}}));
         },
         [](I i) {
             // Ids holds no id for the target location, only its name, so the name is what the
             // answer is checked by.
             return Json{{"name", i.mergeLocationTarget}};
         }},

        {"GetTask", "tasks:read", true, false,
         [](C c, I i) { return c.GetTask(ctx(), text(i.task)); },
         [](I i) {
             return Json{{"id", i.task}};
         }},
        {"UpdateTask", "tasks:write", true, true,
         [](C c, I i) {
             // Tasks and users have scopes of their own, written out in their rows, whereas the
             // rows above share the two library scopes.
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
             // This call takes nothing from Ids. The expected address belongs to the admin
             // account, so the row holds only for a client signed in as that account.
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
             // The change is made to i.user, while the delete row that follows takes i.doomedUser,
             // so the two do not depend on each other.
             return c.UpdateUser(ctx(), text(i.user), i.body({{"locale", "de"}}));
         },
         [](I i) {
             return Json{{"id", i.user}, {"locale", "de"}};
         }},
        {"DeleteUser", "users:write", true, false,
         [](C c, I i) { return done(c.DeleteUser(ctx(), text(i.doomedUser))); }, nullptr},
    };
}

}  // namespace shelvora::client::live
