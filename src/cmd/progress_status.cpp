/*
 * Formats the text of the progress line for backups and listings, with average rates over the
 * whole run so far rather than the latest moment.
 */
#include "cmd/progress_status.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "output/value.hpp"

namespace shelvora::cmd {

namespace {

double perSecond(double amount, std::chrono::duration<double> elapsed) {
    // The first draw can come before any time has passed; the rate is then 0 instead of a division
    // by zero.
    return elapsed.count() > 0 ? amount / elapsed.count() : 0;
}

}  // namespace

std::string backupStatus(const backup::Progress& done, std::chrono::duration<double> elapsed) {
    double rate = perSecond(static_cast<double>(done.Bytes), elapsed);
    return fmt::format("{} records, {} files, {} ({}/s)", done.Records, done.Files,
                       output::HumanizeBytes(nlohmann::json(done.Bytes)),
                       output::HumanizeBytes(nlohmann::json(rate)));
}

std::string listStatus(std::int64_t records, std::optional<std::int64_t> total,
                       std::string_view plural, std::chrono::duration<double> elapsed) {
    // Rounded to whole records: 1700 in 2 seconds gives 850/s, and 5 in 2 seconds gives 3/s.
    auto rate = std::llround(perSecond(static_cast<double>(records), elapsed));
    if (total)
        return fmt::format("{} of {} {} ({}/s)", records, *total, plural, rate);
    return fmt::format("{} {} ({}/s)", records, plural, rate);
}

}  // namespace shelvora::cmd
