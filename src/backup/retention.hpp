#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backup/repository.hpp"
#include "core/time.hpp"

namespace shelvora::backup {

// How many snapshots each rule keeps: the newest N (Last), and the newest snapshot of each of
// the N latest days, ISO weeks (Monday to Sunday) and months that have one. A snapshot kept
// by any rule stays.
struct RetentionPolicy {
    std::int64_t Last = 0;
    std::int64_t Daily = 0;
    std::int64_t Weekly = 0;
    std::int64_t Monthly = 0;

    bool keepsAnything() const { return Last > 0 || Daily > 0 || Weekly > 0 || Monthly > 0; }
};

// The fate of one snapshot folder and why: the rules that keep it ("last", "daily", "weekly",
// "monthly", "newest"), or what makes a folder stay or go outside the rules.
struct PruneDecision {
    std::string Name;
    bool Keep = true;
    std::vector<std::string> Reasons;
};

// The offset east of UTC, in seconds, of the local time at an instant: days, weeks and months
// are those of the local calendar.
using OffsetAt = std::function<int(core::SystemTime)>;

// What a prune of `snapshots` (oldest first, as ListSnapshots gives them) keeps and removes,
// in the same order. The rules apply to each host's complete snapshots on their own, and the
// newest complete snapshot of each host always stays. An incomplete folder goes only when it
// is older than the newest complete snapshot (a later one may belong to a run still going);
// an unreadable one always stays: it may be a newer program's snapshot.
std::vector<PruneDecision> PlanPrune(const std::vector<SnapshotInfo>& snapshots,
                                     const RetentionPolicy& policy, const OffsetAt& offsetAt);

}  // namespace shelvora::backup
