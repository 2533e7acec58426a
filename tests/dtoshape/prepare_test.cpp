/*
 * Follows a request body from its JSON text to the value that is sent. The prepare helper decodes
 * a document, runs prepareWriteBody in the given mode and returns the body with the warnings;
 * later tests call Filter, StripNestedIDs and DecodeObject on their own. A body loses members its
 * schema lacks, objects with nothing left in them and, on create, the ids of nested relations.
 * These losses are written to a stream as warnings, apart from a few response-only keys at the
 * top, while failures come back as errors.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "api/api.hpp"
#include "apierr/apierr.hpp"
#include "core/json_encode.hpp"
#include "dtoshape/body.hpp"
#include "dtoshape/filter.hpp"
#include "dtoshape/prepare.hpp"
#include "dtoshape/setpath.hpp"

namespace shelvora::dtoshape {
namespace {

const api::Schema& publicationCreate() {
    return api::SchemaOf<api::V3PublicationCreateRequest>();
}

// A publication as `get -o json` prints it, used as a template for a new one.
constexpr std::string_view kTemplate = R"({
  "id": 41, "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-01-02T00:00:00Z",
  "title": "Old", "repository_id": 3,
  "authors": [{"id": "a1", "name": "Ada", "created_at": "x"}, {"id": "a2"},
              {"id": "a3", "name": "Bo", "created_at": "y"}],
  "categories": [{"id": 3}],
  "organization": {"id": "o1"},
  "publishable": {"id": "u-1", "kind": "draft"},
  "identifiers": [{"type": "isbn", "value": "1"}],
  "cover": {},
  "parent_publication": {"id": 4, "title": "Parent"}
})";

// Holds both results of one call, so that a test can compare the body and the text written to the
// stream.
struct Prepared {
    nlohmann::json body;
    std::string warnings;
};

Prepared prepare(std::string_view doc, const api::Schema* schema, WriteMode mode) {
    auto decoded = DecodeObject(doc);
    EXPECT_TRUE(decoded) << decoded.error().text();
    std::ostringstream warnings;
    auto body = prepareWriteBody(*decoded, schema, warnings, mode);
    EXPECT_TRUE(body) << body.error().text();
    // A failed result has no body, so JSON null stands in for it; the expectation above has
    // already marked the test as failed.
    return {body.value_or(nullptr), warnings.str()};
}

TEST(PrepareWriteBody, CreateFromATemplateRecord) {
    auto got = prepare(kTemplate, &publicationCreate(), WriteMode::Create);
    // Warnings come in four groups, each in path order: members outside the schema, objects left
    // empty by that, ids removed, and objects emptied by the id removal. authors.created_at occurs
    // in two elements but is warned of once, since a path stands for all elements. The top-level
    // id, created_at and updated_at go without a warning.
    EXPECT_EQ(got.warnings,
              "warning: dropping field \"authors.created_at\" (not part of the request schema)\n"
              "warning: dropping field \"parent_publication.title\" (not part of the request "
              "schema)\n"
              "warning: dropping field \"repository_id\" (not part of the request schema)\n"
              "warning: dropping the empty object at \"cover\" (nothing in it is part of the "
              "request schema)\n"
              "warning: dropping field \"authors.id\" (an id from the source record cannot be "
              "reused on create)\n"
              "warning: dropping field \"categories.id\" (an id from the source record cannot be "
              "reused on create)\n"
              "warning: dropping field \"organization.id\" (an id from the source record cannot "
              "be reused on create)\n"
              "warning: dropping field \"publishable.id\" (an id from the source record cannot "
              "be reused on create)\n"
              "warning: dropping the empty object at \"authors\" (it held nothing but that id, so "
              "nothing is associated)\n"
              "warning: dropping the empty object at \"categories\" (it held nothing but that id, "
              "so nothing is associated)\n"
              "warning: dropping the empty object at \"organization\" (it held nothing but that "
              "id, so nothing is associated)\n");
    // The second author held only an id and is gone, while the other two keep their names.
    // publishable survives through its kind, and parent_publication keeps its id, which is not
    // among those stripped.
    EXPECT_EQ(got.body, nlohmann::json::parse(R"({
      "title": "Old",
      "authors": [{"name": "Ada"}, {"name": "Bo"}],
      "publishable": {"kind": "draft"},
      "identifiers": [{"type": "isbn", "value": "1"}],
      "parent_publication": {"id": 4}
    })"));
}

TEST(PrepareWriteBody, UpdateKeepsNestedIDsButStillDropsUnknownMembers) {
    auto got =
        prepare(kTemplate, &api::SchemaOf<api::V3PublicationUpdateRequest>(), WriteMode::Update);
    // These are the first two groups from the create test; the two about ids are absent. For the
    // same reason the author that holds only an id stays in the list below.
    EXPECT_EQ(got.warnings,
              "warning: dropping field \"authors.created_at\" (not part of the request schema)\n"
              "warning: dropping field \"parent_publication.title\" (not part of the request "
              "schema)\n"
              "warning: dropping field \"repository_id\" (not part of the request schema)\n"
              "warning: dropping the empty object at \"cover\" (nothing in it is part of the "
              "request schema)\n");
    EXPECT_EQ(
        got.body["authors"],
        nlohmann::json::parse(R"([{"id":"a1","name":"Ada"},{"id":"a2"},{"id":"a3","name":"Bo"}])"));
    EXPECT_EQ(got.body["organization"], nlohmann::json::parse(R"({"id":"o1"})"));
}

TEST(PrepareWriteBody, EndToEndBytes) {
    // Numbers pass through a double, members come out sorted, <, > and & are escaped, the
    // boolean is converted, and the empty array that nobody emptied stays.
    auto decoded =
        DecodeObject(R"({"title":"a<b>&c","pages":"1.0","volume":null,"keywords":"k","assets":[],)"
                     R"("hard_copies":[{"id":9007199254740993,"shelfmark":"S"}]})");
    ASSERT_TRUE(decoded);
    // The entries are applied to the decoded document before it is prepared, so remove_cover can
    // still be converted by the schema. The second entry has to create the categories array and
    // its first object, as the document has neither.
    std::vector<std::string> sets{"remove_cover=true", "categories[0].name=Poetry"};
    ASSERT_TRUE(applySets(*decoded, sets));
    std::ostringstream warnings;
    auto body = prepareWriteBody(*decoded, &publicationCreate(), warnings, WriteMode::Update);
    ASSERT_TRUE(body);
    EXPECT_EQ(warnings.str(), "");
    auto bytes = core::json::Encode(*body);
    ASSERT_TRUE(bytes);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it comes out one lower. The id
    // in hard_copies is still there because the mode is Update.
    EXPECT_EQ(
        *bytes,
        R"({"assets":[],"categories":[{"name":"Poetry"}],)"
        R"("hard_copies":[{"id":9007199254740992,"shelfmark":"S"}],"keywords":"k",)"
        R"("pages":"1.0","remove_cover":true,"title":"a\u003cb\u003e\u0026c","volume":null})");
}

TEST(PrepareWriteBody, ResponseOnlyKeysAreDroppedSilentlyOnlyAtTheTop) {
    auto got = prepare(R"({"id":1,"created_at":"c","updated_at":"u","name":"N",)"
                       R"("publications":[{"id":5,"created_at":"c"}]})",
                       &api::SchemaOf<api::V3CollectionCreateRequest>(), WriteMode::Create);
    EXPECT_EQ(got.warnings,
              "warning: dropping field \"publications.created_at\" (not part of the request "
              "schema)\n");
    // Publications are not a relation whose ids are stripped: the reference is the id.
    EXPECT_EQ(got.body, nlohmann::json::parse(R"({"name":"N","publications":[{"id":5.0}]})"));
}

TEST(PrepareWriteBody, ConversionFailuresAndNonObjectsAreUsageErrors) {
    std::ostringstream warnings;
    auto hardCopy = prepareWriteBody(nlohmann::json{{"reference_book", "yes"}},
                                     &api::SchemaOf<api::V2HardCopyCreateRequest>(), warnings,
                                     WriteMode::Create);
    ASSERT_FALSE(hardCopy);
    EXPECT_EQ(hardCopy.error().text(),
              R"(--set reference_book expects a boolean (true/false), got "yes")");
    // The conversion error must keep its kind on the way out of prepareWriteBody, so that it still
    // maps to exit code 2.
    EXPECT_EQ(apierr::ExitCode(&hardCopy.error()), 2);

    auto array = prepareWriteBody(nlohmann::json::array(), &publicationCreate(), warnings,
                                  WriteMode::Create);
    ASSERT_FALSE(array);
    // prepareWriteBody puts "parse input JSON: " in front; DecodeObject gives the same complaint
    // without it.
    EXPECT_EQ(array.error().text(), "parse input JSON: want a JSON object, got array");
    EXPECT_EQ(apierr::ExitCode(&array.error()), 2);
}

TEST(PrepareWriteBody, NullDocumentWithoutEntriesIsSentAsNull) {
    auto got = prepare("null", &publicationCreate(), WriteMode::Create);
    // A failed call would also give null here, but the expectation inside prepare tells the two
    // apart.
    EXPECT_TRUE(got.body.is_null());
    EXPECT_EQ(got.warnings, "");
}

TEST(PrepareWriteBody, WithoutSchemaOnlyNestedIDsGo) {
    auto got = prepare(R"({"x":1,"authors":[{"id":"a","name":"n"}]})", nullptr, WriteMode::Create);
    // With no schema the unknown x is kept. It reads 1.0 because decoding turns whole numbers into
    // doubles.
    EXPECT_EQ(got.body, nlohmann::json::parse(R"({"x":1.0,"authors":[{"name":"n"}]})"));
    EXPECT_EQ(got.warnings,
              "warning: dropping field \"authors.id\" (an id from the source record cannot be "
              "reused on create)\n");
}

TEST(Filter, NestedRecordsArraysAndDates) {
    struct Case {
        const api::Schema& schema;
        const char* in;
        const char* want;
        // Paths of members removed because the schema does not name them.
        PathSet dropped;
        // Paths where an object or array element was removed because nothing was left in it.
        PathSet emptied;
    };
    // In the second case authors loses its first element and the third, which was empty from the
    // start, yet keeps the one with a name. editors loses its only element and goes as a whole.
    // Both paths are listed in emptied.
    const Case cases[] = {
        // Unknown keys go at every level; one path stands for all elements.
        {publicationCreate(),
         R"({"authors":[{"name":"a","x":1},{"name":"b","x":2}],"cover":{"metadata":{"size":1,"y":2}}})",
         R"({"authors":[{"name":"a"},{"name":"b"}],"cover":{"metadata":{"size":1}}})",
         {"authors.x", "cover.metadata.y"},
         {}},
        // Elements left empty are removed; the member goes when none is left.
        {publicationCreate(),
         R"({"authors":[{"x":1},{"name":"b"},{}],"editors":[{"y":1}]})",
         R"({"authors":[{"name":"b"}]})",
         {"authors.x", "editors.y"},
         {"authors", "editors"}},
        // Non-object elements, non-object values and empty arrays stay as they are.
        {publicationCreate(),
         R"({"authors":["s",null],"cover":"c","assets":[]})",
         R"({"authors":["s",null],"cover":"c","assets":[]})",
         {},
         {}},
        // A date holds no keys of its own: an object given for it keeps nothing.
        {api::SchemaOf<api::V3TaskUpdateRequest>(),
         R"({"due_date":{"year":2024},"title":"t"})",
         R"({"title":"t"})",
         {"due_date.year"},
         {"due_date"}},
        {api::SchemaOf<api::V3TaskUpdateRequest>(),
         R"({"due_date":"2024-01-02"})",
         R"({"due_date":"2024-01-02"})",
         {},
         {}},
    };
    for (const auto& c : cases) {
        Filtered out = Filter(nlohmann::json::parse(c.in), &c.schema);
        EXPECT_EQ(out.body, nlohmann::json::parse(c.want)) << c.in;
        EXPECT_EQ(out.dropped, c.dropped) << c.in;
        EXPECT_EQ(out.emptied, c.emptied) << c.in;
    }
}

TEST(StripNestedIDs, OnlyRelationsLoseTheirIDs) {
    // No schema is passed, so the function itself decides which members are relations. The
    // top-level id and the one in assets stay, while hard_copies and identifiers lose theirs. The
    // only element of identifiers held nothing else, so the whole member goes and is listed in
    // emptied.
    Stripped out = StripNestedIDs(nlohmann::json::parse(
        R"({"id":1,"hard_copies":[{"id":2,"shelfmark":"s"},"x",{"shelfmark":"t"}],)"
        R"("identifiers":[{"id":7}],"publishable":{"kind":"k"},"assets":[{"id":3}],)"
        R"("organization":"text"})"));
    EXPECT_EQ(out.body, nlohmann::json::parse(
                            R"({"id":1,"hard_copies":[{"shelfmark":"s"},"x",{"shelfmark":"t"}],)"
                            R"("publishable":{"kind":"k"},"assets":[{"id":3}],)"
                            R"("organization":"text"})"));
    EXPECT_EQ(out.ids, (PathSet{"hard_copies.id", "identifiers.id"}));
    EXPECT_EQ(out.emptied, PathSet{"identifiers"});
}

TEST(DecodeObject, AcceptsObjectsAndNullOnly) {
    // Numbers become doubles at any depth, even whole ones, which is why other tests here expect
    // 5.0 and 1.0. 18446744073709551615 is accepted as well, though a double can only hold the
    // nearest value, 2^64.
    auto object = DecodeObject(R"({"a":[1,2.5,{"b":-3}],"big":18446744073709551615})");
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->at("a")[0].is_number_float());
    EXPECT_TRUE(object->at("a")[2]["b"].is_number_float());
    EXPECT_TRUE(object->at("big").is_number_float());
    EXPECT_TRUE(DecodeObject("null").value().is_null());
    auto array = DecodeObject("[1]");
    ASSERT_FALSE(array);
    EXPECT_EQ(array.error().text(), "want a JSON object, got array");
    // The text ends right after the colon, and the message is the one the syntax tests expect for
    // input that stops early.
    auto broken = DecodeObject("{\"a\":");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text(), "unexpected end of JSON input");
}

}  // namespace
}  // namespace shelvora::dtoshape
