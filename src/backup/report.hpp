#pragma once

#include <string>
#include <string_view>

#include "backup/manifest.hpp"
#include "backup/restore.hpp"
#include "backup/sweep.hpp"

namespace shelvora::backup {

// "%d %s": a count with its resource's singular label when it is exactly 1, else the plural
// ("1 hard copy", "0 hard copies").
std::string tally(const Counts& counts, std::string_view key);

// "Backup complete: DIR (N publications, N assets, N covers: N downloaded / N reused,
// N authorities, N hard copies, N collections)".
std::string CreateSummaryLine(const Summary& s);

// "Restore complete: N publications, N assets, N covers, N authorities, N hard copies,
// N collections (N failed)".
std::string RestoreSummaryLine(const RestoreSummary& s);

}  // namespace shelvora::backup
