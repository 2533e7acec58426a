/*
 * Compares the records of a backup with the account's live lists and renders the outcome as JSON
 * or text. For each resource, Diff reads the snapshot files into a map from id to update time,
 * walks the live list into a second map, and sorts the differences into created, deleted and
 * updated ids. Both sides go through the same record decoder, so their ids are spelled alike.
 * Warnings from all resources gather in one shared state and move into the result at the end.
 */
#include "backup/diff.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "backup/layout.hpp"
#include "backup/lists.hpp"
#include "backup/records.hpp"
#include "backup/times.hpp"
#include "core/json_raw.hpp"
#include "core/text.hpp"
#include "pager/raw_json.hpp"

namespace shelvora::backup {

namespace detail {

// Takes the two needed members from an outline of the raw text. The id is mandatory and its
// absence is an error, while a missing or unreadable updated_at just leaves the time unset.
core::Result<diffRecord> decodeDiffRecord(std::string_view raw) {
    auto outline = core::json::MakeOutline(raw, 1);
    if (!outline)
        return core::Fail(outline.error());
    if (auto kind = pager::CheckKind(outline->top, '{', "object"); !kind)
        return core::Fail(kind.error());
    std::string_view id, updatedAt;
    for (const auto& entry : outline->entries) {
        if (entry.depth != 1)
            continue;
        auto key = pager::DecodeJSONString(entry.key);
        if (!key)
            return core::Fail(key.error());
        if (*key == "id")
            id = entry.value;
        else if (*key == "updated_at")
            updatedAt = entry.value;
    }
    diffRecord record;
    id = core::TrimSpace(id);
    if (id.empty() || pager::IsJSONNull(id))
        return core::Fail("record has no id");
    // A value that is not a string keeps its JSON spelling, so 42 and "42" both become the id 42,
    // while 42.0 would be a different id.
    if (!id.starts_with('"')) {
        record.id = std::string(id);
    } else {
        auto text = pager::DecodeJSONString(id);
        if (!text)
            return core::Fail(text.error());
        if (text->empty())
            return core::Fail("record has no id");
        record.id = std::move(*text);
    }
    if (!updatedAt.empty() && !pager::IsJSONNull(updatedAt)) {
        // A time that cannot be decoded or parsed is not an error. Rejecting the record would drop
        // its id from the map and make it look created or deleted; kept without a time, it counts
        // as updated when the other side has it.
        if (auto text = pager::DecodeJSONString(updatedAt))
            record.updatedAt = core::ParseRFC3339(*text);
    }
    return record;
}

void sortIDs(std::vector<std::string>& ids) {
    auto number = [](const std::string& s) -> std::optional<std::int64_t> {
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
        // The whole text must be a number: "12a" fails because parsing stops early, and a value
        // beyond 64 bits fails through `ec`.
        if (ec != std::errc() || end != s.data() + s.size() || s.empty())
            return std::nullopt;
        return value;
    };
    // Numbers compare as numbers and other ids as bytes; in a list holding both, the numbers
    // come first. Comparing each pair by whichever rule fits it would not be an ordering at all
    // ("9" < "10" < "1a" < "9") and would leave the sort free to misbehave.
    std::ranges::stable_sort(ids, [&](const std::string& a, const std::string& b) {
        // For example "10", "1a", "9" becomes "9", "10", "1a". Ids of equal value, such as "7" and
        // "07", keep their incoming order because the sort is stable.
        auto x = number(a);
        auto y = number(b);
        if (x && y)
            return *x < *y;
        // Exactly one side is a number here, and `a` goes first if it is that one.
        if (x || y)
            return x.has_value();
        return a < b;
    });
}

namespace {

// A record counts as unchanged only when both sides carry an updated_at and they agree; a
// missing one proves nothing.
bool sameUpdateTime(const std::optional<core::SystemTime>& a,
                    const std::optional<core::SystemTime>& b) {
    return a && b && *a == *b;
}

}  // namespace

// The first pass looks up live ids in the snapshot, the second finds snapshot ids that are no
// longer live. With snapshot 1, 2, 3 and live 2, 3, 4, where only 3 has a new time, the result is
// created 4, deleted 1, updated 3 and one unchanged.
ResourceDiff compareRecords(std::string_view resource, const recordMap& snapshot,
                            const recordMap& live) {
    ResourceDiff out{std::string(resource), {}, {}, {}, 0};
    for (const auto& [id, liveTime] : live) {
        auto stored = snapshot.find(id);
        if (stored == snapshot.end())
            out.Created.push_back(id);
        else if (sameUpdateTime(liveTime, stored->second))
            ++out.Unchanged;
        else
            out.Updated.push_back(id);
    }
    for (const auto& [id, time] : snapshot) {
        if (!live.contains(id))
            out.Deleted.push_back(id);
    }
    // The maps deliver ids in byte order, which puts "10" before "9", so the lists are sorted
    // again by value.
    sortIDs(out.Created);
    sortIDs(out.Deleted);
    sortIDs(out.Updated);
    return out;
}

}  // namespace detail

namespace {

using detail::recordMap;

// Ties the two sides of one resource together: `files` enumerates the snapshot's records and
// `live` is the endpoint listing the account's. `key` names the resource in the result,
// `warningResource` in warnings.
struct comparedResource {
    std::string_view key;
    std::string_view warningResource;
    core::Result<Paths> (*files)(platform::FileSystem&, const Layout&);
    listEndpoint live;
};

// The order of the rows is the order in which resources are fetched and reported.
constexpr comparedResource kCompared[] = {
    {"publications", "publication", PublicationRecordFiles, kPublicationsAll},
    {"authorities", "authority", AuthorityRecordFiles, kAuthorities},
    {"hard_copies", "hard_copy", HardCopyRecordFiles, kHardCopies},
    {"collections", "collection", CollectionRecordFiles, kCollections},
};

// Shared by all resources of one Diff call. It holds references to the caller's stream and file
// system, so it must not outlive that call.
struct diffState {
    Layout layout;
    std::ostream& progress;
    platform::FileSystem& fs;
    std::vector<Warning> warnings;

    void warn(std::string_view resource, std::string message) {
        // Printed before the message is moved into the list. The "?" takes the place of the id,
        // which is not known for a record that could not be read.
        progress << fmt::format("warning: {} ?: {}\n", resource, message);
        warnings.push_back({std::string(resource), "?", std::move(message)});
    }

    core::Result<recordMap> snapshotRecords(const comparedResource& r) {
        auto files = r.files(fs, layout);
        if (!files)
            return core::Fail(core::Wrap(fmt::format("read snapshot {}", r.key), files.error()));
        recordMap out;
        for (const std::string& file : *files) {
            auto bytes = fs.readFile(file);
            // A failed read is turned into a failed decode, so one branch below handles both.
            auto record = bytes ? detail::decodeDiffRecord(*bytes)
                                : core::Result<detail::diffRecord>(core::Fail(bytes.error()));
            if (!record) {
                warn(r.warningResource,
                     fmt::format("{}: {}", layout.relPath(file), record.error().text()));
                // The skipped file's id is missing from the map, so a live record with that id
                // will be listed as created; the warning is the hint to that.
                continue;
            }
            // If two files hold the same id, the later one replaces the earlier.
            out[record->id] = record->updatedAt;
        }
        return out;
    }

    core::Result<recordMap> liveRecords(const core::Context& ctx, const client::Client& api,
                                        const comparedResource& r) {
        recordMap out;
        auto listed = walkList(ctx, api, r.live, [&](std::string_view raw) -> core::Status {
            auto record = detail::decodeDiffRecord(raw);
            if (!record)
                warn(r.warningResource, "live record: " + record.error().text());
            else
                out[record->id] = record->updatedAt;
            // Success is returned even for an unreadable record, which is only warned about. Its
            // id is then absent from the live map, so a stored record with that id will be listed
            // as deleted.
            return {};
        });
        if (!listed)
            return core::Fail(core::Wrap(fmt::format("list {}", r.live.path), listed.error()));
        return out;
    }
};

nlohmann::ordered_json idsJSON(const std::vector<std::string>& ids) {
    // Starting from an explicit array makes an empty list come out as [] instead of null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const std::string& id : ids)
        out.push_back(id);
    return out;
}

}  // namespace

core::Result<DiffResult> Diff(const core::Context& ctx, const client::Client& api,
                              const std::string& snapshotDir, int formatVersion,
                              std::ostream& progress, platform::FileSystem& fs) {
    // Tested before any file is read or request sent. Versions above kFormatVersion pass.
    if (formatVersion < kFormatVersion)
        return core::Fail(fmt::format(
            "snapshot format_version {} predates the record timestamps (updated_at) diff "
            "compares — take a fresh backup with this CLI (it writes format_version {})",
            formatVersion, kFormatVersion));
    diffState state{Layout{snapshotDir}, progress, fs, {}};
    DiffResult result{snapshotDir, {}, {}};
    // The first resource that cannot be enumerated or listed ends the loop, and results gathered
    // for earlier ones are discarded with it.
    for (const comparedResource& r : kCompared) {
        auto stored = state.snapshotRecords(r);
        if (!stored)
            return core::Fail(stored.error());
        auto live = state.liveRecords(ctx, api, r);
        if (!live)
            return core::Fail(live.error());
        result.Resources.push_back(detail::compareRecords(r.key, *stored, *live));
    }
    // Must follow the loop, since each resource may still add warnings.
    result.Warnings = std::move(state.warnings);
    return result;
}

nlohmann::ordered_json DiffResultJSON(const DiffResult& d) {
    nlohmann::ordered_json resources = nlohmann::ordered_json::array();
    for (const ResourceDiff& r : d.Resources)
        resources.push_back(nlohmann::ordered_json{{"resource", r.Resource},
                                                   {"created", idsJSON(r.Created)},
                                                   {"deleted", idsJSON(r.Deleted)},
                                                   {"updated", idsJSON(r.Updated)},
                                                   {"unchanged", r.Unchanged}});
    return nlohmann::ordered_json{{"snapshot_dir", d.SnapshotDir},
                                  {"resources", std::move(resources)},
                                  {"warnings", WarningsJSON(d.Warnings)}};
}

std::string cappedIDs(const std::vector<std::string>& ids) {
    constexpr std::size_t kShown = 20;
    // Exactly 20 ids are shown in full; 23 give the first 20 and "and 3 more". This test also
    // keeps `begin() + kShown` within the list.
    if (ids.size() <= kShown)
        return fmt::format("{}", fmt::join(ids, ", "));
    return fmt::format("{} … and {} more (use -o json)",
                       fmt::join(ids.begin(), ids.begin() + kShown, ", "), ids.size() - kShown);
}

std::vector<std::string> diffLines(const Manifest& m, std::string_view liveHost,
                                   const DiffResult& d) {
    std::vector<std::string> lines{fmt::format("Snapshot {} (taken {}) vs {}", d.SnapshotDir,
                                               FormatDateTime(m.StartedAt), liveHost)};
    for (const ResourceDiff& r : d.Resources) {
        // A resource without changes gets a single line and no id lists.
        if (r.Created.empty() && r.Deleted.empty() && r.Updated.empty()) {
            lines.push_back(fmt::format("{}: no changes ({} unchanged)", r.Resource, r.Unchanged));
            continue;
        }
        lines.push_back(fmt::format("{}: {} created, {} deleted, {} updated, {} unchanged",
                                    r.Resource, r.Created.size(), r.Deleted.size(),
                                    r.Updated.size(), r.Unchanged));
        // The pairs hold pointers, so the id lists are not copied into the initializer list.
        for (const auto& [label, ids] :
             {std::pair{"created", &r.Created}, std::pair{"deleted", &r.Deleted},
              std::pair{"updated", &r.Updated}}) {
            if (!ids->empty())
                lines.push_back(fmt::format("  {}: {}", label, cappedIDs(*ids)));
        }
    }
    // Adds an empty line that sets the closing note apart.
    lines.emplace_back();
    lines.emplace_back(
        "Advisory: compares updated_at, not content — see `shelvora backup diff --help` for "
        "what it cannot see.");
    return lines;
}

}  // namespace shelvora::backup
