/*
 * Chooses the closing line of a listing from the record count and the footer flags, and writes it
 * with a line break. The branches run in order of precedence: an empty listing first, then an
 * interrupt, a complete listing, a browsed page and finally a search page. Each returns at once,
 * so a flag matters only if no earlier branch has taken the case.
 */
#include <string>

#include "output/list_writer.hpp"
#include "output/write.hpp"

namespace shelvora::output {
namespace {

constexpr std::string_view cappedNotice =
    " · results may be capped at the 10,000-result search limit — narrow your query, or run "
    "'list' without filters for the full catalogue";

constexpr std::string_view noResultsInWindow =
    "No results within the 10,000-result search window — narrow your query, or run 'list' "
    "without filters for the full catalogue.";

std::string_view nounFor(std::int64_t count, std::string_view singular, std::string_view plural) {
    // Only 1 takes the singular; 0 takes the plural, as in "No records found."
    if (count == 1)
        return singular.empty() ? "record" : singular;
    return plural.empty() ? "records" : plural;
}

std::string counted(std::int64_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun);
}

}  // namespace

std::string footerLine(std::int64_t count, std::string_view singular, std::string_view plural,
                       const ListFooter& footer) {
    const std::string_view noun = nounFor(count, singular, plural);
    if (count == 0) {
        // An interrupt outranks the cap here, because an interrupted listing cannot tell whether
        // there were results.
        if (footer.Interrupted)
            return "… interrupted (no " + std::string(noun) + " rendered)";
        if (footer.Capped)
            return std::string(noResultsInWindow);
        return "No " + std::string(noun) + " found.";
    }
    if (footer.Interrupted)
        return "… interrupted after " + counted(count, noun);
    if (footer.All) {
        if (footer.Browse)
            return counted(count, noun);
        std::string line = counted(count, noun) + " shown";
        if (footer.Capped)
            line += cappedNotice;
        return line;
    }
    if (footer.Browse) {
        // Total is optional, so a reported total of 0 still counts as known. Page 2 of 5 with 93
        // records reads "page 2 of 5 (93 total)"; without a total only "page 2" remains.
        if (footer.Total)
            return "page " + std::to_string(footer.Page) + " of " + std::to_string(footer.Pages) +
                   " (" + std::to_string(*footer.Total) + " total)";
        return "page " + std::to_string(footer.Page);
    }
    std::string line = "page " + std::to_string(footer.Page);
    // The hint is withheld once the cap is reached, even if HasNext is set; the notice about
    // narrowing the query takes its place.
    if (footer.HasNext && !footer.Capped)
        line += " · [next]";
    if (footer.Capped)
        line += cappedNotice;
    return line;
}

core::Status renderFooter(std::ostream& out, std::int64_t count, std::string_view singular,
                          std::string_view plural, const ListFooter& footer) {
    std::string line = footerLine(count, singular, plural, footer);
    line += '\n';
    return writeAll(out, line);
}

}  // namespace shelvora::output
