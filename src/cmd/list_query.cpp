/*
 * Registers the flags of a list-like command and turns their parsed values into a checked query.
 * `opts.filters` runs parallel to the descriptor's filters: registration sizes it, and later steps
 * pair the two by index, so one descriptor has to be used throughout. Values are judged only after
 * parsing, which lets one flag's check look at another whatever their order on the command line.
 */
#include <set>

#include <fmt/format.h>

#include "cmd/list_cmd.hpp"
#include "cmd/regex.hpp"
#include "cmd/usage.hpp"
#include "core/text.hpp"

namespace shelvora::cmd {

// Const callers can trigger the compilation, hence the mutable members. call_once makes concurrent
// first calls wait for a single compilation; if that throws, the flag stays unset and the next
// call tries again.
const std::regex& filterPatternRe::re() const {
    std::call_once(compiled_, [this] { re_ = linearRegex(text); });
    return re_;
}

std::shared_ptr<const filterPatternRe> newFilterPattern(std::string text) {
    return std::make_shared<const filterPatternRe>(std::move(text));
}

// The index is bounded by both lists, so options whose flags were never registered give null.
const filterValue* listOptions::filter(const listDescriptor& list, std::string_view flag) const {
    for (std::size_t i = 0; i < list.filters.size() && i < filters.size(); ++i) {
        if (list.filters[i].flag == flag)
            return &filters[i];
    }
    return nullptr;
}

void addListFlags(cli::Command& cmd, const listDescriptor& list, const listFlagHelp& help,
                  listOptions& opts) {
    auto& flags = cmd.flags();
    if (!list.noQuery)
        flags.addString(&opts.query, "query", 'q', "", help.query);
    flags.addInt(&opts.page, "page", '\0', 1, "page number (ignored with --all)");
    flags.addInt(&opts.pageSize, "page-size", '\0', 25, help.pageSize);
    flags.addBool(&opts.all, "all", '\0', false, "fetch every page at constant memory");
    flags.addStringArray(&opts.filterEntries, "filter", '\0', {},
                         "extra key=value filter for a param without a typed flag (repeatable)");
    registerListFlags(cmd, list, opts);
}

void registerListFlags(cli::Command& cmd, const listDescriptor& list, listOptions& opts) {
    // Sized once: the flags keep pointers into it.
    opts.filters.assign(list.filters.size(), filterValue{});
    for (std::size_t i = 0; i < list.filters.size(); ++i) {
        const filterFlag& filter = list.filters[i];
        if (filter.kind == filterKind::filterBool)
            cmd.flags().addBool(&opts.filters[i].on, filter.flag, '\0', false, filter.help);
        else
            cmd.flags().addString(&opts.filters[i].text, filter.flag, '\0', "", filter.help);
    }
}

// The page size is checked even when not typed, so the options must already hold the flag's
// default. The --all conflict comes first: --all --page 0 reports the combination, not the range.
core::Status validatePaging(const listOptions& opts) {
    if (opts.all && opts.page.given)
        return core::Fail(usageErr("--page cannot be combined with --all"));
    if (opts.pageSize.value <= 0)
        return core::Fail(usageErr("--page-size must be >= 1"));
    if (opts.pageSize.value > kMaxPageSize)
        return core::Fail(
            usageErrf("--page-size must be <= {} (server page-size limit)", kMaxPageSize));
    if (opts.page.given && opts.page.value <= 0)
        return core::Fail(usageErr("--page must be >= 1"));
    return {};
}

namespace {

// Whether a full-text query was typed, and not an empty one.
bool hasQuery(const listOptions& opts) {
    return opts.query.given && !opts.query.value.empty();
}

}  // namespace

// An empty -q does not count as a query, but a typed filter given an empty string does count as
// given and leads to search.
bool routeSearch(const listDescriptor& list, const listOptions& opts) {
    if (!list.noQuery && hasQuery(opts))
        return true;
    for (const auto& value : opts.filters) {
        if (value.given())
            return true;
    }
    return !opts.filterEntries.empty();
}

namespace {

core::Status checkFilterValue(const filterFlag& filter, const std::string& value) {
    if (filter.kind == filterKind::filterEnum) {
        for (const auto& allowed : filter.enumValues) {
            if (value == allowed)
                return {};
        }
        return core::Fail(usageErrf("invalid --{} {}: want one of {}", filter.flag,
                                    core::Quote(value), fmt::join(filter.enumValues, ", ")));
    }
    // A search, not a full match: the pattern b+ accepts "abc". Filters of this kind must have
    // `re` set, as it is dereferenced here.
    if (filter.kind == filterKind::filterPattern && !std::regex_search(value, filter.re->re())) {
        return core::Fail(usageErrf("invalid --{} {}: must match {}", filter.flag,
                                    core::Quote(value), filter.re->text));
    }
    return {};
}

}  // namespace

core::Result<pager::Values> buildListQuery(const listDescriptor& list, const listOptions& opts,
                                           std::int64_t pageSize) {
    pager::Values values;
    // Assignment replaces what the key held, so of --filter a=1 --filter a=2 only the 2 is kept.
    auto put = [&values](const std::string& key, std::string value) {
        values[key] = {std::move(value)};
    };
    put("per_page", std::to_string(pageSize));
    if (!list.noQuery && hasQuery(opts))
        put(list.queryParam.empty() ? "query" : list.queryParam, opts.query.value);

    std::set<std::string, std::less<>> typedParams;
    for (std::size_t i = 0; i < list.filters.size(); ++i) {
        const filterFlag& filter = list.filters[i];
        // at() throws if the options hold fewer values than the descriptor has filters, so
        // registerListFlags must have run first.
        const filterValue& value = opts.filters.at(i);
        // Recorded before the check for a given value: a parameter with a typed flag is closed to
        // --filter even when that flag was not used.
        typedParams.insert(filter.param);
        if (!value.given())
            continue;
        if (!filter.requiresFlag.empty()) {
            // Looked up by name among all typed filters, so the partner may stand before or after
            // this one in the descriptor. A switch set to false also satisfies it.
            const filterValue* required = opts.filter(list, filter.requiresFlag);
            if (required == nullptr || !required->given()) {
                return core::Fail(usageErrf("--{} requires --{} (the server ignores it unpaired)",
                                            filter.flag, filter.requiresFlag));
            }
        }
        if (filter.kind == filterKind::filterBool) {
            put(filter.param, value.on.value ? "true" : "false");
            continue;
        }
        if (auto checked = checkFilterValue(filter, value.text.value); !checked)
            return core::Fail(checked.error());
        put(filter.param, value.text.value);
    }

    for (const auto& entry : opts.filterEntries) {
        // Splits at the first equals sign: a=b=c gives key a and value b=c, and a= gives an empty
        // value, while =x is refused for its empty key.
        auto eq = entry.find('=');
        if (eq == std::string::npos || eq == 0)
            return core::Fail(usageErrf("--filter {}: want key=value", core::Quote(entry)));
        std::string key = entry.substr(0, eq);
        // per_page was already set above from the validated size, and an entry under that key
        // would overwrite it.
        if (key == "per_page" || key == "page") {
            return core::Fail(
                usageErrf("--filter {} collides with a paging control; use --page-size/--page "
                          "instead",
                          core::Quote(entry)));
        }
        if (typedParams.contains(key)) {
            return core::Fail(
                usageErrf("--filter {} collides with a typed flag; use the typed flag instead",
                          core::Quote(key)));
        }
        put(key, entry.substr(eq + 1));
    }
    return values;
}

}  // namespace shelvora::cmd
