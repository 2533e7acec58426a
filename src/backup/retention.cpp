#include "backup/retention.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace shelvora::backup {

namespace {

// The local calendar day of an instant, as days since the epoch.
std::chrono::sys_days localDay(core::SystemTime t, const OffsetAt& offsetAt) {
    auto local = t + std::chrono::seconds(offsetAt(t));
    return std::chrono::floor<std::chrono::days>(local);
}

// One retention rule: keeps the newest snapshot of each of its `count` latest periods.
struct rule {
    const char* name;
    std::int64_t count;
    std::function<std::int64_t(std::chrono::sys_days)> period;
    std::optional<std::int64_t> last = std::nullopt;

    // Called newest first; whether this snapshot is the newest of a period the rule keeps.
    bool keeps(std::chrono::sys_days day, std::int64_t sequence) {
        if (count <= 0)
            return false;
        std::int64_t p = period ? period(day) : sequence;
        if (last && *last == p)
            return false;
        last = p;
        --count;
        return true;
    }
};

std::vector<rule> rulesOf(const RetentionPolicy& policy) {
    using namespace std::chrono;
    auto week = [](sys_days day) {
        // The Monday that starts the ISO week of the day.
        weekday wd{day};
        return static_cast<std::int64_t>(
            (day - days((wd.iso_encoding() - 1))).time_since_epoch().count());
    };
    auto month = [](sys_days day) {
        year_month_day ymd{day};
        return static_cast<std::int64_t>(static_cast<int>(ymd.year())) * 12 +
               static_cast<unsigned>(ymd.month());
    };
    auto dayNumber = [](sys_days day) {
        return static_cast<std::int64_t>(day.time_since_epoch().count());
    };
    return {rule{"last", policy.Last, nullptr}, rule{"daily", policy.Daily, dayNumber},
            rule{"weekly", policy.Weekly, week}, rule{"monthly", policy.Monthly, month}};
}

}  // namespace

std::vector<PruneDecision> PlanPrune(const std::vector<SnapshotInfo>& snapshots,
                                     const RetentionPolicy& policy, const OffsetAt& offsetAt) {
    std::vector<PruneDecision> plan(snapshots.size());
    // Complete ones, oldest first, with their local day. A complete snapshot has a manifest and
    // so a start time; one without could not be placed in a day and is simply kept.
    struct dated {
        std::size_t index;
        std::chrono::sys_days day;
    };
    std::map<std::string, std::vector<dated>> byHost;
    std::optional<std::size_t> newestComplete;
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        plan[i].Name = snapshots[i].Name;
        if (snapshots[i].State != SnapshotState::Complete)
            continue;
        newestComplete = i;
        if (const auto& started = snapshots[i].StartedAt)
            byHost[snapshots[i].Host].push_back({i, localDay(started->instant, offsetAt)});
    }

    for (auto& [host, complete] : byHost) {
        std::vector<rule> rules = rulesOf(policy);
        std::int64_t sequence = 0;
        for (auto it = complete.rbegin(); it != complete.rend(); ++it, ++sequence) {
            PruneDecision& d = plan[it->index];
            if (it == complete.rbegin())
                d.Reasons.emplace_back("newest");
            for (rule& r : rules) {
                if (r.keeps(it->day, sequence))
                    d.Reasons.emplace_back(r.name);
            }
            d.Keep = !d.Reasons.empty();
        }
    }

    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        PruneDecision& d = plan[i];
        switch (snapshots[i].State) {
            case SnapshotState::Complete:
                break;
            case SnapshotState::Unreadable:
                d.Reasons.emplace_back("unreadable manifest");
                break;
            case SnapshotState::Incomplete:
                // Names sort in time order: an index below the newest complete one is older.
                if (!newestComplete) {
                    d.Reasons.emplace_back("incomplete, and no snapshot is complete");
                } else if (i > *newestComplete) {
                    d.Reasons.emplace_back("incomplete, newer than the newest complete one");
                } else {
                    d.Keep = false;
                    d.Reasons.emplace_back("incomplete");
                }
                break;
        }
    }
    return plan;
}

}  // namespace shelvora::backup
