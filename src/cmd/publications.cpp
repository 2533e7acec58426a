/*
 * Describes the publications command group as data: filter flags, a list and a detail projection,
 * and the client methods behind each operation, joined into one resource descriptor.
 * newPublicationsCmd passes the function that builds this descriptor to newResourceGroupCmd, along
 * with a callback that adds the subcommands special to publications. The projections are sets of
 * callbacks that turn one JSON record into text and links. They read members through helpers that
 * accept absent or mistyped values, so a sparse record gives empty text there.
 */
#include "cmd/publications.hpp"

#include "api/describe.hpp"
#include "api/publication_requests.hpp"
#include "client/hosts.hpp"
#include "client/paths.hpp"
#include "cmd/record_fields.hpp"
#include "cmd/record_text.hpp"
#include "cmd/resources.hpp"
#include "output/value.hpp"

namespace shelvora::cmd {

namespace {

// Common base of the builders below: it leaves `kind` as filterFlag initialises it, and enumFilter
// and patternFilter then replace the kind and add the data that goes with it.
filterFlag textFilter(std::string flag, std::string param, std::string help) {
    filterFlag filter;
    filter.flag = std::move(flag);
    filter.param = std::move(param);
    filter.help = std::move(help);
    return filter;
}

// The kind and its value list are set together, so a filter built here carries the values its kind
// refers to.
filterFlag enumFilter(std::string flag, std::string param, std::vector<std::string> values,
                      std::string help) {
    auto filter = textFilter(std::move(flag), std::move(param), std::move(help));
    filter.kind = filterKind::filterEnum;
    filter.enumValues = std::move(values);
    return filter;
}

filterFlag patternFilter(std::string flag, std::string param, std::string pattern,
                         std::string help) {
    auto filter = textFilter(std::move(flag), std::move(param), std::move(help));
    filter.kind = filterKind::filterPattern;
    filter.re = newFilterPattern(std::move(pattern));
    return filter;
}

// "First Author et al." for several authors; empty without a named first author.
std::string authorLabel(const nlohmann::json& record) {
    auto authors = member(record, "authors");
    if (!authors.is_array() || authors.empty())
        return "";
    // Only the first entry is examined. Two authors whose first name text is "A" give "A et al.",
    // while a first entry without a string name gives "" even if a later one has a name.
    auto name = member(authors.front(), "name");
    if (!name.is_string())
        return "";
    std::string label = name.get<std::string>();
    if (authors.size() > 1)
        label += " et al.";
    return label;
}

}  // namespace

std::vector<filterFlag> publicationsFilters() {
    // textFilter takes no kind, so the one boolean flag is built on its own and switched over
    // before it joins the list.
    filterFlag fulltext = textFilter("fulltext", "f", "search full-text content of attached PDFs");
    fulltext.kind = filterKind::filterBool;
    // In the starred-by pattern each alternative has its own anchors, so "17" and "me" match but
    // "17a" and "me2" do not; dropping an anchor would let a search accept them. The collection-id
    // pattern takes only hex digits grouped 8-4-4-4-12, in either case, which is why "(null)"
    // cannot pass there although many text filters document it.
    return {
        fulltext,
        enumFilter("type", "publishable_type",
                   {"Article", "Book", "Miscellaneous", "Patent", "Periodical", "Proceedings",
                    "Report", "Standard", "Thesis", "Unknown"},
                   "publication type"),
        enumFilter("assets", "assets", {"with", "without"}, "with|without attached files"),
        enumFilter("order", "order", {"chrono"}, "result ordering (chrono)"),
        patternFilter("starred-by", "starred_by", R"(^\d+$|^me$)",
                      "starred by 'me' or a numeric user id"),
        patternFilter(
            "collection-id", "collection_id",
            "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$",
            "restrict to members of a collection (UUID); unknown collections are "
            "rejected; '(null)' not supported"),
        textFilter("arxiv-id", "arxiv_id", "arXiv identifier ('(null)' = without)"),
        textFilter("author", "author", "author name ('(null)' = without)"),
        textFilter("category", "category", "category name ('(null)' = without)"),
        textFilter("doi", "doi", "DOI ('(null)' = without)"),
        textFilter("editor", "editor", "editor name ('(null)' = without)"),
        textFilter("isbn", "isbn", "ISBN-10/13 ('(null)' = without)"),
        textFilter("issn", "issn", "ISSN ('(null)' = without)"),
        textFilter("journal", "journal", "journal name ('(null)' = without)"),
        textFilter("language", "language", "ISO 639-3 code, e.g. deu ('(null)' = without)"),
        textFilter("md5", "md5", "MD5 of an attached file ('(null)' = without)"),
        textFilter("organization", "organization", "organisation name ('(null)' = without)"),
        textFilter("parent-publication-id", "parent_publication_id",
                   "parent publication id ('(null)' = without)"),
        textFilter("pmid", "pmid", "PubMed ID ('(null)' = without)"),
        textFilter("series", "series", "series name ('(null)' = without)"),
        textFilter("uniform-title", "uniform_title", "uniform/original title ('(null)' = without)"),
        textFilter("year", "year", "year, range, decade, or '(null)' for none"),
    };
}

// The list is a function-local static, built on the first call and then shared, so the returned
// reference stays valid after the call and repeated calls copy nothing.
const std::vector<std::string>& aggregationTypes() {
    static const std::vector<std::string> types{"author",  "category", "editor", "publishable_type",
                                                "journal", "language", "series", "year"};
    return types;
}

// The callbacks capture nothing and work only on their arguments, so the projection can be copied
// and kept after this function returns. C++20 requires the designated initialisers to follow the
// order in which ListProjection declares its fields.
output::ListProjection publicationsListProjection() {
    return output::ListProjection{
        .Singular = "publication",
        .Plural = "publications",
        .ID = [](const nlohmann::json& record) { return idString(member(record, "id")); },
        .Title = [](const nlohmann::json& record) { return stringMember(record, "title"); },
        .Meta =
            [](const nlohmann::json& record) {
                // The author label takes the first slot even when it is empty, whereas the loop
                // adds a slot only for a string value. A record with type "Book", a null date and
                // neither authors nor journal gives {"", "Book"}, so positions after the first are
                // not fixed.
                std::vector<std::string> meta{authorLabel(record)};
                for (const char* key : {"publishable_type", "published_on", "journal"}) {
                    if (auto value = member(record, key); value.is_string())
                        meta.push_back(value.get<std::string>());
                }
                return meta;
            },
        .URL = [](const nlohmann::json& record,
                  const output::ViewOpts& opts) { return publicationWebURL(opts, record); },
    };
}

output::DetailProjection publicationsDetailProjection() {
    output::DetailProjection projection;
    // Each entry pairs a record key with its label. The Render and Link entries below use the same
    // record keys, so renaming a key here means renaming it there too.
    projection.Order = {{"id", "ID"},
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
    // None of these keys appears in Order above; keep the two lists disjoint when adding a field.
    projection.Suppress = {"cover_image", "publishable", "repository_id"};
    projection.Render["identifiers"] = output::JoinIdentifiers;
    // People are separated by "; " so that names written as "last, first" can still be told apart;
    // categories further down use a plain comma.
    projection.Render["authors"] = [](const nlohmann::json& v) {
        return output::JoinNames(v, "; ");
    };
    projection.Render["editors"] = [](const nlohmann::json& v) {
        return output::JoinNames(v, "; ");
    };
    projection.Render["categories"] = [](const nlohmann::json& v) {
        return output::JoinNames(v, ", ");
    };
    projection.Render["organization"] = output::ObjectName;
    // The id goes through idString because it may be a number or a string. The third value, the
    // web address, is empty when there is no web base or no id.
    projection.Link["id"] = [](const nlohmann::json& record, const output::ViewOpts& opts) {
        auto id = idString(member(record, "id"));
        return output::LinkSpec{id, id, publicationWebURL(opts, record)};
    };
    // The label drops the scheme for reading, while the other two values keep the full address so
    // the link still works.
    projection.Link["url"] = [](const nlohmann::json& record, const output::ViewOpts&) {
        auto url = stringMember(record, "url");
        return output::LinkSpec{client::schemeless(url), url, url};
    };
    // The key appears twice for two purposes: the index selects the detail field, and the argument
    // names the member the callback reads. They must agree.
    projection.Link["parent_publication"] = publicationRefLink("parent_publication");
    return projection;
}

resource publicationsResource() {
    // The list descriptor is filled while it is still mutable. The resource then holds it as a
    // pointer to const, so copies of the resource share this one object and cannot change it.
    auto list = std::make_shared<listDescriptor>();
    list->searchPath = client::paths::Publications;
    list->browsePath = client::paths::PublicationsBrowse;
    list->queryParam = "query";
    list->filters = publicationsFilters();
    list->searchMaxPageSize = 50;
    list->projection = publicationsListProjection();
    list->fetchPage = listPageFetcher(pager::ListPublications);

    // A null create, update, del or list would leave out that subcommand, so setting them all
    // gives the group its full set. The two schema pointers refer to objects that SchemaOf owns,
    // not to copies held by the descriptor.
    return resource{
        .name = "publications",
        .single = "publication",
        .get = &client::Client::GetPublication,
        .create = &client::Client::CreatePublication,
        .createReq = &api::SchemaOf<api::V3PublicationCreateRequest>(),
        .update = &client::Client::UpdatePublication,
        .updateReq = &api::SchemaOf<api::V3PublicationUpdateRequest>(),
        .del = &client::Client::DeletePublication,
        .list = std::move(list),
        .detail = publicationsDetailProjection(),
    };
}

std::unique_ptr<cli::Command> newPublicationsCmd(const Factory& factory) {
    // publicationsResource is passed uncalled, so the descriptor is built only when the group is
    // first looked into. The callback also runs that late and holds `factory` by reference, so the
    // factory must outlive the returned command.
    return newResourceGroupCmd(
        factory, "publications", publicationsResource,
        [&factory](cli::Command& group, const resource&) {
            // The three removals differ only in the relation word and the client method. Those
            // methods share the relationRemover signature of publication id and related id, so one
            // builder serves them; identifiers have a builder of their own.
            group.addCommand(
                newRemoveCmd(factory, "author", &client::Client::RemoveAuthorFromPublication));
            group.addCommand(
                newRemoveCmd(factory, "editor", &client::Client::RemoveEditorFromPublication));
            group.addCommand(
                newRemoveCmd(factory, "category", &client::Client::RemoveCategoryFromPublication));
            group.addCommand(newRemoveIdentifierCmd(factory));
            group.addCommand(newAggregationsCmd(factory));
            group.addCommand(newUploadCoverCmd(factory));
            group.addCommand(newRemoveCoverCmd(factory));
        });
}

}  // namespace shelvora::cmd
