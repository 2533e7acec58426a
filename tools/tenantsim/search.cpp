/*
 * Answers the publication search, the full listing and the counts per author, year and similar
 * groups. The PublicationQuery constructor turns request parameters into search terms, flags and a
 * list of filters, refusing bad values before any record is read. FindPublications runs the query
 * over the tenant's cached record list, and the routes then page the result or count it into
 * buckets. Cached lists and search texts are fetched by the tenant's generation, and both must
 * come from the same one because they are matched by position.
 */
#include "tenantsim/search.hpp"

#include <algorithm>
#include <map>
#include <sstream>

#include "tenantsim/schema.hpp"

namespace shelvora::tenantsim {
namespace {

constexpr std::string_view kNull = "(null)";
constexpr int64_t kSearchWindow = 10000;

// Applied to both the wanted text and the stored value, so "978-3 16" and "978316" compare as
// equal.
std::string Normalised(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '-' && c != ' ')
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

using Values = std::vector<std::string>;

// A text filter: "(null)" asks for records without a value, anything else for a record with a
// value containing it (case-insensitive; hyphens and spaces ignored).
std::function<bool(const Publication&)> TextFilter(const std::string& wanted,
                                                   std::function<Values(const Publication&)> values,
                                                   bool exact = false) {
    bool none = wanted == kNull;
    std::string needle = Normalised(wanted);
    return [none, needle, values = std::move(values), exact](const Publication& p) {
        Values vs = values(p);
        if (none)
            return vs.empty();
        for (const auto& v : vs) {
            std::string n = Normalised(v);
            // Even an exact filter compares normalised texts, so "EN" matches "en"; exact only
            // rules out partial matches.
            if (exact ? n == needle : n.find(needle) != std::string::npos)
                return true;
        }
        return false;
    };
}

// Returns a view into the stored string without copying it, so it is valid only while the
// publication's fields stay unchanged. An absent or non-string member gives an empty view.
std::string_view TextView(const Publication& p, const char* key) {
    auto it = p.fields.find(key);
    return it != p.fields.end() && it->is_string()
               ? std::string_view(it->get_ref<const std::string&>())
               : std::string_view();
}

std::string TextOf(const Publication& p, const char* key) {
    return std::string(TextView(p, key));
}

// Treats an empty text as having no value, so that "(null)" finds such records.
Values NonEmpty(std::string v) {
    return v.empty() ? Values{} : Values{std::move(v)};
}

// Reads the first four characters, so "1998-05" gives 1998. A shorter or missing date has no year,
// which is what the year filter "(null)" looks for.
std::optional<int> YearOf(const Publication& p) {
    std::string_view date = TextView(p, "published_on");
    if (date.size() < 4)
        return std::nullopt;
    return ParseInt(date.substr(0, 4));
}

// Returns the first and last year, both included: "1998" gives 1998 to 1998, "1990-1995" gives
// those two, and "1990s" gives 1990 to 1999. A decade must end in 0, so "1995s" is refused. The
// fixed lengths keep std::stoi within range.
std::pair<int, int> YearRange(const std::string& spec) {
    auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    if (spec.size() == 4 && digits(spec))
        return {std::stoi(spec), std::stoi(spec)};
    if (spec.size() == 9 && spec[4] == '-' && digits(spec.substr(0, 4)) && digits(spec.substr(5)))
        return {std::stoi(spec.substr(0, 4)), std::stoi(spec.substr(5))};
    if (spec.size() == 5 && spec[4] == 's' && spec[3] == '0' && digits(spec.substr(0, 4)))
        return {std::stoi(spec.substr(0, 4)), std::stoi(spec.substr(0, 4)) + 9};
    Invalid("year: invalid value \"" + spec +
            "\" (want YYYY, YYYY-YYYY, a decade like 1990s, or (null))");
}

}  // namespace

// These names and the parameters read by the PublicationQuery constructor have to change together.
const std::vector<std::string>& PublicationFilterParams() {
    static const std::vector<std::string> kParams = {"query",
                                                     "f",
                                                     "publishable_type",
                                                     "assets",
                                                     "order",
                                                     "starred_by",
                                                     "collection_id",
                                                     "arxiv_id",
                                                     "author",
                                                     "category",
                                                     "doi",
                                                     "editor",
                                                     "isbn",
                                                     "issn",
                                                     "journal",
                                                     "language",
                                                     "md5",
                                                     "organization",
                                                     "parent_publication_id",
                                                     "pmid",
                                                     "series",
                                                     "uniform_title",
                                                     "year"};
    return kParams;
}

// Each parameter given adds its own condition, and a record has to meet them all. Values are
// checked here, so a bad one is refused even when the catalogue is empty.
PublicationQuery::PublicationQuery(const Call& call) {
    const Catalogue& cat = call.cat;
    if (auto q = call.param("query")) {
        // Splits on whitespace after lower-casing. Hyphens are kept, since terms are not
        // normalised as the text filters are.
        std::istringstream words(Lower(*q));
        for (std::string w; words >> w;)
            terms_.push_back(w);
    }
    if (auto f = call.param("f")) {
        if (*f != "true" && *f != "false")
            Invalid("f: invalid value \"" + *f + "\" (want true or false)");
        fulltext_ = *f == "true";
    }
    if (auto order = call.param("order")) {
        if (*order != "chrono")
            Invalid("order: invalid value \"" + *order + "\" (want chrono)");
        chrono_ = true;
    }
    if (auto type = call.param("publishable_type")) {
        // Uses the list that request bodies are checked against, so both accept the same
        // spellings.
        if (std::find(kPublishableTypes.begin(), kPublishableTypes.end(), *type) ==
            kPublishableTypes.end())
            Invalid("publishable_type: invalid value \"" + *type + "\"");
        filters_.emplace_back(
            [t = *type](const Publication& p) { return TextView(p, "publishable_type") == t; });
    }
    if (auto assets = call.param("assets")) {
        if (*assets != "with" && *assets != "without")
            Invalid("assets: invalid value \"" + *assets + "\" (want with or without)");
        bool with = *assets == "with";
        // With "with", a record stays if its asset list is not empty; "without" turns the test
        // round.
        filters_.emplace_back([with](const Publication& p) { return p.assets.empty() != with; });
    }
    if (auto starred = call.param("starred_by")) {
        int64_t uid = 0;
        // A numeric id must consist of digits alone, so a sign is refused along with other text.
        if (*starred == "me")
            uid = call.caller.userId;
        else if (auto v = ParseInt(*starred);
                 v && *v >= 0 && starred->find_first_not_of("0123456789") == std::string::npos)
            uid = *v;
        else
            Invalid("starred_by: invalid value \"" + *starred +
                    "\" (want me or a numeric user id)");
        auto it = cat.users.find(uid);
        // An unknown user is not an error: the null pointer makes the filter match nothing,
        // whereas an unknown collection below gives 404.
        const std::set<int64_t>* stars = it == cat.users.end() ? nullptr : &it->second.starred;
        filters_.emplace_back(
            [stars](const Publication& p) { return stars != nullptr && stars->contains(p.id); });
    }
    if (auto cid = call.param("collection_id")) {
        if (!IsUuid(*cid))
            Invalid("collection_id: invalid value \"" + *cid + "\" (want a collection UUID)");
        auto it = cat.collections.find(Lower(*cid));
        if (it == cat.collections.end())
            Refuse(404, "CollectionNotFound", "collection " + *cid + " not found");
        // This filter, like several others, points into the catalogue instead of copying, so a
        // query must not outlive the call.
        const auto* members = &it->second.members;
        filters_.emplace_back([members](const Publication& p) {
            return std::find(members->begin(), members->end(), p.id) != members->end();
        });
    }
    auto identifiers = [](const std::string& type) {
        return [type](const Publication& p) {
            Values vs;
            for (const auto& id : p.identifiers)
                if (id["type"] == type)
                    vs.push_back(id["value"].get<std::string>());
            return vs;
        };
    };
    auto names = [&cat](const std::vector<std::string>& ids) {
        Values vs;
        for (const auto& id : ids)
            if (auto it = cat.authorities.find(id); it != cat.authorities.end())
                vs.push_back(it->second.value("name", ""));
        return vs;
    };
    // Adds a filter only if the parameter was given. The helper captures by reference because it
    // is used only inside this constructor; the filters it stores own their wanted text.
    auto text = [&](const char* param, std::function<Values(const Publication&)> values,
                    bool exact = false) {
        if (auto v = call.param(param))
            filters_.emplace_back(TextFilter(*v, std::move(values), exact));
    };
    // The parameter names double as the identifier types stored on the publication.
    for (const char* type : {"arxiv_id", "doi", "isbn", "issn", "pmid"})
        text(type, identifiers(type));
    text("author", [names](const Publication& p) { return names(p.authors); });
    text("editor", [names](const Publication& p) { return names(p.editors); });
    text("organization", [names](const Publication& p) {
        return p.organization ? names({*p.organization}) : Values{};
    });
    text("category", [&cat](const Publication& p) {
        Values vs;
        for (int64_t id : p.categories)
            if (auto it = cat.categories.find(id); it != cat.categories.end())
                vs.push_back(it->second["name"].get<std::string>());
        return vs;
    });
    text("journal", [](const Publication& p) { return NonEmpty(TextOf(p, "journal")); });
    text("series", [](const Publication& p) { return NonEmpty(TextOf(p, "series")); });
    text("uniform_title", [](const Publication& p) { return NonEmpty(TextOf(p, "title")); });
    // Exact, because a partial match on "en" would also find "french".
    text(
        "language", [](const Publication& p) { return NonEmpty(TextOf(p, "language")); }, true);
    text(
        "md5",
        [&cat](const Publication& p) {
            Values vs;
            for (const auto& id : p.assets)
                if (auto it = cat.assets.find(id); it != cat.assets.end())
                    vs.push_back(it->second.file.md5);
            return vs;
        },
        true);
    // Exact, so 1 does not find children of 12. "(null)" finds publications without a parent.
    text(
        "parent_publication_id",
        [](const Publication& p) {
            return p.parent ? Values{std::to_string(*p.parent)} : Values{};
        },
        true);
    if (auto year = call.param("year")) {
        // Handled before YearRange, which would refuse this text.
        if (*year == kNull) {
            filters_.emplace_back([](const Publication& p) { return !YearOf(p).has_value(); });
        } else {
            auto [from, to] = YearRange(*year);
            filters_.emplace_back([from, to](const Publication& p) {
                auto y = YearOf(p);
                return y && *y >= from && *y <= to;
            });
        }
    }
}

namespace {

// Joins the searchable texts of a publication into one lower-case string. The newline after each
// part keeps a term from matching across two fields, since terms contain no whitespace. Asset
// names and file names go behind the marker, so that one cached text serves searches with and
// without the full-text flag.
std::string SearchText(const Catalogue& cat, const Publication& p) {
    std::string text;
    for (const char* key :
         {"title", "subtitle", "abstract", "keywords", "journal", "series", "publisher", "notes"})
        text += TextOf(p, key) + "\n";
    for (const auto* list : {&p.authors, &p.editors})
        for (const auto& id : *list)
            if (auto it = cat.authorities.find(id); it != cat.authorities.end())
                text += it->second.value("name", "") + "\n";
    for (const auto& id : p.identifiers)
        text += id["value"].get<std::string>() + "\n";
    text += "\x01";  // what follows is only searched with the full-text flag
    for (const auto& id : p.assets)
        if (auto it = cat.assets.find(id); it != cat.assets.end())
            text += it->second.name + "\n" + it->second.file.filename + "\n";
    return Lower(text);
}

}  // namespace

bool PublicationQuery::matches(const Publication& p, std::string_view searchText) const {
    for (const auto& f : filters_)
        if (!f(p))
            return false;
    // Must come before searchText is used: FindPublications passes an empty text when there are no
    // terms.
    if (terms_.empty())
        return true;
    std::string_view searchable = searchText;
    if (!fulltext_)
        searchable = searchable.substr(0, searchable.find('\x01'));
    // Each term has to occur somewhere, but not in the same field or as a whole word: "graph"
    // matches "cartography".
    for (const auto& t : terms_)
        if (searchable.find(t) == std::string_view::npos)
            return false;
    return true;
}

PublicationList FindPublications(const Call& call, const PublicationQuery& q) {
    PublicationList all = call.tenant.views.publications.records(call.tenant.generation);
    // When the query neither narrows nor orders, the cached list itself is handed out and no copy
    // is made.
    if (q.selectsAll() && !q.chronological())
        return all;
    std::shared_ptr<const std::vector<std::string>> texts;
    // The texts are needed only for terms, and are built for the whole list so that later searches
    // can reuse them. Entry i belongs to record i of the list.
    if (q.hasTerms())
        texts = call.tenant.views.searchTexts.get(call.tenant.generation, [&] {
            std::vector<std::string> out;
            out.reserve(all->size());
            for (const Publication* p : *all)
                out.push_back(SearchText(call.cat, *p));
            return out;
        });
    auto found = std::make_shared<std::vector<const Publication*>>();
    for (std::size_t i = 0; i < all->size(); ++i)
        if (q.matches(*(*all)[i], texts ? std::string_view((*texts)[i]) : std::string_view()))
            found->push_back((*all)[i]);
    // Newest first. Comparing the dates as text works for the YYYY-MM-DD form and puts records
    // without a date last. The stable sort keeps records with equal dates in list order.
    if (q.chronological())
        std::stable_sort(found->begin(), found->end(),
                         [](const Publication* a, const Publication* b) {
                             return TextView(*a, "published_on") > TextView(*b, "published_on");
                         });
    return found;
}

namespace {

// Answers one page of publications, each as its cached text, wrapped in `records`.
void AnswerPublications(Call& call, const Paging& paging,
                        const std::vector<const Publication*>& list) {
    Renderer render = call.render();
    std::vector<SharedText> page;
    // Only the records on the requested page are rendered, while the answer still carries the full
    // count.
    auto [first, last] = paging.range(list.size());
    for (std::size_t i = first; i < last; ++i)
        page.push_back(render.publicationText(*list[i]));
    call.answerPage(page, list.size(), "records");
}

}  // namespace

void AddSearchRoutes(Api& api) {
    std::vector<std::string> searchParams = PublicationFilterParams();
    searchParams.insert(searchParams.end(), {"page", "per_page"});
    api.add(
        "GET", "/publications", kLibraryRead,
        [](Call& call) {
            Paging paging = call.paging(50);
            // Page 200 of size 50 ends exactly at 10000 and is allowed; page 201 would reach 10050
            // and is refused before the search runs.
            if (paging.page * paging.perPage > kSearchWindow)
                Refuse(422, "SearchWindowExceeded",
                       "search results end at 10000; page " + std::to_string(paging.page) +
                           " of size " + std::to_string(paging.perPage) + " lies beyond");
            PublicationQuery query(call);
            // The temporary list pointer lives until this whole statement ends, so the reference
            // passed on stays valid.
            AnswerPublications(call, paging, *FindPublications(call, query));
        },
        searchParams);
    api.add("GET", "/publications/all", kLibraryRead,
            [](Call& call) {
                Paging paging = call.paging(100);
                // Goes straight to the cached list, with no filters and no search window.
                AnswerPublications(call, paging,
                                   *call.tenant.views.publications.records(call.tenant.generation));
            },
            {"page", "per_page"});
    std::vector<std::string> aggregationParams = searchParams;
    aggregationParams.emplace_back("type_query");
    api.add(
        "GET", "/publication-aggregations/{type}", kLibraryRead,
        [](Call& call) {
            static const std::vector<std::string> kTypes = {
                "author",  "category", "editor", "publishable_type",
                "journal", "language", "series", "year"};
            const std::string& type = call.args[0];
            if (std::find(kTypes.begin(), kTypes.end(), type) == kTypes.end())
                NotFound("aggregation type " + type);
            Paging paging = call.paging(100);
            PublicationQuery query(call);
            // Ordered by name, which the stable sort by count below preserves among buckets of
            // equal size.
            std::map<std::string, int64_t> counts;
            const Catalogue& cat = call.cat;
            auto count = [&](const std::string& name) {
                if (!name.empty())
                    ++counts[name];
            };
            // Kept in a variable so that the list stays alive for the whole loop.
            PublicationList found = FindPublications(call, query);
            for (const Publication* p : *found) {
                // A publication counts once for each listed person, so the bucket counts can add
                // up to more than the publications found.
                if (type == "author" || type == "editor")
                    for (const auto& id : type == "author" ? p->authors : p->editors)
                        if (auto it = cat.authorities.find(id); it != cat.authorities.end())
                            count(it->second.value("name", ""));
                if (type == "category")
                    for (int64_t id : p->categories)
                        if (auto it = cat.categories.find(id); it != cat.categories.end())
                            count(it->second["name"].get<std::string>());
                if (type == "year")
                    if (auto y = YearOf(*p))
                        count(std::to_string(*y));
                if (type == "publishable_type" || type == "journal" || type == "language" ||
                    type == "series")
                    count(TextOf(*p, type.c_str()));
            }
            // Narrows the buckets by name, ignoring case; the counts themselves are unaffected.
            std::string typeQuery = Lower(call.param("type_query").value_or(""));
            std::vector<std::pair<std::string, int64_t>> buckets;
            for (const auto& [name, n] : counts)
                if (typeQuery.empty() || Lower(name).find(typeQuery) != std::string::npos)
                    buckets.emplace_back(name, n);
            std::stable_sort(buckets.begin(), buckets.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            std::vector<SharedText> page;
            // Paging comes after filtering and sorting, so the total is the number of buckets
            // left.
            auto [first, last] = paging.range(buckets.size());
            for (std::size_t i = first; i < last; ++i)
                page.push_back(std::make_shared<const std::string>(
                    Json{{"name", buckets[i].first}, {"doc_count", buckets[i].second}}.dump()));
            call.answerPage(page, buckets.size());
        },
        aggregationParams);
}

}  // namespace shelvora::tenantsim
