/*
 * Replays a snapshot into an account in fixed passes and collects what was created, dropped or
 * failed. Restore builds one restoreState and calls run, which lists the record files and hands
 * each to a step method; the step reads the file, maps it to a create body, sends it and reports
 * through created, fail or warn. The publication pass fills the id map and the lists that the
 * asset, cover, parent link, hard copy and collection passes rely on, so it has to finish before
 * them. A failing record is noted and skipped, while a failed listing of record files or a
 * cancelled context ends the run.
 */
#include "backup/restore.hpp"

#include <charconv>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "backup/file_store.hpp"
#include "backup/lists.hpp"
#include "backup/records.hpp"
#include "backup/restore_state.hpp"
#include "pager/pager.hpp"

namespace shelvora::backup {

namespace {

std::string baseName(const std::string& path) {
    // Without a '/', find_last_of gives npos and npos + 1 wraps to 0, so the whole string comes
    // back. A path ending in '/' gives an empty name.
    return path.substr(path.find_last_of('/') + 1);
}

// The record id of a file: its name without ".json".
std::string recordID(const std::string& path) {
    std::string name = baseName(path);
    // The 5 is the length of ".json": "12.json" gives "12", and a name without that ending is
    // returned unchanged.
    return name.ends_with(".json") ? name.substr(0, name.size() - 5) : name;
}

// Reads the whole text as a signed decimal. "+12" and "12" both give 12, while "", "12x" and a
// value outside 64 bits fail with the same message.
core::Result<std::int64_t> parseDecimal(std::string_view text) {
    std::int64_t value = 0;
    // from_chars does not accept a leading '+', so one is taken off first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use: "12x" yields 12 with end still before
    // the 'x'. Comparing end with the end of the text turns that into an error.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return core::Fail(fmt::format("strconv.ParseInt: parsing \"{}\": invalid syntax", text));
    return value;
}

// The `id` of a created record.
core::Result<std::int64_t> createdID(std::string_view body) {
    // The parser throws on malformed JSON; catching it here makes a bad answer fail one record
    // instead of the whole run.
    try {
        auto doc = nlohmann::json::parse(body);
        auto id = doc.is_object() ? doc.find("id") : doc.end();
        // A body that is no object, or whose id is missing or null, yields 0. restorePublication
        // reads 0 as "no id" and files a failure.
        if (id == doc.end() || id->is_null())
            return std::int64_t{0};
        if (!id->is_number_integer())
            return core::Fail(fmt::format("id: want an integer, got {}", id->type_name()));
        return id->get<std::int64_t>();
    } catch (const std::exception& e) {
        return core::Fail(e.what());
    }
}

}  // namespace

nlohmann::ordered_json RestoreSummaryJSON(const RestoreSummary& s) {
    // Starts as an array so that a run without failures is written as [] and not as null.
    nlohmann::ordered_json failed = nlohmann::ordered_json::array();
    for (const Failure& f : s.Failed)
        failed.push_back(nlohmann::ordered_json{
            {"resource", f.Resource}, {"id", f.ID}, {"file", f.File}, {"error", f.Error}});
    return nlohmann::ordered_json{{"created", CountsJSON(s.Created)},
                                  {"failed", std::move(failed)},
                                  {"warnings", WarningsJSON(s.Warnings)}};
}

core::Result<std::vector<std::string>> CheckEmpty(const core::Context& ctx,
                                                  const client::Client& api) {
    // The order of this table is the order of the names in the result.
    static constexpr std::pair<std::string_view, listEndpoint> kChecked[] = {
        {"publications", kPublicationsAll},
        {"authorities", kAuthorities},
        {"hard_copies", kHardCopies},
        {"collections", kCollections}};
    std::vector<std::string> found;
    for (const auto& [name, endpoint] : kChecked) {
        // One record of the first page is enough to tell whether the resource holds anything, so
        // no more is requested.
        auto page =
            listFetcher(api, endpoint)(ctx, pager::Values{{"page", {"1"}}, {"per_page", {"1"}}});
        if (!page)
            return core::Fail(page.error());
        if (!page->Records.empty())
            found.emplace_back(name);
    }
    return found;
}

core::Result<RestoreSummary> Restore(const core::Context& ctx, const client::Client& api,
                                     const upload::Uploader& uploader,
                                     const RestoreOptions& options) {
    platform::FileSystem& fs = options.FS != nullptr ? *options.FS : platform::RealFileSystem();
    // The sink used when no stream was given, so the state can write its lines without testing for
    // null. It is declared before state so that it outlives it.
    std::ostringstream discarded;
    std::ostream& progress = options.Progress != nullptr ? *options.Progress : discarded;
    restoreState state(api, uploader, fs, options, progress);
    return state.run(ctx);
}

restoreState::restoreState(const client::Client& api, const upload::Uploader& uploader,
                           platform::FileSystem& fs, const RestoreOptions& options,
                           std::ostream& progress)
    : api_(api),
      uploader_(uploader),
      fs_(fs),
      layout_{options.SnapshotDir},
      formatVersion_(options.FormatVersion),
      progress_(progress),
      onProgress_(options.OnProgress) {}

// Returns the summary only after going through all passes. An early return carries just the error,
// and records created up to then stay in the account.
core::Result<RestoreSummary> restoreState::run(const core::Context& ctx) {
    // Each pass checks for cancellation before every record it starts.
    auto eachFile =
        [&](core::Result<Paths> files, std::string_view listing,
            void (restoreState::*step)(const core::Context&, const std::string&)) -> core::Status {
        // The step returns nothing because it files its own failures, so only a listing error or a
        // cancellation reaches the caller.
        if (!files)
            return core::Fail(core::Wrap(listing, files.error()));
        for (const std::string& file : *files) {
            if (auto err = ctx.err())
                return core::Fail(*err);
            (this->*step)(ctx, file);
        }
        return {};
    };

    if (auto done = eachFile(AuthorityRecordFiles(fs_, layout_), "list authority files",
                             &restoreState::restoreAuthority);
        !done)
        return core::Fail(done.error());
    if (auto done = eachFile(PublicationRecordFiles(fs_, layout_), "glob publication files",
                             &restoreState::restorePublication);
        !done)
        return core::Fail(done.error());

    // An id enters restored_ only right after it enters ids_, so at() finds each one.
    for (std::int64_t oldID : restored_) {
        if (auto err = ctx.err())
            return core::Fail(*err);
        restorePublicationAssets(ctx, oldID, ids_.at(oldID));
    }
    // A publication that was seen but got no new id may still have asset files in the snapshot.
    // They are filed as failures so that they show up in the summary.
    for (std::int64_t oldID : seen_) {
        if (!newIDOf(oldID))
            failPublicationAssetFiles(oldID);
    }

    // Covers of an older format are not uploaded; they get a warning in place of the two loops
    // below.
    if (formatVersion_ < kFormatVersion) {
        warnLegacyCovers();
    } else {
        for (std::int64_t oldID : restored_) {
            if (auto err = ctx.err())
                return core::Fail(*err);
            restorePublicationCover(ctx, oldID, ids_.at(oldID));
        }
        for (std::int64_t oldID : seen_) {
            if (!newIDOf(oldID))
                failPublicationCoverFile(oldID);
        }
    }

    // Links wait until the whole publication pass is over because a child can come before its
    // parent: if record 5 names parent 9, then 9 may have no new id yet while 5 is being created.
    for (const deferredParent& link : parents_) {
        if (auto err = ctx.err())
            return core::Fail(*err);
        restoreParentLink(ctx, link);
    }

    if (auto done = eachFile(HardCopyRecordFiles(fs_, layout_), "glob hard copy files",
                             &restoreState::restoreHardCopy);
        !done)
        return core::Fail(done.error());
    if (auto done = eachFile(CollectionRecordFiles(fs_, layout_), "list collection files",
                             &restoreState::restoreCollection);
        !done)
        return core::Fail(done.error());
    return summary_;
}

// An empty result means that the publication was not restored or not found in the snapshot.
// Callers use this where a miss is an expected case, and ids_.at() where the id must exist.
std::optional<std::int64_t> restoreState::newIDOf(std::int64_t oldID) const {
    auto it = ids_.find(oldID);
    return it == ids_.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

// Records the failure and prints it but does not stop anything, so a step has to return after
// calling it.
void restoreState::fail(std::string_view resource, std::string_view id, std::string_view file,
                        std::string_view error) {
    summary_.Failed.push_back(
        {std::string(resource), std::string(id), std::string(file), std::string(error)});
    progress_ << fmt::format("failed to restore {} {} ({}): {}\n", resource, id, file, error);
}

void restoreState::warn(std::string_view resource, std::string_view id, std::string_view message) {
    summary_.Warnings.push_back({std::string(resource), std::string(id), std::string(message)});
    progress_ << fmt::format("warning: {} {}: {}\n", resource, id, message);
}

// To be called only once the API has accepted the record, since it raises the counts. An asset of
// 2048 bytes adds one to Files and 2048 to Bytes; a call without fileBytes adds one to Records and
// leaves Bytes as it is.
void restoreState::created(std::string_view countKey, const std::string& line,
                           std::optional<std::uint64_t> fileBytes) {
    ++summary_.Created[std::string(countKey)];
    progress_ << line << "\n";
    // Tests whether a size was passed, not its value, so an empty file of size 0 still counts as a
    // file.
    ++(fileBytes ? done_.Files : done_.Records);
    done_.Bytes += static_cast<std::int64_t>(fileBytes.value_or(0));
    if (onProgress_)
        onProgress_(done_);
}

void restoreState::restoreAuthority(const core::Context& ctx, const std::string& file) {
    const std::string id = recordID(file);
    // Each error path below returns through this handler, so an authority leaves at most one
    // Failure and is counted only when none was filed.
    auto failed = [&](const core::Error& err) { fail("authority", id, rel(file), err.text()); };
    auto raw = fs_.readFile(file);
    if (!raw)
        return failed(raw.error());
    auto body = MapAuthorityCreate(*raw);
    if (!body)
        return failed(body.error());
    if (auto made = api_.CreateAuthority(ctx, std::move(*body)); !made)
        return failed(made.error());
    created("authorities", fmt::format("restored authority {}", id));
}

void restoreState::restorePublication(const core::Context& ctx, const std::string& file) {
    // The old id comes from the file name, not from the record. A name that is not a number fails
    // before the file is read and does not enter seen_.
    auto oldID = parseDecimal(recordID(file));
    if (!oldID)
        return fail("publication", recordID(file), rel(file),
                    core::Wrap("parse id from filename", oldID.error()).text());
    const std::string id = std::to_string(*oldID);
    auto failed = [&](const core::Error& err) { fail("publication", id, rel(file), err.text()); };
    // Noted before reading, mapping or creating can fail, so that run can later report the assets
    // and cover of a publication that was not created.
    seen_.push_back(*oldID);
    auto raw = fs_.readFile(file);
    if (!raw)
        return failed(raw.error());
    auto mapped = MapPublicationCreate(*raw);
    if (!mapped)
        return failed(mapped.error());
    auto& create = *mapped;
    // Given before the create, so the warning stays in the summary even if the API then refuses
    // the record.
    if (!create.droppedRelations.empty())
        warn("publication", id,
             fmt::format("dropping {} — the stored entry carried only an id from the source "
                         "account",
                         fmt::join(create.droppedRelations, ", ")));
    auto answer = api_.CreatePublication(ctx, std::move(create.body));
    if (!answer)
        return failed(answer.error());
    auto newID = createdID(*answer);
    if (!newID)
        return failed(core::Wrap("decode created publication id", newID.error()));
    if (*newID == 0)
        return failed(core::Error("create response carried no id"));
    // ids_ and restored_ must change together, because run looks up each restored id with at().
    ids_[*oldID] = *newID;
    restored_.push_back(*oldID);
    // Queued only once the child has its new id, which is what lets restoreParentLink use at() for
    // the child.
    if (create.parentOldID)
        parents_.push_back({*oldID, *create.parentOldID});
    created("publications", fmt::format("restored publication {} -> {}", *oldID, *newID));
}

// Works by updating a child that already exists. If this fails, the child stays in the account
// without its parent, counted as created and also listed as a failure.
void restoreState::restoreParentLink(const core::Context& ctx, const deferredParent& link) {
    const std::string id = std::to_string(link.OldID);
    const std::string file = rel(layout_.PublicationJSON(link.OldID));
    auto parent = newIDOf(link.ParentOldID);
    if (!parent)
        return fail("publication", id, file,
                    fmt::format("parent publication {} was not restored (missing from the "
                                "snapshot or its create failed)",
                                link.ParentOldID));
    const std::int64_t child = ids_.at(link.OldID);
    // Doubled braces print as single ones, so a new parent id of 42 gives
    // {"parent_publication":{"id":42}}.
    std::string body = fmt::format(R"({{"parent_publication":{{"id":{}}}}})", *parent);
    if (auto linked = api_.UpdatePublication(ctx, std::to_string(child), std::move(body)); !linked)
        return fail("publication", id, file,
                    core::Wrap("link parent publication", linked.error()).text());
    progress_ << fmt::format("linked publication {} -> parent {}\n", child, *parent);
}

void restoreState::restoreHardCopy(const core::Context& ctx, const std::string& file) {
    const std::string id = recordID(file);
    auto failed = [&](const core::Error& err) { fail("hard_copy", id, rel(file), err.text()); };
    // publications/S/ID/hard_copies/HC.json: the owner is the folder two levels up.
    std::string owner = parentDir(parentDir(file));
    // For "publications/S/345/hard_copies/9.json" the owner folder ends in "345", which is the old
    // publication id.
    auto oldID = parseDecimal(baseName(owner));
    if (!oldID)
        return failed(core::Wrap("parse publication id from path", oldID.error()));
    // Checked before the file is read, since the create body needs the owner's new id. The message
    // points at the owner's record file, where the cause lies.
    auto newID = newIDOf(*oldID);
    if (!newID)
        return failed(core::Error(fmt::format("owning publication {} was not restored (see {})",
                                              *oldID, rel(layout_.PublicationJSON(*oldID)))));
    auto raw = fs_.readFile(file);
    if (!raw)
        return failed(raw.error());
    auto body = MapHardCopyCreate(*raw, *newID);
    if (!body)
        return failed(body.error());
    if (auto made = api_.CreateHardCopy(ctx, std::move(*body)); !made)
        return failed(made.error());
    created("hard_copies",
            fmt::format("restored hard copy {} (publication {} -> {})", id, *oldID, *newID));
}

void restoreState::restoreCollection(const core::Context& ctx, const std::string& file) {
    const std::string id = recordID(file);
    auto failed = [&](const core::Error& err) { fail("collection", id, rel(file), err.text()); };
    auto raw = fs_.readFile(file);
    if (!raw)
        return failed(raw.error());
    auto create = MapCollectionCreate(*raw, ids_);
    if (!create)
        return failed(create.error());
    // The collection is still created with the members that remain. The count in the message is
    // the full one, even though at most 20 ids are printed.
    if (!create->droppedMembers.empty())
        warn("collection", id,
             fmt::format("dropping {} member(s) whose publication was not restored ({})",
                         create->droppedMembers.size(), joinCapped(create->droppedMembers, 20)));
    if (auto made = api_.CreateCollection(ctx, std::move(create->body)); !made)
        return failed(made.error());
    created("collections", fmt::format("restored collection {}", id));
}

std::string joinCapped(const std::vector<std::string>& items, std::size_t limit) {
    // With a limit of 20, exactly 20 items print in full, while 23 items print the first 20
    // followed by "… and 3 more".
    if (items.size() <= limit)
        return fmt::format("{}", fmt::join(items, ", "));
    return fmt::format(
        "{}, … and {} more",
        fmt::join(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(limit), ", "),
        items.size() - limit);
}

}  // namespace shelvora::backup
