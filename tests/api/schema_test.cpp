/*
 * Checks the schema tables that describe the API's records: their keys, types, presence and links
 * to each other. checkConsistent walks one schema and the records it refers to, and the first test
 * runs it from each registered schema with a shared set of visited ones. The remaining tests pin
 * facts about particular records: the key lists of publication requests, what nested() answers for
 * a field, and which top-level fields are booleans or integers.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/api.hpp"

namespace shelvora::api {
namespace {

// Depth-first walk over schema and the records its fields lead to. The caller passes the same set
// for each start, so a schema shared by several records is checked once.
void checkConsistent(const Schema& schema, std::set<const Schema*>& seen) {
    // Marked as seen before its fields are visited, because records can refer to themselves:
    // parent_publication of V3PublicationResponse leads back to V3PublicationResponse, and without
    // this stop the recursion would not end.
    if (!seen.insert(&schema).second)
        return;
    // Traces stack up through the recursion, so a failure lists the chain of records that led to
    // it.
    SCOPED_TRACE(std::string(schema.name));
    EXPECT_FALSE(schema.name.empty());
    std::set<std::string_view> keys;
    for (const Field& f : schema.fields) {
        EXPECT_FALSE(f.key.empty());
        EXPECT_NE(f.key, "-");
        EXPECT_TRUE(keys.insert(f.key).second) << "duplicate key " << f.key;
        // Compares addresses: the lookup has to return this very table entry, not an equal one
        // elsewhere.
        EXPECT_EQ(schema.find(f.key), &f);
        // Follows the element types inwards. An array of records takes two rounds: first the
        // Array, which must have an element and no record, then the Record, which must have a
        // record and no element and so ends the chain.
        for (const Type* t = &f.type; t != nullptr; t = t->element) {
            bool container = t->kind == Kind::Array || t->kind == Kind::Map;
            EXPECT_EQ(container, t->element != nullptr) << f.key;
            EXPECT_EQ(t->kind == Kind::Record, t->record != nullptr) << f.key;
            if (t->enumeration != nullptr) {
                EXPECT_EQ(t->kind, Kind::String) << f.key;
            }
            if (t->record != nullptr)
                checkConsistent(t->record(), seen);
        }
    }
}

TEST(Schemas, EveryTableIsConsistentAndReachable) {
    std::set<const Schema*> seen;
    std::set<std::string_view> names;
    for (SchemaRef ref : AllSchemas()) {
        const Schema& schema = ref();
        // Names must be unique among the registered records; checkConsistent itself does not
        // compare them.
        EXPECT_TRUE(names.insert(schema.name).second) << "duplicate record " << schema.name;
        checkConsistent(schema, seen);
    }
    // Counts the registered records, so it has to be changed along with that list.
    EXPECT_EQ(names.size(), 38u);
}

// Keys in table order, as views whose text belongs to the schema.
std::vector<std::string_view> keysOf(const Schema& schema) {
    std::vector<std::string_view> keys;
    for (const Field& f : schema.fields)
        keys.push_back(f.key);
    return keys;
}

TEST(Schemas, PublicationRequestsShareTheirKeysAndDifferInTitle) {
    const std::vector<std::string_view> keys{"abstract",     "address",
                                             "assets",       "authors",
                                             "categories",   "cover",
                                             "edition",      "editors",
                                             "hard_copies",  "identifiers",
                                             "journal",      "keywords",
                                             "language",     "notes",
                                             "number",       "organization",
                                             "pages",        "parent_publication",
                                             "publishable",  "publishable_type",
                                             "published_on", "publisher",
                                             "remove_cover", "series",
                                             "subtitle",     "title",
                                             "url",          "volume"};
    const Schema& create = SchemaOf<V3PublicationCreateRequest>();
    const Schema& update = SchemaOf<V3PublicationUpdateRequest>();
    // Vectors are compared in order, so the tables must also list their keys alphabetically, as
    // above.
    EXPECT_EQ(keysOf(create), keys);
    EXPECT_EQ(keysOf(update), keys);
    EXPECT_EQ(create.find("title")->presence, Presence::Required);
    EXPECT_EQ(update.find("title")->presence, Presence::Optional);
    EXPECT_EQ(create.find("publishable_type")->type.enumeration->name,
              "V3PublicationCreateRequestPublishableType");
    EXPECT_EQ(update.find("publishable_type")->type.enumeration->name,
              "V3PublicationUpdateRequestPublishableType");
    // Steps through two nested records, cover and then its metadata, to show that the create
    // request uses its own enumeration there, not the one named after the update request.
    const Schema* metadata = create.find("cover")->nested()->find("metadata")->nested();
    EXPECT_EQ(metadata->find("mime_type")->type.enumeration->name,
              "V3PublicationCreateRequestCoverMetadataMimeType");
    EXPECT_EQ(keysOf(SchemaOf<V3PublicationResponse>()).size(), 30u);
}

TEST(Schemas, NestingSeenByTheWriteBodyFilter) {
    const Schema& create = SchemaOf<V3PublicationCreateRequest>();
    struct Case {
        std::string_view key;
        std::string_view nested;  // "" when not nested
    };
    const Case cases[] = {
        {"assets", "V3AssetRequest"},
        {"authors", "V2AuthorityRequest"},
        {"editors", "V2AuthorityRequest"},
        {"categories", "V2CategoryRequest"},
        {"hard_copies", "V2HardCopyRequest"},
        {"identifiers", "V3IdentifierObject"},
        {"organization", "V2AuthorityRequest"},
        {"publishable", "V3PublishableRequest"},
        {"cover", "upload reference"},
        {"parent_publication", "parent publication reference"},
        {"title", ""},
        {"publishable_type", ""},
        {"remove_cover", ""},
    };
    for (const auto& c : cases) {
        const Schema* nested = create.find(c.key)->nested();
        // A null result is turned into "" to match the rows of fields that are not nested.
        EXPECT_EQ(nested ? nested->name : "", c.nested) << c.key;
    }
    // Arrays of texts are not nested records, even with null elements.
    const Field* names = SchemaOf<V2AuthorityRequest>().find("alternative_names");
    EXPECT_EQ(names->nested(), nullptr);
    EXPECT_TRUE(names->type.element->nullable);
    // A date is a record without keys; the raw publishable union of a response is no record.
    const Schema* date = SchemaOf<V3TaskUpdateRequest>().find("due_date")->nested();
    ASSERT_NE(date, nullptr);
    EXPECT_TRUE(date->fields.empty());
    EXPECT_EQ(SchemaOf<V3PublicationResponse>().find("publishable")->nested(), nullptr);
    // Same address, not just the same name: the record contains itself.
    EXPECT_EQ(SchemaOf<V3PublicationResponse>().find("parent_publication")->nested(),
              &SchemaOf<V3PublicationResponse>());
    EXPECT_EQ(SchemaOf<V3PublicationResponse>().find("title")->presence, Presence::Nullable);
    EXPECT_EQ(SchemaOf<V2UserCreateRequest>().find("email")->type.kind, Kind::Email);
}

TEST(Schemas, TopLevelScalarKindsOfTheRegisteredRecords) {
    struct Case {
        const Schema& schema;
        std::set<std::string_view> booleans;
        std::set<std::string_view> integers;
    };
    const Case cases[] = {
        {SchemaOf<V2AuthorityRequest>(), {}, {}},
        {SchemaOf<V2AssetRequest>(), {}, {}},
        {SchemaOf<V3CollectionCreateRequest>(), {}, {}},
        {SchemaOf<V3CollectionUpdateRequest>(), {}, {}},
        {SchemaOf<V2HardCopyCreateRequest>(), {"reference_book"}, {"publication_id"}},
        {SchemaOf<V2HardCopyUpdateRequest>(), {"reference_book"}, {}},
        {SchemaOf<V3PublicationCreateRequest>(), {"remove_cover"}, {}},
        {SchemaOf<V3PublicationUpdateRequest>(), {"remove_cover"}, {}},
        {SchemaOf<V2UserCreateRequest>(), {}, {}},
        {SchemaOf<V3UserUpdateRequest>(), {"remove_avatar", "task_email_notifications"}, {}},
    };
    for (const auto& c : cases) {
        std::set<std::string_view> booleans, integers;
        // Only the record's own fields are visited; a boolean inside a nested record would not
        // show up in these sets.
        for (const Field& f : c.schema.fields) {
            if (f.scalar() == ScalarKind::Boolean)
                booleans.insert(f.key);
            if (f.scalar() == ScalarKind::Integer)
                integers.insert(f.key);
            EXPECT_NE(f.scalar(), ScalarKind::Number) << c.schema.name << "." << f.key;
        }
        EXPECT_EQ(booleans, c.booleans) << c.schema.name;
        EXPECT_EQ(integers, c.integers) << c.schema.name;
    }
}

}  // namespace
}  // namespace shelvora::api
