/*
 * Exercises reading, creating, updating, deleting and lending single records through the command
 * line. Expected values are mostly taken from the simulated service rather than written down: a
 * test reads a record directly with sim_->apiGet, runs the program, and compares its output or the
 * request it sent. The helpers at the top bring printed text into a comparable form, removing JSON
 * layout and link signatures or splitting a detail view into rows. Commands that change data are
 * followed by a look at the service itself, and refused ones by a check that nothing was sent.
 */
#include <gmock/gmock.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "e2e_catalogue/catalogue_fixture.hpp"

namespace shelvora::testing {
namespace {

using Json = nlohmann::json;

// The JSON text without the white space between tokens: indenting must change nothing else.
std::string WithoutLayout(const std::string& json) {
    std::string out;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        char c = json[i];
        if (inString) {
            out += c;
            // The character after a backslash is copied at once, so an escaped quote does not end
            // the string. In "a\" b" the space is still inside the string and is kept; without
            // this step it would be dropped as layout.
            if (c == '\\' && i + 1 < json.size())
                out += json[++i];
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
            out += c;
        } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            out += c;
        }
    }
    return out;
}

// Signed download links carry their expiry, which moves between two reads of a record.
std::string WithoutSignatures(const std::string& text) {
    // Static, so the expression is compiled once and not at every call. Both sides of a comparison
    // get the same fixed text, while the rest of the link is still compared.
    static const std::regex signature("expires=[0-9]+&signature=[0-9a-zA-Z_-]+");
    return std::regex_replace(text, signature, "expires=E&signature=S");
}

// The rows of a detail view as label and cell.
std::vector<std::pair<std::string, std::string>> DetailRows(const std::string& view) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream in(view);
    for (std::string line; std::getline(in, line);) {
        // A label ends at the first double space, since it may hold single ones: "Hard copies  3"
        // gives "Hard copies" and "3". A line without a double space becomes a label with an empty
        // cell, because the search from npos finds nothing either.
        auto gap = line.find("  ");
        auto cell = line.find_first_not_of(' ', gap);
        rows.emplace_back(line.substr(0, gap), cell == std::string::npos ? "" : line.substr(cell));
    }
    return rows;
}

std::string Cell(const std::vector<std::pair<std::string, std::string>>& rows,
                 const std::string& label) {
    // The first row with the label wins, should it occur more than once.
    for (const auto& [l, cell] : rows) {
        if (l == label)
            return cell;
    }
    // Returning a text that names the label, not an empty string, lets a failed comparison say
    // that the row was missing.
    return "(no row " + label + ")";
}

std::string JoinedNames(const Json& list, const std::string& separator) {
    std::string out;
    // The separator goes in front of every name but the first, so one name has none and an empty
    // list gives an empty string.
    for (const auto& item : list)
        out += (out.empty() ? "" : separator) + item["name"].get<std::string>();
    return out;
}

TEST_F(CatalogueE2E, GetShowsTheDetailViewInProjectionOrder) {
    // A record with several authors and categories shows how they are joined.
    Json page = Json::parse(sim_->apiGet("/publications/all?per_page=100")->body);
    // Stays null when no record on the page fits, which the is_object check after the loop reports
    // before anything is read from it.
    Json record;
    for (const auto& candidate : page["records"]) {
        if (candidate["authors"].size() >= 2 && candidate["categories"].size() >= 2) {
            record = candidate;
            break;
        }
    }
    ASSERT_TRUE(record.is_object());
    std::string id = std::to_string(record["id"].get<int>());
    auto r = shelvora({"publications", "get", id});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto rows = DetailRows(r.out);

    // Only the labels are collected here; their number and order are compared as a whole list
    // further down.
    std::vector<std::string> labels;
    for (const auto& [label, cell] : rows)
        labels.push_back(label);
    // The projection's keys first, then the other keys by name; empty values have no row.
    const std::vector<std::pair<std::string, std::string>> order = {
        {"id", "ID"},
        {"title", "Title"},
        {"subtitle", "Subtitle"},
        {"publishable_type", "Type"},
        {"published_on", "Published"},
        {"language", "Language"},
        {"journal", "Journal"},
        {"series", "Series"},
        {"volume", "Volume"},
        {"number", "Number"},
        {"pages", "Pages"},
        {"edition", "Edition"},
        {"publisher", "Publisher"},
        {"address", "Address"},
        {"url", "URL"},
        {"identifiers", "Identifiers"},
        {"authors", "Authors"},
        {"editors", "Editors"},
        {"organization", "Organization"},
        {"categories", "Categories"},
        {"parent_publication", "Parent"},
        {"keywords", "Keywords"},
        {"abstract", "Abstract"},
        {"notes", "Notes"},
        {"assets", "Assets"},
        {"hard_copies", "Hard copies"}};
    // Decides whether a key deserves a row. Null, "", [] and {} do not, but false and 0 do, since
    // they are values.
    auto shown = [&record](const std::string& key) {
        // The contains check comes first because operator[] on a key the record lacks would insert
        // it there as null. A missing key is treated like a null one.
        const Json& v = record.contains(key) ? record[key] : Json();
        return !(v.is_null() || (v.is_string() && v.get<std::string>().empty()) ||
                 (v.is_array() && v.empty()) || (v.is_object() && v.empty()));
    };
    std::vector<std::string> expected;
    std::set<std::string> ordered;
    for (const auto& [key, label] : order) {
        // Remembered even when the value is empty, so the loop over the remaining keys does not
        // consider it again.
        ordered.insert(key);
        if (shown(key))
            expected.push_back(label);
    }
    for (const auto& [key, value] : record.items()) {  // nlohmann keeps keys sorted
        // Three keys are left out of the expectation even when they have a value, so a row for any
        // of them fails the test.
        if (ordered.contains(key) || key == "cover_image" || key == "publishable" ||
            key == "repository_id" || !shown(key))
            continue;
        std::string label = key;
        // Only the first letter changes and underscores stay: "created_at" becomes "Created_at".
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
        expected.push_back(label);
    }
    // Comparing the lists in one go catches a missing row, an additional one and a wrong order
    // alike.
    EXPECT_EQ(labels, expected) << r.out;

    EXPECT_EQ(Cell(rows, "ID"), id);
    EXPECT_EQ(Cell(rows, "Title"), record["title"].get<std::string>());
    EXPECT_EQ(Cell(rows, "Authors"), JoinedNames(record["authors"], "; "));
    EXPECT_EQ(Cell(rows, "Categories"), JoinedNames(record["categories"], ", "));
}

TEST_F(CatalogueE2E, GetAsJsonIsTheApiRecordIndented) {
    // 13 and 17 carry control and bidirectional characters, whose escapes must survive.
    for (const std::string id : {"6", "13", "17"}) {
        SCOPED_TRACE(id);
        auto r = shelvora({"publications", "get", id, "-o", "json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto raw = sim_->apiGet("/publications/" + id);
        ASSERT_EQ(raw->status, 200);
        EXPECT_TRUE(r.out.starts_with("{\n  \"")) << r.out.substr(0, 40);
        EXPECT_TRUE(r.out.ends_with("\n}\n"));
        // The texts are compared without parsing them. After parsing, an escaped character and the
        // same character written directly would be equal, as would objects with their keys in
        // another order.
        EXPECT_EQ(WithoutSignatures(WithoutLayout(r.out)), WithoutSignatures(raw->body));
    }
}

TEST_F(CatalogueE2E, CreateFromAGetTemplateDropsServerKeysAndNestedIds) {
    auto got = shelvora({"publications", "get", "6", "-o", "json"});
    ASSERT_EQ(got.exitCode, 0) << got.err;
    auto file = home_.path() / "record.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program reads it.
    std::ofstream(file) << got.out;
    Json original = Json::parse(got.out);

    // The file still holds the old title, so the created record also shows that --set wins over
    // -f.
    auto r = shelvora({"publications", "create", "-f", file.string(), "--set",
                       "title=A copy of six", "-o", "json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json created = Json::parse(r.out);
    // The catalogue starts with 1200 records, so the new one gets id 1201 and the count grows by
    // one.
    EXPECT_EQ(created["id"], 1201);
    EXPECT_EQ(created["title"], "A copy of six");
    EXPECT_EQ(created["authors"].size(), original["authors"].size());
    EXPECT_EQ(sim_->state()["counts"]["publications"], 1201);

    // One warning per stripped id path; the top-level id and times vanish silently.
    EXPECT_THAT(r.err, ::testing::HasSubstr(
                           "warning: dropping field \"authors.id\" (an id from the source record "
                           "cannot be reused on create)\n"))
        << r.err;
    // The opening quote belongs to the pattern: the warning for "authors.id" has a dot before id,
    // not a quote, and so does not match.
    EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("\"id\" ("))) << r.err;
    EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("\"created_at\" ("))) << r.err;
    std::istringstream warnings(r.err);
    std::set<std::string> seen;
    for (std::string line; std::getline(warnings, line);) {
        EXPECT_TRUE(line.starts_with("warning: dropping ")) << line;
        // insert reports false for a line already in the set. A record with several authors must
        // therefore give one warning for authors.id, not one per author.
        EXPECT_TRUE(seen.insert(line).second) << "repeated: " << line;
    }

    // The request body is checked as well as the result, because the service could assign a new id
    // even if an old one had been sent.
    Json sent = requests().back()["body"];
    EXPECT_EQ(requests().back()["method"], "POST");
    ASSERT_TRUE(sent.is_object());
    EXPECT_FALSE(sent.contains("id"));
    EXPECT_FALSE(sent.contains("created_at"));
    for (const auto& author : sent["authors"])
        EXPECT_FALSE(author.contains("id")) << author;
}

TEST_F(CatalogueE2E, UpdateSendsOnlyTheSurvivingFields) {
    auto r = shelvora({"publications", "update", "5", "--set", "title=X"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Cell(DetailRows(r.out), "Title"), "X");
    const Json last = requests().back();
    EXPECT_EQ(last["method"], "PATCH");
    EXPECT_EQ(last["path"], "/api/v3/publications/5");
    // The body must equal this object exactly, so sending the rest of the record along with the
    // title would fail.
    EXPECT_EQ(last["body"], Json({{"title", "X"}}));
}

TEST_F(CatalogueE2E, WrongWriteValuesAreUsageErrorsBeforeAnyRequest) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The boolean rule is tried on both update and create. In the tags case the array is still
    // empty, so index 0 is the only one that can be set next; index 1 would leave a gap.
    const std::vector<Case> cases = {
        {{"hard-copies", "update", "1", "--set", "reference_book=yes"},
         "--set reference_book expects a boolean (true/false), got \"yes\""},
        {{"hard-copies", "create", "--set", "publication_id=1", "--set", "reference_book=yes"},
         "--set reference_book expects a boolean (true/false), got \"yes\""},
        {{"publications", "update", "5", "--set", "tags[1]=a"},
         "invalid --set path \"tags[1]\": index 1 skips past the end (next free is 0); fill "
         "arrays in order or build them via -f"},
        {{"publications", "create"},
         "provide create input via -f <file.json>, -f - (stdin), --set key=value, or --edit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto r = shelvora(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "shelvora: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(sim_->state()["requests_total"], 0);
}

TEST_F(CatalogueE2E, DeleteWithYesReportsAndWithoutATerminalRefuses) {
    auto json = shelvora({"publications", "delete", "12", "--yes", "-o", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The id is printed as a string, unlike the number in the records themselves.
    EXPECT_EQ(json.out,
              "{\n  \"deleted\": true,\n  \"id\": \"12\",\n  \"resource\": \"publication\"\n}\n");
    EXPECT_EQ(json.err, "");
    // Asking the service directly shows that the record is gone, whatever the program reported.
    EXPECT_EQ(sim_->apiGet("/publications/12")->status, 404);

    auto text = shelvora({"publications", "delete", "14", "--yes"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // In text form the report goes to standard error, so a pipe on standard output receives
    // nothing.
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "Deleted publication #14\n");

    // Read after the two successful deletions, so that the comparison below measures the refused
    // run alone.
    int before = sim_->state()["requests_total"].get<int>();
    // The "y" waits on standard input, but that is no terminal, so it must not count as an answer.
    auto refused = shelvora({"publications", "delete", "11"}, "y\n");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err,
              "shelvora: Delete publication 11? refusing without confirmation: pass --yes (no "
              "interactive terminal)\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(sim_->state()["requests_total"], before) << "nothing may be sent";
    EXPECT_EQ(sim_->apiGet("/publications/11")->status, 200);
}

TEST_F(CatalogueE2E, BorrowAndReturnAHardCopy) {
    Json copies = Json::parse(sim_->apiGet("/hard_copies?per_page=100")->body);
    // The ids are kept as text because they are passed on as arguments; an empty string means that
    // no such copy has been found yet.
    std::string onShelf, reference;
    for (const auto& copy : copies) {
        std::string id = std::to_string(copy["id"].get<int>());
        if (copy["reference_book"] == true && reference.empty())
            reference = id;
        // A copy can be borrowed here only if it is no reference book and has no loan running. The
        // first of each kind is taken, and later ones are ignored.
        if (copy["reference_book"] == false && copy["current_transaction"].is_null() &&
            onShelf.empty())
            onShelf = id;
    }
    ASSERT_FALSE(onShelf.empty());
    ASSERT_FALSE(reference.empty());

    auto borrowed = shelvora({"hard-copies", "borrow", onShelf});
    ASSERT_EQ(borrowed.exitCode, 0) << borrowed.err;
    // An empty object is a body of its own: neither null nor a missing body would compare equal.
    EXPECT_EQ(requests().back()["body"], Json::object()) << "borrowing for oneself sends {}";
    std::string loan = Cell(DetailRows(borrowed.out), "Loan");
    EXPECT_TRUE(loan.starts_with("borrowed ")) << borrowed.out;
    EXPECT_THAT(loan, ::testing::Not(::testing::HasSubstr(", returned "))) << loan;

    // Works on the copy borrowed above, so the order matters: the same Loan row must now also name
    // the return.
    auto returned = shelvora({"hard-copies", "return", onShelf, "--yes"});
    ASSERT_EQ(returned.exitCode, 0) << returned.err;
    EXPECT_EQ(requests().back()["method"], "DELETE");
    EXPECT_THAT(Cell(DetailRows(returned.out), "Loan"), ::testing::HasSubstr(", returned "))
        << returned.out;

    auto refused = shelvora({"hard-copies", "borrow", reference});
    // Exit code 1, not 2: the command line is valid and was sent, and it is the service that
    // refuses with 422.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.starts_with("shelvora: HTTP 422: ")) << refused.err;
    EXPECT_EQ(refused.out, "");
}

}  // namespace
}  // namespace shelvora::testing
