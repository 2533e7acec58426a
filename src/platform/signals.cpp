#include "platform/signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace shelvora::platform {

namespace {

// The handler may only do async-signal-safe work, so it writes the signal number into a pipe
// that the watcher thread reads.
std::atomic<int> g_writeFd{-1};

extern "C" void forwardSignal(int sig) {
    int fd = g_writeFd.load();
    if (fd < 0)
        return;
    auto byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] auto n = ::write(fd, &byte, 1);
}

}  // namespace

struct SignalCapture::Impl {
    int pipeFds[2] = {-1, -1};
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    std::thread watcher;
    bool stopped = false;
};

SignalCapture::SignalCapture(std::function<void()> onSignal) : impl_(std::make_unique<Impl>()) {
    if (::pipe2(impl_->pipeFds, O_CLOEXEC) != 0) {
        impl_->stopped = true;  // without a pipe the default dispositions stay in force
        return;
    }
    g_writeFd.store(impl_->pipeFds[1]);
    struct sigaction sa {};
    sa.sa_handler = forwardSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &impl_->oldInt);
    ::sigaction(SIGTERM, &sa, &impl_->oldTerm);
    int readFd = impl_->pipeFds[0];
    impl_->watcher = std::thread([readFd, onSignal = std::move(onSignal)] {
        unsigned char byte = 0;
        while (true) {
            auto n = ::read(readFd, &byte, 1);
            if (n == 1 && byte != 0) {
                onSignal();
            } else if (n == 1 || n == 0 || errno != EINTR) {
                return;  // a zero byte or a closed pipe means stop
            }
        }
    });
}

void SignalCapture::stop() {
    if (impl_->stopped)
        return;
    impl_->stopped = true;
    ::sigaction(SIGINT, &impl_->oldInt, nullptr);
    ::sigaction(SIGTERM, &impl_->oldTerm, nullptr);
    g_writeFd.store(-1);
    unsigned char zero = 0;
    [[maybe_unused]] auto n = ::write(impl_->pipeFds[1], &zero, 1);
    impl_->watcher.join();
    ::close(impl_->pipeFds[0]);
    ::close(impl_->pipeFds[1]);
}

SignalCapture::~SignalCapture() {
    stop();
}

}  // namespace shelvora::platform
