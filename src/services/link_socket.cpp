/*
 * Passes one address at a time between processes of the same user over a Unix stream socket. The
 * sender writes the address and a line feed, and counts it as delivered only when "ok\n" comes
 * back. The server claims the path in its constructor, then serves peers one after another on its
 * own thread, giving each accepted address to the callback. Its destructor wakes that thread
 * through a pipe polled together with the listening socket.
 */
#include "services/link_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "log/log.hpp"
#include "services/deep_link.hpp"

namespace pig::services {

namespace fs = std::filesystem;
using pig::log::log_error;
using pig::log::log_info;

namespace {

constexpr const char* kSocketName = "pig-link.sock";

// Reads errno, so it must be called before any clean-up that could change it.
std::runtime_error errore(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_un indirizzo(const fs::path& p) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string s = p.string();
    // The terminating zero must fit too: with Linux's 108-byte field, 107 characters pass and 108
    // are refused.
    if (s.size() >= sizeof a.sun_path) throw std::runtime_error("socket path too long: " + s);
    std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
    return a;
}

// A folder that is ours and no one else's: owned by us, a real folder, mode 0700.
bool cartella_privata(const fs::path& dir) {
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test. The
    // mask covers group and others: 0750 & 077 leaves 050 and is refused.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// Limits each single receive or send, not the exchange as a whole.
void timeout(int fd, int secondi) {
    timeval tv{secondi, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

fs::path link_socket_path() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR");
        run && *run && fs::path(run).is_absolute())
        if (cartella_privata(run)) return fs::path(run) / kSocketName;
    const fs::path dir = fs::path("/tmp") / ("pig-" + std::to_string(::getuid()));
    // An existing folder is accepted here because an earlier run may have made it; the check below
    // decides whether it can be used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw errore("cannot make " + dir.string());
    if (!cartella_privata(dir))
        throw std::runtime_error(dir.string() + " is not a private folder of this user");
    return dir / kSocketName;
}

bool invia_link_al_gioco(const fs::path& socket, const std::string& url) {
    // The line feed ends the message, so an address containing one could not be told from two.
    if (url.size() > kMassimaLunghezzaLink || url.find('\n') != std::string::npos) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = false;
    try {
        const sockaddr_un a = indirizzo(socket);
        timeout(fd, 5);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            const std::string msg = url + "\n";
            if (::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(msg.size())) {
                ::shutdown(fd, SHUT_WR);
                char reply[3] = {};
                std::size_t got = 0;
                // A stream may deliver the reply in pieces, such as "o" and then "k\n"; the loop
                // gathers three bytes or stops at close, error or time-out.
                while (got < sizeof reply) {
                    const ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
                    if (n <= 0) break;
                    got += static_cast<std::size_t>(n);
                }
                ok = got == 3 && std::memcmp(reply, "ok\n", 3) == 0;
            }
        }
    } catch (const std::exception&) {
        ok = false;
    }
    ::close(fd);
    return ok;
}

LinkSocketServer::LinkSocketServer(fs::path socket, Consegna consegna)
    : path_(std::move(socket)), consegna_(std::move(consegna)) {
    const sockaddr_un a = indirizzo(path_);
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        // Checked before the unlink below, so an ordinary file or another user's socket at this
        // path is never deleted.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
            throw std::runtime_error(path_.string() + " is not a socket of this user");
        // A socket nobody answers on is what a game that ended abruptly left behind.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Connecting succeeds only while a process listens. The probe sends nothing, so the other
        // server reads an empty message and ignores it.
        const bool vivo =
            probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        if (probe >= 0) ::close(probe);
        if (vivo) throw std::runtime_error("another game listens on " + path_.string());
        ::unlink(path_.c_str());
    }
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw errore("link socket");
    // bind creates the socket file under the umask, so others have no access even before chmod.
    // The umask belongs to the whole process and is restored at once.
    const mode_t old = ::umask(077);
    const int rc = ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    ::umask(old);
    if (rc != 0 || ::chmod(path_.c_str(), 0600) != 0 || ::listen(listen_fd_, 8) != 0) {
        const auto e = errore("cannot listen on " + path_.string());
        ::close(listen_fd_);
        throw e;
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        // A constructor that throws gets no destructor call, so the descriptor and the socket file
        // are released by hand, after errno has been read.
        const auto e = errore("link socket pipe");
        ::close(listen_fd_);
        ::unlink(path_.c_str());
        throw e;
    }
    thread_ = std::thread([this] { run(); });
}

LinkSocketServer::~LinkSocketServer() {
    const char b = 1;
    // The byte ends the thread's endless poll. The descriptors are closed only after the join,
    // since the thread still uses them until then.
    if (::write(wake_[1], &b, 1) < 0) log_error("link socket: cannot wake its thread");
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::unlink(path_.c_str());
}

void LinkSocketServer::run() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            log_error("link socket: poll failed: {}", std::strerror(errno));
            return;
        }
        // Tested before the listening socket, so stopping wins over a waiting connection.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd);
        ::close(fd);
    }
}

void LinkSocketServer::serve(int fd) {
    ucred peer{};
    socklen_t len = sizeof peer;
    // The kernel records these credentials, so they do not rest on anything the peer sends.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
        log_info("link socket: a peer of another user was refused");
        return;
    }
    // Peers are served in turn, so a silent one would otherwise hold up the rest and the
    // destructor's join.
    timeout(fd, 2);
    std::string msg;
    char buf[512];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        msg.append(buf, static_cast<std::size_t>(n));
        // The extra byte is the line feed, which does not count towards the address.
        if (msg.size() > kMassimaLunghezzaLink + 1) {
            log_info("link socket: a message longer than {} bytes was dropped",
                     kMassimaLunghezzaLink);
            return;
        }
        if (msg.back() == '\n') break;
    }
    // The peer closed, failed or timed out before finishing its line; without a reply, the sender
    // reports failure.
    if (msg.empty() || msg.back() != '\n') return;
    msg.pop_back();
    // "a\nb\n" is dropped whole, as one connection carries one address.
    if (msg.empty() || msg.find('\n') != std::string::npos) return;
    // Runs on the server's thread, and the reply waits until it returns.
    consegna_(std::move(msg));
    ::send(fd, "ok\n", 3, MSG_NOSIGNAL);
}

}  // namespace pig::services
