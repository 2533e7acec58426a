#pragma once

#include <httplib.h>

namespace shelvora::tenantsim {

// Cuts the connection `req` arrived on so that no answer reaches the client: the socket is
// shut down at once and set to send a TCP reset when the server closes it. False when the
// socket could not be found.
bool AbortConnection(const httplib::Request& req);

}  // namespace shelvora::tenantsim
