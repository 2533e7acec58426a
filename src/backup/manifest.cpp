/*
 * Converts a Manifest to and from JSON, stores it in a snapshot folder and finds the snapshot a
 * new run can copy from. The private readers throw on a value of the wrong kind, and
 * DecodeManifest turns the exception into a failed Result, so they should be called only beneath
 * it. LoadManifest adds the version check that decoding leaves out, and FindPrevious relies on it
 * to decide which folders count as snapshots. Encoding uses the ordered JSON type, so members are
 * stored in the order they are added.
 */
#include "backup/manifest.hpp"

#include <concepts>
#include <utility>

#include <fmt/format.h>

#include "core/json_encode.hpp"
#include "core/json_raw.hpp"
#include "platform/os_error.hpp"

namespace shelvora::backup {

namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

constexpr std::string_view kManifestName = "manifest.json";

// A member of a decoded object, or nullptr when absent or null (both read as the zero value).
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // Points into the decoded document, so it must not outlive it.
    return &*it;
}

std::string readText(const Json& object, const char* key) {
    const Json* value = member(object, key);
    // A value that is present but not a string makes get throw, which DecodeManifest reports.
    return value == nullptr ? std::string() : value->get<std::string>();
}

// Only an integer the field can hold: a conversion would truncate a fraction, be undefined for
// a float beyond the type's range, and wrap a larger integer (2^32 + 2 would read as version 2).
template <std::integral T>
T integer(const Json& value, std::string_view key) {
    if (!value.is_number())
        throw std::invalid_argument(
            fmt::format("{}: want an integer, got {}", key, value.type_name()));
    // Unsigned is tested first because is_number_integer is true for unsigned values too, and one
    // above the signed 64-bit range would wrap if read as signed. A float is refused even when
    // whole, such as 2.0.
    bool fits = value.is_number_unsigned()  ? std::in_range<T>(value.get<std::uint64_t>())
                : value.is_number_integer() ? std::in_range<T>(value.get<std::int64_t>())
                                            : false;
    if (!fits)
        throw std::invalid_argument(
            fmt::format("{}: {} is not an integer of {} bits", key, value.dump(), sizeof(T) * 8));
    // Reads the value through the same signedness as the range check above, so the cast cannot
    // change it.
    return value.is_number_unsigned() ? static_cast<T>(value.get<std::uint64_t>())
                                      : static_cast<T>(value.get<std::int64_t>());
}

template <std::integral T>
T readInteger(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value == nullptr ? T{0} : integer<T>(*value, key);
}

core::ZonedTime readTime(const Json& object, const char* key) {
    const Json* value = member(object, key);
    // A missing time is left at its default, but text that is present must parse.
    if (value == nullptr)
        return {};
    auto text = value->get<std::string>();
    auto parsed = core::ParseRFC3339Zoned(text);
    if (!parsed)
        throw std::invalid_argument(
            fmt::format("{}: parsing time \"{}\": not an RFC 3339 time", key, text));
    return *parsed;
}

Manifest fromJson(const Json& doc) {
    if (!doc.is_object())
        throw std::invalid_argument("manifest is not a JSON object");
    Manifest m;
    // A missing version reads as 0, not as the default of the struct, and LoadManifest then
    // refuses it as too old.
    m.FormatVersion = readInteger<int>(doc, "format_version");
    m.CLIVersion = readText(doc, "cli_version");
    m.Host = readText(doc, "host");
    m.Context = readText(doc, "context");
    m.StartedAt = readTime(doc, "started_at");
    m.FinishedAt = readTime(doc, "finished_at");
    if (const Json* previous = member(doc, "previous"))
        m.Previous = previous->get<std::string>();
    // The counts start from NewCounts: keys in the document overwrite or add to them, and those it
    // lacks stay zero.
    if (const Json* counts = member(doc, "counts")) {
        for (const auto& [key, value] : counts->items())
            m.Counts[key] = integer<std::int64_t>(value, key);
    }
    if (const Json* files = member(doc, "files")) {
        for (const auto& [key, value] : files->items()) {
            m.Files[key] =
                FileEntry{readText(value, "sha256"), readInteger<std::int64_t>(value, "size"),
                          readText(value, "md5")};
        }
    }
    if (const Json* warnings = member(doc, "warnings")) {
        for (const Json& w : *warnings)
            m.Warnings.push_back(
                {readText(w, "resource"), readText(w, "id"), readText(w, "error")});
    }
    return m;
}

}  // namespace

Counts NewCounts() {
    return Counts{{"publications", 0}, {"assets", 0},      {"covers", 0},
                  {"authorities", 0},  {"hard_copies", 0}, {"collections", 0}};
}

const core::Error& ErrUnsupportedFormatVersion() {
    // Built on the first call and shared from then on, so each caller refers to the same error
    // object.
    static const core::Error err("unsupported backup format_version");
    return err;
}

Ordered WarningsJSON(const std::vector<Warning>& warnings) {
    // Starting from an explicit array makes an empty list encode as [], where a default JSON value
    // would be null.
    Ordered out = Ordered::array();
    for (const Warning& w : warnings)
        out.push_back(Ordered{{"resource", w.Resource}, {"id", w.ID}, {"error", w.Error}});
    return out;
}

Ordered CountsJSON(const Counts& counts) {
    // Made an object up front for the same reason: no counts encode as {}, not null. The map
    // yields its keys sorted.
    Ordered out = Ordered::object();
    for (const auto& [key, count] : counts)
        out[key] = count;
    return out;
}

core::Result<std::string> EncodeManifest(const Manifest& m) {
    Ordered files = Ordered::object();
    for (const auto& [key, entry] : m.Files) {
        Ordered e{{"sha256", entry.SHA256}, {"size", entry.Size}};
        // Left out when empty; decoding reads the missing member back as an empty string, so the
        // entry survives a round trip.
        if (!entry.MD5.empty())
            e["md5"] = entry.MD5;
        files[key] = std::move(e);
    }
    // The version is written as `m` holds it, so a manifest decoded from version 1 and encoded
    // again still says 1. A missing previous snapshot becomes null, which decodes to an empty
    // optional.
    Ordered doc{{"format_version", m.FormatVersion},
                {"cli_version", m.CLIVersion},
                {"host", m.Host},
                {"context", m.Context},
                {"started_at", core::FormatRFC3339Nano(m.StartedAt)},
                {"finished_at", core::FormatRFC3339Nano(m.FinishedAt)},
                {"previous", m.Previous ? Ordered(*m.Previous) : Ordered(nullptr)},
                {"counts", CountsJSON(m.Counts)},
                {"files", std::move(files)},
                {"warnings", WarningsJSON(m.Warnings)}};
    auto compact = core::json::Encode(doc);
    if (!compact)
        return compact;
    auto indented = core::json::Indent(*compact, "  ");
    if (!indented)
        return indented;
    return *indented + "\n";
}

core::Result<Manifest> DecodeManifest(std::string_view bytes) {
    // Parse errors, wrong types met by get and the invalid_argument thrown above all derive from
    // std::exception, so this one handler keeps them from reaching the caller.
    try {
        return fromJson(Json::parse(bytes));
    } catch (const std::exception& e) {
        return core::Fail(e.what());
    }
}

core::Status WriteManifest(platform::FileSystem& fs, const std::string& dir, const Manifest& m) {
    auto bytes = EncodeManifest(m);
    if (!bytes)
        return core::Fail(bytes.error());
    return platform::WriteFileAtomic(fs, dir, kManifestName, *bytes, ".manifest-", "", 0600,
                                     platform::Durability::Synced);
}

core::Result<Manifest> LoadManifest(platform::FileSystem& fs, const std::string& dir) {
    auto bytes = fs.readFile(platform::JoinPath(dir, kManifestName));
    if (!bytes)
        return core::Fail(bytes.error());
    auto m = DecodeManifest(*bytes);
    if (!m)
        return core::Fail(core::Wrap(fmt::format("parse {}", kManifestName), m.error()));
    // Version 3 gives "unsupported backup format_version 3 (this CLI writes 2 and reads 1..2)".
    // Wrapping the shared error lets a caller tell this case from a damaged manifest.
    if (m->FormatVersion > kFormatVersion)
        return core::Fail(core::Error::wrapping(
            fmt::format("{} {} (this CLI writes {} and reads {}..{})",
                        ErrUnsupportedFormatVersion().text(), m->FormatVersion, kFormatVersion,
                        kOldestFormatVersion, kFormatVersion),
            ErrUnsupportedFormatVersion()));
    if (m->FormatVersion < kOldestFormatVersion)
        return core::Fail(fmt::format("invalid backup format_version {}", m->FormatVersion));
    return m;
}

core::Result<PreviousSnapshot> FindPrevious(platform::FileSystem& fs, const std::string& repoDir,
                                            std::string_view host, std::ostream& progress) {
    auto entries = fs.listDir(repoDir);
    if (!entries) {
        // A repository that does not exist yet simply has no previous snapshot; any other listing
        // error is reported, so that it is not mistaken for a first run.
        if (platform::IsNotExist(entries.error()))
            return PreviousSnapshot{};
        return core::Fail(entries.error());
    }
    PreviousSnapshot best;
    for (const platform::DirEntry& entry : *entries) {
        if (!entry.isDir)
            continue;
        auto m = LoadManifest(fs, platform::JoinPath(repoDir, entry.name));
        // Every load error counts the same here, including a format that is too new: the folder is
        // passed over and the search goes on.
        if (!m)
            continue;
        if (m->Host != host) {
            progress << fmt::format("warning: skipping snapshot {} (host {} does not match {})\n",
                                    entry.name, m->Host, host);
            continue;
        }
        // Start times are compared as instants, so differing UTC offsets do not matter. The strict
        // ">" keeps the snapshot met first among equals, which makes the tie rule depend on the
        // order listDir returns.
        if (!best.Manifest || m->StartedAt.instant > best.Manifest->StartedAt.instant) {
            best.Name = entry.name;
            // Moved only after the host and time have been compared, as `m` must not be read
            // afterwards.
            best.Manifest = std::move(*m);
        }
    }
    return best;
}

}  // namespace shelvora::backup
