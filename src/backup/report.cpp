/*
 * Words the closing lines of a backup and a restore. Both build on tally, which turns a resource
 * key and its count into text such as "1 hard copy".
 */
#include "backup/report.hpp"

#include <fmt/format.h>

namespace shelvora::backup {

namespace {

struct resourceLabel {
    std::string_view key, singular, plural;
};

// The keys are those used in Counts; the labels are what people read, so "hard_copies" loses its
// underscore.
constexpr resourceLabel kLabels[] = {
    {"publications", "publication", "publications"},
    {"assets", "asset", "assets"},
    {"covers", "cover", "covers"},
    {"authorities", "authority", "authorities"},
    {"hard_copies", "hard copy", "hard copies"},
    {"collections", "collection", "collections"},
};

}  // namespace

// An absent key counts as 0 and takes the plural. A key without a label is printed itself, so a
// count of 3 under "maps" gives "3 maps".
std::string tally(const Counts& counts, std::string_view key) {
    auto found = counts.find(key);
    std::int64_t n = found == counts.end() ? 0 : found->second;
    for (const resourceLabel& label : kLabels) {
        if (label.key == key)
            return fmt::format("{} {}", n, n == 1 ? label.singular : label.plural);
    }
    return fmt::format("{} {}", n, key);
}

std::string CreateSummaryLine(const Summary& s) {
    const Counts& c = s.Counts;
    // Arguments fill the placeholders by position; Downloaded and Reused are bare numbers and must
    // stay right after the covers.
    return fmt::format("Backup complete: {} ({}, {}, {}: {} downloaded / {} reused, {}, {}, {})",
                       s.SnapshotDir, tally(c, "publications"), tally(c, "assets"),
                       tally(c, "covers"), s.Downloaded, s.Reused, tally(c, "authorities"),
                       tally(c, "hard_copies"), tally(c, "collections"));
}

std::string RestoreSummaryLine(const RestoreSummary& s) {
    const Counts& c = s.Created;
    return fmt::format("Restore complete: {}, {}, {}, {}, {}, {} ({} failed)",
                       tally(c, "publications"), tally(c, "assets"), tally(c, "covers"),
                       tally(c, "authorities"), tally(c, "hard_copies"), tally(c, "collections"),
                       s.Failed.size());
}

}  // namespace shelvora::backup
