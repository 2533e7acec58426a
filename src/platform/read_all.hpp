#pragma once

#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/result.hpp"

namespace shelvora::platform {

// Reads the open descriptor `fd` to its end. A wait for more data (a pipe whose writer is
// still busy, a terminal) ends as soon as `ctx` is cancelled, with "read <name>: " and the
// context's error. Read errors are OSErrors "read <name>: <reason>". The descriptor stays
// open.
core::Result<std::string> ReadAll(int fd, std::string_view name, const core::Context& ctx);

// Reads one line from `fd`, up to and including its line break (without one at the end of the
// input), waiting and failing as ReadAll does.
core::Result<std::string> ReadLine(int fd, std::string_view name, const core::Context& ctx);

// Reads the file at `path` to its end the same way. Errors are OSErrors: "open <path>: ...",
// and "read <path>: is a directory" for a directory.
core::Result<std::string> ReadFileAll(const std::string& path, const core::Context& ctx);

}  // namespace shelvora::platform
