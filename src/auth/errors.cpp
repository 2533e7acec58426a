/*
 * Keeps each sentinel error in a function-local static, so every call returns the same object, and
 * wraps one of them in a message for the user.
 */
#include "auth/errors.hpp"

#include "core/text.hpp"

namespace shelvora::auth {

const core::Error& ErrNotLoggedIn() {
    static const core::Error err("auth: not logged in");
    return err;
}

const core::Error& ErrCannotRefresh() {
    static const core::Error err("auth: token source cannot refresh");
    return err;
}

core::Error NotLoggedInFor(std::string_view ctxName, std::string_view loginCommand) {
    // The sentinel's own text closes the message, after the login command.
    return core::Error::wrapping("not logged in for context " + core::Quote(ctxName) + "; run `" +
                                     std::string(loginCommand) + "`: " + ErrNotLoggedIn().text(),
                                 ErrNotLoggedIn());
}

}  // namespace shelvora::auth
