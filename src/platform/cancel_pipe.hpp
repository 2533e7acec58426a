#pragma once

#include <memory>
#include <string_view>

#include "core/context.hpp"
#include "core/result.hpp"

namespace shelvora::platform {

// Lets a wait on a descriptor (a terminal, a pipe) end when a context is cancelled: the
// cancellation writes to a pipe that every wait polls beside the descriptor.
class CancelPipe {
  public:
    explicit CancelPipe(const core::Context& ctx);
    CancelPipe(const CancelPipe&) = delete;
    CancelPipe& operator=(const CancelPipe&) = delete;

    // Whether the pipe could be made; without it no wait can be woken.
    bool ok() const;
    // Waits until `fd` has input, its end or an error (true), or until the context may have
    // ended (false). A context deadline bounds the wait; a failed poll is "<op>: <reason>".
    core::Result<bool> waitReadable(int fd, std::string_view op) const;

  private:
    struct pipeEnds;
    core::Context ctx_;
    // Shared with the cancellation callback, which may still run on the cancelling thread when
    // the wait is over, so the descriptors outlive it.
    std::shared_ptr<pipeEnds> ends_;
    core::CancelRegistration registration_;
};

}  // namespace shelvora::platform
