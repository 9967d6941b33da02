// A nats-server of the test's own: on a free loopback port (or a given one, to come back on
// after a kill), with its own temporary folder for its log, stopped by its pid when it goes.
// Should the test process die first, the server gets SIGKILL with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace pig::server::test {

class NatsServer {
  public:
    explicit NatsServer(std::uint16_t port = 0, bool start_now = true);
    ~NatsServer();
    NatsServer(const NatsServer&) = delete;
    NatsServer& operator=(const NatsServer&) = delete;

    // Starts it and waits until it answers with its INFO line; throws when it does not.
    void start();
    // SIGTERM and wait.
    void stop();
    // SIGKILL and wait: the way a machine or process dies, without a word to the clients.
    void kill();

    std::uint16_t port() const { return port_; }
    std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_); }
    static std::uint16_t free_port();

  private:
    void end(int signal);

    std::filesystem::path dir_;
    std::uint16_t port_;
    int pid_ = -1;
};

}  // namespace pig::server::test
