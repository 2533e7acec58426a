#pragma once

#include <string_view>

#include "core/error.hpp"

namespace shelvora::auth {

// No credential is stored for the context (found again anywhere in a wrap chain with core::Is).
const core::Error& ErrNotLoggedIn();
// The token source has no way to renew its credential.
const core::Error& ErrCannotRefresh();

// "not logged in for context %q; run `<loginCommand>`", wrapping ErrNotLoggedIn.
core::Error NotLoggedInFor(std::string_view ctxName, std::string_view loginCommand);

}  // namespace shelvora::auth
