#pragma once

#include <string>

#include "core/error.hpp"

namespace shelvora::output {

// An error that ends the run with the usage exit code. One place builds it so that the
// output module does not decide how usage errors are represented.
core::Error usageError(std::string text);

}  // namespace shelvora::output
