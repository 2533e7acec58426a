#pragma once

#include <string>
#include <typeinfo>

namespace shelvora::platform {

// The calling thread's stack, innermost frame first, one "#N module function+offset" line per
// frame, with C++ names demangled. Modules are named without their folder, so no path of the
// user's machine appears. Functions the executable does not export show as "?".
// `skip` leaves out that many innermost frames besides this function's own.
std::string StackTrace(int skip = 0);

// The readable name of a type ("shelvora::apierr::APIError").
std::string TypeName(const std::type_info& type);

}  // namespace shelvora::platform
