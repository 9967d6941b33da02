// Handing a link to the game that already runs: a Unix socket of the user's own. `pig URL`
// first tries to deliver the address to a running game through it; the running game listens on
// it and queues what it gets for the deep-link receiver.
//
// The socket lives in $XDG_RUNTIME_DIR (else in a 0700 folder /tmp/pig-<uid> that must be the
// user's own), is owner-only, and takes a message only from a peer of the same uid
// (SO_PEERCRED). A message is one address and a line feed, at most kMassimaLunghezzaLink bytes;
// the listener answers "ok\n" once it has queued it.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace pig::services {

// Fails with std::runtime_error when no private folder can be had.
std::filesystem::path link_socket_path();

// True when a running game took the address.
bool invia_link_al_gioco(const std::filesystem::path& socket, const std::string& url);

class LinkSocketServer {
  public:
    using Consegna = std::function<void(std::string)>;
    // Listens at `socket`, replacing a stale socket file; fails with std::runtime_error when it
    // cannot (another game already listens, the path is not ours).
    LinkSocketServer(std::filesystem::path socket, Consegna consegna);
    ~LinkSocketServer();
    LinkSocketServer(const LinkSocketServer&) = delete;
    LinkSocketServer& operator=(const LinkSocketServer&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    void run();
    void serve(int fd);

    std::filesystem::path path_;
    Consegna consegna_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace pig::services
