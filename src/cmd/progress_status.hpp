#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backup/manifest.hpp"

namespace shelvora::cmd {

// What the progress line shows for each kind of long run.

// "12 records, 3 files, 2 MB (1 MB/s)"
std::string backupStatus(const backup::Progress& done, std::chrono::duration<double> elapsed);

// "1200 of 5000 publications (850/s)"; without a known total "1200 publications (850/s)".
std::string listStatus(std::int64_t records, std::optional<std::int64_t> total,
                       std::string_view plural, std::chrono::duration<double> elapsed);

}  // namespace shelvora::cmd
