#pragma once

#include <httplib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace shelvora::tenantsim::testing {

// An httplib server on 127.0.0.1 with an OS-chosen port, serving on its own thread for the
// lifetime of the object. Register routes on `server` before calling start().
class TestServer {
  public:
    explicit TestServer(
        std::unique_ptr<httplib::Server> owned = std::make_unique<httplib::Server>())
        : owned_(std::move(owned)), server(*owned_) {}

  private:
    std::unique_ptr<httplib::Server> owned_;

  public:
    httplib::Server& server;

    void start() {
        server.set_tcp_nodelay(true);
        port_ = server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("bind 127.0.0.1 failed");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::yield();
    }

    ~TestServer() {
        server.stop();
        if (thread_.joinable())
            thread_.join();
    }

    int port() const { return port_; }
    std::string origin(const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }

  private:
    int port_ = 0;
    std::thread thread_;
};

}  // namespace shelvora::tenantsim::testing
