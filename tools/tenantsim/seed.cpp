/*
 * Fills an empty catalogue and its object store with made-up library records that come out the
 * same for the same spec. ParseSeedSpec turns a text such as "users=3,tasks=5" into counts, and
 * Seed runs one step per kind of record. Values come from the loop index, or from a single random
 * generator handed from step to step, so an extra draw anywhere changes the random values after
 * it. Later steps lean on earlier ones: publications pick authors among the authorities, and
 * files, hard copies, collections, tasks and stars compute publication or user ids as 1 to the
 * number of records. The id counters therefore have to start at 1.
 */
#include "tenantsim/seed.hpp"

#include <array>
#include <random>

#include "tenantsim/catalogue.hpp"
#include "tenantsim/common.hpp"
#include "tenantsim/objects.hpp"
#include "tenantsim/schema.hpp"

namespace shelvora::tenantsim {
namespace {

// Seeded records carry fixed times so that the same seed always gives the same records.
constexpr int64_t kSeedEpoch = 1704067200;  // 2024-01-01T00:00:00Z

// Counts from the seed epoch, never from the current clock: SeedTime(86400) is midnight UTC at the
// start of 2024-01-02. The second parameter is a UTC offset in minutes, which only the loans set.
std::string SeedTime(int64_t offsetSeconds, int offsetMinutes = 0) {
    return Rfc3339(Clock::from_time_t(kSeedEpoch + offsetSeconds), offsetMinutes);
}

// First and last names have 16 entries each, and the index formulas in SeedUsers and
// SeedAuthorities count on that to spread the pairs. Adding or moving an entry renames seeded
// people.
constexpr std::array kFirstNames = {"Ada",   "Jörg",  "Zoë",   "Li",    "Amara", "Søren",
                                    "María", "Kenji", "Olga",  "Tomás", "Aisha", "Émile",
                                    "Nils",  "Priya", "Hanna", "Chidi"};
constexpr std::array kLastNames = {
    "Lovelace", "Müller", "Ångström", "Wei",  "Okafor", "Kierkegaard", "García",  "Tanaka",
    "Petrova",  "Novák",  "Rahman",   "Zola", "Bohr",   "Raman",       "Schäfer", "Eze"};
constexpr std::array kOrganisations = {"Institut für Informationswissenschaft",
                                       "Royal Society of Chemistry", "Université de Lyon",
                                       "国立国会図書館", "Open Library Foundation"};
constexpr std::array kTitleStarts = {"Towards",  "On the",    "A Survey of",    "Rethinking",
                                     "Notes on", "Measuring", "Foundations of", "Understanding",
                                     "Scaling",  "Revisiting"};
constexpr std::array kTitleTopics = {
    "Catalogue Records",        "Linked Data in Libraries", "Metadata Quality",
    "Citation Networks",        "Digital Preservation",     "Open Access Publishing",
    "Full-Text Indexing",       "Authority Control",        "Bibliographic Coupling",
    "Research Data Management", "Shelf Classification",     "Interlibrary Loans"};
constexpr std::array kUnicodeTitles = {"Über die Ordnung der Bücher",
                                       "Δομές δεδομένων και αρχεία",
                                       "日本の図書館史",
                                       "Ліс і поле: нариси",
                                       "Ça ira: bibliothèques et révolution",
                                       "Ørsted og ærlighed i forskning"};
constexpr std::array kJournals = {"Journal of Documentation", "Library Trends",
                                  "Bibliothek – Forschung und Praxis", "Scientometrics",
                                  "D-Lib Magazine"};
constexpr std::array kLanguages = {"eng", "deu", "fra", "jpn", "ukr"};
constexpr std::array kSeries = {"Lecture Notes in Librarianship", "Studien zur Buchkultur",
                                "Working Papers"};
// Category ids follow this order, 1 for the first entry to 12 for the last. SeedPublications draws
// ids from the array's size and doesn't look the names up.
constexpr std::array kCategories = {"Information Science",
                                    "History",
                                    "Computer Science",
                                    "Chemistry",
                                    "Linguistics",
                                    "Philosophy",
                                    "Medicine",
                                    "Law",
                                    "Mathematics",
                                    "Education",
                                    "Art",
                                    "Économie"};
constexpr std::array kLocations = {"Hauptbibliothek",  "Magazin 2",       "Lesesaal Süd",
                                   "Zweigstelle Nord", "Annex / Regal 7", "Präsenzbestand"};
// Task t takes entry t % 10, so the order decides which task has which type: task 1 is an
// internal_mail_order and task 10 is generic.
constexpr std::array kTaskTypes = {"generic",
                                   "internal_mail_order",
                                   "doi_duplicate_review",
                                   "isbn_duplicate_review",
                                   "file_duplicate_review",
                                   "data_quality_summary",
                                   "failed_import_review",
                                   "quality_review",
                                   "recurring_instance",
                                   "error_report"};
// Six statuses and three priorities are both indexed by the task number, so they move in step:
// open and done come with low, in_progress and cancelled with medium, in_review and ignored with
// high. Changing either length breaks up these pairs.
constexpr std::array kTaskStatuses = {"open", "in_progress", "in_review",
                                      "done", "cancelled",   "ignored"};
constexpr std::array kPriorities = {"low", "medium", "high"};

// The one source of randomness for a seeding run. It is passed by reference throughout; a copy
// would replay the same draws and hand out the same uuids twice.
class Generator {
  public:
    explicit Generator(uint64_t seed) : rng_(seed) {}
    // Gives 0 to n - 1. For n of 0 or less it returns 0 without drawing, so the sequence doesn't
    // advance. A plain remainder is used because the standard fixes the output of mt19937_64 but
    // not that of its distributions, which may differ between standard libraries.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
    // Takes one draw. The container must not be empty, since below(0) gives 0 and index 0 would
    // then be read past the end.
    template <class A>
    std::string pick(const A& items) {
        return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
    }
    // Uses sixteen draws, one per byte, keeping the low 8 bits of each. One more or one fewer uuid
    // thus shifts whatever is drawn later.
    std::string uuid() {
        std::string b(16, '\0');
        for (auto& c : b)
            c = static_cast<char>(rng_() & 0xff);
        return UuidFromBytes(b);
    }

  private:
    std::mt19937_64 rng_;
};

// Builds head + padding + tail of exactly `size` bytes, or just head and tail when they are
// already longer. The padding comes from a xorshift with a fixed start value rather than from the
// Generator, so changing a file size leaves the other records as they are, and equal arguments
// give equal bytes.
std::string Filler(std::string head, std::size_t size, std::string_view tail) {
    std::size_t want = std::max(size, head.size() + tail.size());
    std::string out = std::move(head);
    uint32_t x = 2463534242u;
    while (out.size() + tail.size() < want) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // x % 64 is 0 to 63, so the padding runs from '0' to 'o' and stays printable ASCII.
        out.push_back(static_cast<char>('0' + x % 64));
    }
    return out + std::string(tail);
}

// Puts the bytes into the store under a random key and returns the reference for the caller's
// record. The filename plays no part in the key, so names such as "../x" can be stored too.
// Callers may alter the returned reference afterwards without touching the stored object.
FileRef StoreFile(ObjectStore& objects, Generator& gen, std::string bytes, std::string filename,
                  std::string contentType) {
    FileRef ref;
    ref.key = "store/" + gen.uuid();
    ref.filename = std::move(filename);
    ref.contentType = std::move(contentType);
    // Size and checksum have to be taken before the bytes are moved into the store below.
    ref.size = static_cast<int64_t>(bytes.size());
    ref.md5 = Md5Hex(bytes);
    objects.put(ref.key, {std::make_shared<const std::string>(std::move(bytes)), ref.contentType,
                          ref.filename, ref.md5, SeedTime(0)});
    return ref;
}

// Produces a file with the signature of the wanted image type and filler behind it, not a picture
// that can be decoded. Kinds are 0 for PNG, 1 for JPEG and anything else for WebP.
std::string CoverBytes(int kind, int size) {
    switch (kind) {
        case 0:
            return Filler(std::string("\x89PNG\r\n\x1a\n", 8), static_cast<std::size_t>(size),
                          "IEND");
        case 1:
            return Filler(std::string("\xff\xd8\xff\xe0", 4), static_cast<std::size_t>(size),
                          std::string("\xff\xd9", 2));
        default:
            // The explicit length of 16 is needed because of the four zero bytes after RIFF; built
            // from the bare literal, the string would end at the first of them.
            return Filler(std::string("RIFF\x00\x00\x00\x00WEBPVP8 ", 16),
                          static_cast<std::size_t>(size), "");
    }
}

// Adds the administrator and then spec.users more accounts, so the catalogue holds spec.users + 1
// users even when the spec asks for none. Nothing is drawn from the generator. Only the
// administrator is given a password here.
void SeedUsers(const SeedSpec& spec, std::string_view adminEmail, std::string_view adminPassword,
               Catalogue& cat) {
    // The index i switches the optional fields: even numbers get an employee number and the locale
    // "de", multiples of 3 a phone number. User 6 has "E-1006" and "+49 30 5550006", while user 1
    // has neither.
    auto add = [&](std::string first, std::string last, std::string email, Json roles, int i) {
        User u;
        int64_t id = cat.nextUserId++;
        u.doc = {{"id", id},
                 {"email", std::move(email)},
                 {"first_name", first},
                 {"last_name", last},
                 {"name", first + " " + last},
                 {"employee_number", i % 2 == 0 ? "E-" + std::to_string(1000 + i) : ""},
                 {"phone_number", i % 3 == 0 ? "+49 30 " + std::to_string(5550000 + i) : ""},
                 {"locale", i % 2 == 0 ? "de" : "en"},
                 {"roles", std::move(roles)},
                 {"task_email_notifications", i % 2 == 1},
                 {"created_at", SeedTime(int64_t{i} * 600)},
                 {"updated_at", SeedTime(int64_t{i} * 600)}};
        return &cat.users.emplace(id, std::move(u)).first->second;
    };
    User* admin = add("Ada", "Admin", std::string(adminEmail), Json::array({"admin"}), 0);
    SetPassword(*admin, adminPassword);
    // Matches the id handed out above only if nextUserId started at 1, so this step has to run
    // first on a fresh catalogue.
    cat.adminUserId = 1;
    for (int i = 1; i <= spec.users; ++i) {
        std::size_t f = static_cast<std::size_t>(i) % kFirstNames.size();
        // 7 has no common factor with 16, so the last names run through the whole list in a
        // different order from the first names. User 1 takes entries 1 and 7. Full names repeat
        // after 16 users, but the email holds i and stays unique.
        std::size_t l = static_cast<std::size_t>(i * 7) % kLastNames.size();
        Json roles = i % 3 == 0 ? Json::array({"librarian"}) : Json::array();
        add(kFirstNames[f], kLastNames[l], "user" + std::to_string(i) + "@example.org",
            std::move(roles), i);
    }
}

// Every eighth record (i = 7, 15, ...) is an organisation and the others are persons. The
// remaining fields are filled or left empty by i, so that both cases occur; the uuid is the only
// random part.
void SeedAuthorities(const SeedSpec& spec, Generator& gen, Catalogue& cat) {
    for (int i = 0; i < spec.authorities; ++i) {
        bool org = i % 8 == 7;
        std::string id = gen.uuid();
        // For persons, i / 16 moves the first name on by one after each round of last names.
        // Records 0 and 16 share last name 0 but take first names 0 and 1, so a pair comes back
        // only after 256 records.
        std::string name =
            org ? std::string(
                      kOrganisations[static_cast<std::size_t>(i / 8) % kOrganisations.size()])
                : std::string(kLastNames[static_cast<std::size_t>(i) % kLastNames.size()]) + ", " +
                      kFirstNames[static_cast<std::size_t>(i * 5 + i / 16) % kFirstNames.size()];
        Json alt = Json::array();
        if (i % 4 == 0)
            alt.push_back(name + " (" + std::to_string(1900 + i % 100) + ")");
        cat.authorities[id] = {
            {"id", id},
            {"name", name},
            {"type", org ? "organization" : "person"},
            {"orcid",
             org ? "" : "0000-0002-" + std::to_string(1000 + i) + "-" + std::to_string(2000 + i)},
            {"gnd", i % 3 == 0 ? std::to_string(118500000 + i) : ""},
            {"viaf", i % 5 == 0 ? std::to_string(90000 + i) : ""},
            {"notes", i % 6 == 0 ? "Seeded record " + std::to_string(i) : ""},
            {"alternative_names", alt},
            {"quality_checked_at",
             i % 2 == 0 ? Json(SeedTime(86400 + int64_t{i} * 60)) : Json(nullptr)},
            {"created_at", SeedTime(int64_t{i} * 60)},
            {"updated_at", SeedTime(int64_t{i} * 60)}};
    }
}

// Returns the ids in the iteration order of the authorities. SeedPublications picks from this list
// by index, so the order affects who becomes an author.
std::vector<std::string> AuthorityIds(const Catalogue& cat, const char* type) {
    std::vector<std::string> ids;
    for (const auto& [id, a] : cat.authorities)
        if (a["type"] == type)
            ids.push_back(id);
    return ids;
}

// The first matching test wins. Number 17 passes both the second and the third and gets the
// right-to-left title. Only the last case draws from the generator, so changing a condition also
// changes the random values of the records that follow.
std::string TitleFor(int i, Generator& gen) {
    // A BEL and a tab inside the title, for clients that print or export titles as they are.
    if (i % 41 == 13)
        return "Bell\x07 and tab\tin a title " + std::to_string(i);
    // U+202E reverses the display order of the text up to U+202C, so the title reads differently
    // on screen than it is stored.
    if (i % 43 == 17)
        return "Right-to-left \u202Eoverride\u202C in title " + std::to_string(i);
    if (i % 5 == 2)
        return kUnicodeTitles[static_cast<std::size_t>(i / 5) % kUnicodeTitles.size()];
    return gen.pick(kTitleStarts) + " " + gen.pick(kTitleTopics);
}

// Derives the value from the publication number alone: number 12 gives the doi
// "10.5555/tenantsim.12", the isbn "978-3-16-100012-2" and the issn "1012-1084". An issn repeats
// after 9000 publications, the other kinds don't. Each call uses up one identifier id.
Json IdentifierFor(Catalogue& cat, const std::string& type, int i) {
    std::string value;
    if (type == "doi")
        value = "10.5555/tenantsim." + std::to_string(i);
    else if (type == "isbn")
        value = "978-3-16-" + std::to_string(100000 + i) + "-" + std::to_string(i % 10);
    else if (type == "issn")
        value = std::to_string(1000 + i % 9000) + "-" + std::to_string(1000 + (i * 7) % 9000);
    else if (type == "pmid")
        value = std::to_string(30000000 + i);
    else if (type == "arxiv_id")
        value = "2101." + std::to_string(10000 + i);
    else
        value = "urn:tenantsim:" + std::to_string(i);
    return {{"id", cat.nextIdentifierId++},
            {"type", type},
            {"value", value},
            {"created_at", SeedTime(int64_t{i} * 3600)},
            {"updated_at", SeedTime(int64_t{i} * 3600)}};
}

// Needs the authorities in place: with no persons there are no authors or editors, with no
// organisations no organisation is set. The categories are created here as well, but only if at
// least one publication is wanted.
void SeedPublications(const SeedSpec& spec, Generator& gen, Catalogue& cat) {
    static const std::array<std::string, 6> kIdTypes = {"doi",  "isbn",     "issn",
                                                        "pmid", "arxiv_id", "generic"};
    auto persons = AuthorityIds(cat, "person");
    auto orgs = AuthorityIds(cat, "organization");
    if (spec.publications > 0)
        for (const char* name : kCategories) {
            int64_t id = cat.nextCategoryId++;
            cat.categories[id] = {{"id", id},
                                  {"uuid", gen.uuid()},
                                  {"name", name},
                                  {"created_at", SeedTime(0)},
                                  {"updated_at", SeedTime(0)}};
        }
    for (int i = 1; i <= spec.publications; ++i) {
        Publication p;
        // Ids are handed out without gaps. Later steps rely on this when they turn a number from 1
        // to the publication count into an id and look it up with at().
        p.id = cat.nextPublicationId++;
        std::string type =
            kPublishableTypes[static_cast<std::size_t>(i) % kPublishableTypes.size()];
        // Gives 1950 to 2024. As 37 and 75 share no factor, 75 publications in a row cover each
        // year once; number 1 falls in 1987 and number 2 in 2024.
        int year = 1950 + (i * 37) % 75;
        Json publishable = {{"id", gen.uuid()}};
        // A Standard replaces the object built above and so draws a second uuid.
        if (type == "Standard")
            publishable = {{"id", gen.uuid()},
                           {"kind", i % 2 == 0 ? "normal" : "amendment"},
                           {"status", i % 3 == 0 ? "withdrawn" : "active"},
                           {"predecessors", Json::array({"ISO " + std::to_string(9000 + i)})},
                           {"successors", Json::array()}};
        // The entries are evaluated from top to bottom, so the title draws before the language,
        // the abstract and the keywords; moving one changes the random values. In published_on the
        // month is 1 to 9 and the day 10 to 19, which lets the "0" and "1" be fixed text: number 1
        // gives "1987-02-11". Every fourth record has just the year.
        p.fields = {
            {"title", TitleFor(i, gen)},
            {"publishable_type", type},
            {"publishable", publishable},
            {"published_on", i % 4 == 0 ? std::to_string(year)
                                        : std::to_string(year) + "-0" + std::to_string(1 + i % 9) +
                                              "-1" + std::to_string(i % 10)},
            {"language", gen.pick(kLanguages)},
            {"abstract", "An abstract for record " + std::to_string(i) + " about " +
                             gen.pick(kTitleTopics) + "."},
            {"keywords", gen.pick(kTitleTopics) + "; " + gen.pick(kCategories)},
            {"repository_id", 1},
            {"created_at", SeedTime(int64_t{i} * 3600)},
            {"updated_at", SeedTime(int64_t{i} * 3600 + int64_t{i % 3} * 60)}};
        if (i % 3 == 0)
            p.fields["subtitle"] = "Part " + std::to_string(i % 7 + 1);
        if (type == "Article" || i % 6 == 0) {
            p.fields["journal"] = gen.pick(kJournals);
            p.fields["volume"] = std::to_string(1 + i % 40);
            p.fields["number"] = std::to_string(1 + i % 12);
            p.fields["pages"] = std::to_string(i % 300 + 1) + "-" + std::to_string(i % 300 + 15);
        }
        if (type == "Book" || type == "Proceedings") {
            p.fields["publisher"] = i % 2 == 0 ? "Springer" : "de Gruyter";
            p.fields["address"] = i % 2 == 0 ? "Berlin" : "Zürich";
            p.fields["edition"] = std::to_string(1 + i % 4);
        }
        if (i % 4 == 1)
            p.fields["series"] = gen.pick(kSeries);
        if (i % 2 == 0)
            p.fields["url"] = "https://example.org/publications/" + std::to_string(i);
        if (i % 11 == 5)
            p.fields["notes"] = "Note with a line break\nand more";
        // Every ninth publication has no author, the others one to six. The picks are independent,
        // so the same person can be listed twice.
        int authorCount = persons.empty() ? 0 : (i % 9 == 0 ? 0 : 1 + gen.below(6));
        for (int a = 0; a < authorCount; ++a)
            p.authors.push_back(
                persons[static_cast<std::size_t>(gen.below(static_cast<int>(persons.size())))]);
        if (!persons.empty() && i % 5 == 1)
            p.editors.push_back(
                persons[static_cast<std::size_t>(gen.below(static_cast<int>(persons.size())))]);
        if (!orgs.empty() && i % 6 == 2)
            p.organization =
                orgs[static_cast<std::size_t>(gen.below(static_cast<int>(orgs.size())))];
        // Makes zero to three draws and drops a category already present, so a publication may end
        // up with fewer than were drawn.
        for (int c = gen.below(4); c > 0; --c) {
            int64_t cid = 1 + gen.below(static_cast<int>(kCategories.size()));
            if (std::find(p.categories.begin(), p.categories.end(), cid) == p.categories.end())
                p.categories.push_back(cid);
        }
        // One to three identifiers with neighbouring types, starting at i % 6. Number 2 gets issn,
        // pmid and arxiv_id. With six types and at most three identifiers, no type occurs twice in
        // one publication.
        for (int k = 0; k < 1 + i % 3; ++k)
            p.identifiers.push_back(
                IdentifierFor(cat, kIdTypes[static_cast<std::size_t>(i + k) % kIdTypes.size()], i));
        // The first child is number 14 with parent 11. The parent already exists, and because its
        // number is never a multiple of 7 it has no parent itself, so the tree is one level deep.
        if (i > 7 && i % 7 == 0)
            p.parent = p.id - 3;
        cat.publications.emplace(p.id, std::move(p));
    }
}

void SeedFiles(const SeedSpec& spec, Generator& gen, Catalogue& cat, ObjectStore& objects) {
    int pubs = static_cast<int>(cat.publications.size());
    if (pubs == 0)
        return;
    for (int k = 0; k < spec.assets; ++k) {
        int64_t pid = 1 + (k * 3) % pubs;
        std::string name = k % 4 == 1 ? "Übersicht-" + std::to_string(k) + ".pdf"
                                      : "paper-" + std::to_string(k) + ".pdf";
        Asset a;
        a.id = gen.uuid();
        a.publicationId = pid;
        a.name = k % 2 == 0 ? "Full text" : "Supplement " + std::to_string(k);
        a.file = StoreFile(objects, gen,
                           Filler("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n",
                                  static_cast<std::size_t>(spec.assetBytes), "\n%%EOF\n"),
                           name, "application/pdf");
        a.pagesCount = k % 7 == 3 ? 0 : 1 + k % 30;
        a.createdAt = a.updatedAt = SeedTime(int64_t{k} * 1800);
        // The id has to be copied into the publication before the asset is moved into the
        // catalogue in the next statement.
        cat.publications.at(pid).assets.push_back(a.id);
        cat.assets.emplace(a.id, std::move(a));
    }
    // The order has to match the kinds of CoverBytes, since k % 3 selects both the content type
    // and the bytes.
    static const std::array<std::pair<const char*, const char*>, 3> kCoverTypes = {
        {{"png", "image/png"}, {"jpg", "image/jpeg"}, {"webp", "image/webp"}}};
    // Stops at the number of publications even if more covers are asked for. Sizes grow by 16
    // bytes, so the covers differ in length: 256, 272, 288 and so on.
    for (int k = 0; k < spec.covers && k < pubs; ++k) {
        const auto& [ext, type] = kCoverTypes[static_cast<std::size_t>(k) % 3];
        cat.publications.at(1 + k).cover =
            StoreFile(objects, gen, CoverBytes(k % 3, 256 + k * 16),
                      "cover-" + std::to_string(k + 1) + "." + ext, type);
    }
}

// Files a real service can answer with and a client must survive: bytes that disagree with
// the checksum, a checksum of another algorithm, no download URL, filenames that are not one
// path element, a cover without a size, content types with parameters or of a type no
// upload accepts.
void SeedQuirks(Generator& gen, Catalogue& cat, ObjectStore& objects) {
    // Works on the three highest publication ids and does nothing when there are fewer than four
    // publications.
    int pubs = static_cast<int>(cat.publications.size());
    if (pubs < 4)
        return;
    const std::string pdf = Filler("%PDF-1.4\n", 700, "\n%%EOF\n");
    // Appends the filename to the PDF so that each of these assets has its own bytes and checksum.
    // `adjust` runs after the file is stored and changes only the record, which is how the two
    // come to disagree.
    auto addAsset = [&](int64_t pid, const std::string& filename, auto&& adjust) {
        Asset a;
        a.id = gen.uuid();
        a.publicationId = pid;
        a.name = "Quirk " + filename;
        a.file = StoreFile(objects, gen, pdf + filename, filename, "application/pdf");
        adjust(a.file);
        a.createdAt = a.updatedAt = SeedTime(0);
        cat.publications.at(pid).assets.push_back(a.id);
        cat.assets.emplace(a.id, std::move(a));
    };
    auto keep = [](FileRef&) {};
    // Despite its name this is the highest id; the code counts down from it.
    const int64_t first = pubs;
    addAsset(first, "mismatch.pdf", [](FileRef& f) { f.md5 = Md5Hex("other bytes"); });
    addAsset(first, "sha.pdf", [](FileRef& f) { f.checksum = "sha256:" + std::string(64, 'a'); });
    addAsset(first, "no-url.pdf", [](FileRef& f) { f.urlMissing = true; });
    for (const char* unsafe : {"../x", "a/b", ".."})
        addAsset(first - 1, unsafe, keep);

    // Replaces a cover that SeedFiles may have set; the earlier object stays in the store. The
    // returned pointer leads into the catalogue, so a change made through it lands in the record.
    auto cover = [&](int64_t pid, std::string bytes, std::string filename, std::string type) {
        Publication& p = cat.publications.at(pid);
        p.cover = StoreFile(objects, gen, std::move(bytes), std::move(filename), std::move(type));
        return &*p.cover;
    };
    cover(first, CoverBytes(0, 300), "sizeless.png", "image/png")->sizeUnknown = true;
    cover(first - 1, CoverBytes(1, 300), "../cover.jpg", "IMAGE/JPEG; q=0.9");
    cover(first - 2, CoverBytes(0, 300), "..", "image/gif");
}

// Looks the location up by name and creates it on first use, so hard copies share at most six
// seeded locations. A uuid is drawn only when one is created.
std::string LocationId(Catalogue& cat, Generator& gen, const std::string& name) {
    if (const Json* loc = cat.locationByName(name))
        return (*loc)["id"].get<std::string>();
    std::string id = gen.uuid();
    cat.locations[id] = {
        {"id", id}, {"name", name}, {"created_at", SeedTime(0)}, {"updated_at", SeedTime(0)}};
    return id;
}

// Every ninth copy has no location and every eighth no shelfmark. Users must be seeded first:
// their count is the divisor for the borrower, and the administrator keeps it above zero.
void SeedHardCopies(const SeedSpec& spec, Generator& gen, Catalogue& cat) {
    int pubs = static_cast<int>(cat.publications.size());
    int users = static_cast<int>(cat.users.size());
    for (int j = 1; j <= spec.hardCopies && pubs > 0; ++j) {
        HardCopy hc;
        hc.id = cat.nextHardCopyId++;
        hc.uuid = gen.uuid();
        hc.publicationId = 1 + (j * 7) % pubs;
        if (j % 9 != 0)
            hc.locationId =
                LocationId(cat, gen, kLocations[static_cast<std::size_t>(j) % kLocations.size()]);
        if (j % 8 != 0)
            hc.shelfmark = "QA 76." + std::to_string(j) + (j % 2 == 0 ? " .M5" : "");
        hc.referenceBook = j % 5 == 0;
        // Reference copies are never lent: copy 3 is on loan, copy 15 is not, though both are
        // multiples of 3. The time is 30 + j days after the epoch with an offset of 120 minutes,
        // so clients also meet times that aren't written in UTC.
        if (!hc.referenceBook && j % 3 == 0)
            hc.loan = Loan{cat.nextLoanId++, 1 + (j % users),
                           SeedTime(int64_t{86400} * (30 + j), 120), std::nullopt};
        hc.createdAt = hc.updatedAt = SeedTime(int64_t{j} * 7200);
        cat.publications.at(hc.publicationId).hardCopies.push_back(hc.id);
        cat.hardCopies.emplace(hc.id, std::move(hc));
    }
}

void SeedCollections(const SeedSpec& spec, Generator& gen, Catalogue& cat) {
    int64_t pubs = static_cast<int64_t>(cat.publications.size());
    for (int k = 0; k < spec.collections; ++k) {
        Collection c;
        std::string id = gen.uuid();
        c.doc = {{"id", id},
                 {"name", k % 3 == 1 ? "Lektüre für das Seminar " + std::to_string(k)
                                     : "Reading list " + std::to_string(k + 1)},
                 {"description", k % 2 == 0 ? "Curated sources, set " + std::to_string(k + 1) : ""},
                 {"created_at", SeedTime(int64_t{k} * 5400)},
                 {"updated_at", SeedTime(int64_t{k} * 5400)}};
        // The first collection wants 25 members, collection k wants 3 + k. Members start at id 1 +
        // k and advance by 1 + k % 3, so collection 1 holds 2, 4, 6 and 8. The list is shorter
        // when the publications run out, and empty when k reaches their number.
        int64_t wanted = k == 0 ? 25 : 3 + k;
        for (int64_t pid = 1 + k; pid <= pubs && static_cast<int64_t>(c.members.size()) < wanted;
             pid += 1 + k % 3)
            c.members.push_back(pid);
        cat.collections.emplace(id, std::move(c));
    }
}

// Uses no random draws. Users, authorities and publications must exist already, as the assignee
// and the reference point to them.
void SeedTasks(const SeedSpec& spec, Catalogue& cat) {
    int users = static_cast<int>(cat.users.size());
    int pubs = static_cast<int>(cat.publications.size());
    for (int t = 1; t <= spec.tasks; ++t) {
        Task task;
        int64_t id = cat.nextTaskId++;
        std::string type = kTaskTypes[static_cast<std::size_t>(t) % kTaskTypes.size()];
        std::string title = "Review " + type + " #" + std::to_string(t);
        Json reference = Json::object();
        // Every fourth task refers to the first authority, the others to a publication. With no
        // publications all of them fall back to that authority, and with no authorities either the
        // reference stays an empty object.
        if (pubs > 0 && t % 4 != 0)
            reference = {{"type", "publication"}, {"id", 1 + t % pubs}};
        else if (!cat.authorities.empty())
            reference = {{"type", "authority"}, {"id", cat.authorities.begin()->first}};
        // The similarity runs from 0.5 to 0.9: task 4 gets 0.9 and candidate 104. Every third task
        // has empty details.
        Json details = t % 3 == 0
                           ? Json::object()
                           : Json{{"similarity", 0.5 + (t % 5) / 10.0}, {"candidate_id", t + 100}};
        task.doc = {
            {"id", id},
            {"title", title},
            {"display_title", title},
            {"type", type},
            {"status", kTaskStatuses[static_cast<std::size_t>(t) % kTaskStatuses.size()]},
            {"priority", kPriorities[static_cast<std::size_t>(t) % kPriorities.size()]},
            {"due_date", "2025-0" + std::to_string(1 + t % 9) + "-1" + std::to_string(t % 10)},
            {"description", "Seeded task " + std::to_string(t)},
            {"comment", t % 2 == 0 ? "Looked at it once." : ""},
            {"reference", reference},
            {"details", details},
            {"created_at", SeedTime(int64_t{t} * 900)},
            {"updated_at", SeedTime(int64_t{t} * 900)}};
        // Tasks 2, 5, 8 and so on have no assignee; by the index pattern above, these are the ones
        // with high priority.
        if (t % 3 != 2)
            task.assigneeId = 1 + t % users;
        task.createdById = cat.adminUserId;
        cat.tasks.emplace(id, std::move(task));
    }
}

// A user stars the publications whose id plus the user's id is divisible by 6, so user 1 has 5,
// 11, 17 and so on. It checks each pair of user and publication, so the time grows with the
// product of both counts.
void SeedStars(Catalogue& cat) {
    for (auto& [uid, user] : cat.users)
        for (const auto& [pid, p] : cat.publications)
            if ((pid + uid) % 6 == 0)
                user.starred.insert(pid);
}

}  // namespace

// Reads comma-separated kind=N entries over the defaults of SeedSpec. Empty text leaves the
// defaults, a repeated kind takes its last value, and a trailing comma is accepted while an empty
// entry elsewhere fails. The first bad entry ends the parse with an error.
core::Result<SeedSpec> ParseSeedSpec(std::string_view text) {
    SeedSpec spec;
    // Counts only as the whole text; "empty,users=1" fails for want of a "=". The values are
    // positional and so depend on the member order of SeedSpec. Seed still adds the administrator
    // in this case.
    if (text == "empty") {
        spec = SeedSpec{0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return spec;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        std::string_view item = text.substr(start, comma - start);
        start = comma + 1;
        std::size_t eq = item.find('=');
        auto value = eq == std::string_view::npos ? std::nullopt : ParseInt(item.substr(eq + 1));
        // The limit applies to each kind, random included. It makes the cast to int below lossless
        // and keeps products such as i * 37 in the seeding steps, at most 370,000,000, within a
        // 32-bit int.
        if (!value || *value < 0 || *value > 10'000'000)
            return core::Fail("invalid seed entry \"" + std::string(item) +
                              "\": want kind=N with N a non-negative integer");
        std::string_view kind = item.substr(0, eq);
        int n = static_cast<int>(*value);
        if (kind == "publications")
            spec.publications = n;
        else if (kind == "authorities")
            spec.authorities = n;
        else if (kind == "collections")
            spec.collections = n;
        else if (kind == "hard-copies")
            spec.hardCopies = n;
        else if (kind == "users")
            spec.users = n;
        else if (kind == "tasks")
            spec.tasks = n;
        else if (kind == "assets")
            spec.assets = n;
        else if (kind == "covers")
            spec.covers = n;
        else if (kind == "asset-bytes")
            spec.assetBytes = n;
        else if (kind == "random")
            spec.random = static_cast<uint64_t>(*value);
        else if (kind == "quirks")
            spec.quirks = n;
        else
            return core::Fail("unknown seed kind \"" + std::string(kind) +
                              "\": want publications, authorities, collections, hard-copies, "
                              "users, tasks, assets, covers, asset-bytes, random or quirks");
    }
    return spec;
}

// Expects a fresh catalogue. The order matters twice over: later steps look up what earlier ones
// added, and they share the generator. Turning quirks on, for example, changes the uuids of the
// hard copies and collections, because its draws come before theirs.
void Seed(const SeedSpec& spec, std::string_view adminEmail, std::string_view adminPassword,
          Catalogue& cat, ObjectStore& objects) {
    Generator gen(spec.random);
    SeedUsers(spec, adminEmail, adminPassword, cat);
    SeedAuthorities(spec, gen, cat);
    SeedPublications(spec, gen, cat);
    SeedFiles(spec, gen, cat, objects);
    if (spec.quirks > 0)
        SeedQuirks(gen, cat, objects);
    SeedHardCopies(spec, gen, cat);
    SeedCollections(spec, gen, cat);
    SeedTasks(spec, cat);
    SeedStars(cat);
}

}  // namespace shelvora::tenantsim
