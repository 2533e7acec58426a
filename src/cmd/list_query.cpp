#include <set>

#include <fmt/format.h>

#include "cmd/list_cmd.hpp"
#include "cmd/regex.hpp"
#include "cmd/usage.hpp"
#include "core/text.hpp"

namespace shelvora::cmd {

std::shared_ptr<const filterPatternRe> compileFilterPattern(std::string text) {
    auto re = linearRegex(text);
    return std::make_shared<const filterPatternRe>(filterPatternRe{std::move(text), std::move(re)});
}

listFlagLookup registerListFlags(cli::Command& cmd, const listDescriptor& list) {
    for (const auto& filter : list.filters) {
        if (filter.kind == filterKind::filterBool)
            cmd.flags().addBool(filter.flag, '\0', false, filter.help);
        else
            cmd.flags().addString(filter.flag, '\0', "", filter.help);
    }
    cli::Command* self = &cmd;
    return listFlagLookup{
        .text = [self](std::string_view flag) { return self->getString(flag); },
        .boolean = [self](std::string_view flag) { return self->getBool(flag); },
    };
}

core::Status validatePaging(const cli::Command& cmd, bool all, std::int64_t page,
                            std::int64_t pageSize) {
    bool pageGiven = cmd.changed("page");
    if (all && pageGiven)
        return core::Fail(usageErr("--page cannot be combined with --all"));
    if (pageSize <= 0)
        return core::Fail(usageErr("--page-size must be >= 1"));
    if (pageSize > kMaxPageSize)
        return core::Fail(
            usageErrf("--page-size must be <= {} (server page-size limit)", kMaxPageSize));
    if (pageGiven && page <= 0)
        return core::Fail(usageErr("--page must be >= 1"));
    return {};
}

bool routeSearch(const cli::Command& cmd, const listDescriptor& list, std::string_view query,
                 std::span<const std::string> filterEntries) {
    if (!list.noQuery && cmd.changed("query") && !query.empty())
        return true;
    for (const auto& filter : list.filters) {
        if (cmd.changed(filter.flag))
            return true;
    }
    return !filterEntries.empty();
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
    if (filter.kind == filterKind::filterPattern && !std::regex_search(value, filter.re->re)) {
        return core::Fail(usageErrf("invalid --{} {}: must match {}", filter.flag,
                                    core::Quote(value), filter.re->text));
    }
    return {};
}

}  // namespace

core::Result<pager::Values> buildListQuery(const cli::Command& cmd, const listDescriptor& list,
                                           std::string_view query,
                                           std::span<const std::string> filterEntries,
                                           const listFlagLookup& flags, std::int64_t pageSize) {
    pager::Values values;
    auto put = [&values](const std::string& key, std::string value) {
        values[key] = {std::move(value)};
    };
    put("per_page", std::to_string(pageSize));
    if (!list.noQuery && cmd.changed("query") && !query.empty())
        put(list.queryParam.empty() ? "query" : list.queryParam, std::string(query));

    std::set<std::string, std::less<>> typedParams;
    for (const auto& filter : list.filters) {
        typedParams.insert(filter.param);
        if (!cmd.changed(filter.flag))
            continue;
        if (!filter.requiresFlag.empty() && !cmd.changed(filter.requiresFlag)) {
            return core::Fail(usageErrf("--{} requires --{} (the server ignores it unpaired)",
                                        filter.flag, filter.requiresFlag));
        }
        if (filter.kind == filterKind::filterBool) {
            put(filter.param, flags.boolean(filter.flag) ? "true" : "false");
            continue;
        }
        std::string value = flags.text(filter.flag);
        if (auto checked = checkFilterValue(filter, value); !checked)
            return core::Fail(checked.error());
        put(filter.param, std::move(value));
    }

    for (const auto& entry : filterEntries) {
        auto eq = entry.find('=');
        if (eq == std::string::npos || eq == 0)
            return core::Fail(usageErrf("--filter {}: want key=value", core::Quote(entry)));
        std::string key = entry.substr(0, eq);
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
