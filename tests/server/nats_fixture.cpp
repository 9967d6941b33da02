#include "nats_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "free_port.hpp"
#include "test_wait.hpp"

namespace pig::server::test {

namespace {

// True once something on the port sends a NATS greeting.
bool answers(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        pollfd p{fd, POLLIN, 0};
        char buf[5] = {};
        ok = ::poll(&p, 1, 2000) > 0 && ::recv(fd, buf, 5, MSG_WAITALL) == 5 &&
             std::string(buf, 5) == "INFO ";
    }
    ::close(fd);
    return ok;
}

}  // namespace

std::uint16_t NatsServer::free_port() {
    return pig::test::free_loopback_port();
}

NatsServer::NatsServer(std::uint16_t port, bool start_now) : port_(port ? port : free_port()) {
    const bool own_port = port == 0;
    static std::atomic<int> n{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("pig_nats_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::create_directories(dir_);
    if (!start_now) return;
    // A port found free may be taken by someone else before the server binds it: another one.
    for (int attempt = 1;; ++attempt) {
        try {
            start();
            return;
        } catch (...) {
            if (own_port && attempt < 5) {
                port_ = free_port();
                continue;
            }
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            throw;
        }
    }
}

NatsServer::~NatsServer() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void NatsServer::start() {
    if (pid_ > 0) return;
    const std::string log = (dir_ / "nats.log").string();
    const std::string port = std::to_string(port_);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execl("/usr/sbin/nats-server", "nats-server", "-a", "127.0.0.1", "-p", port.c_str(), "-l",
                log.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool exited = false;
    const bool up = pid_ > 0 && pig::test::eventually([&] {
                        int status = 0;
                        exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
                        return exited || answers(port_);
                    });
    if (exited) pid_ = -1;
    if (!up || exited) {
        end(SIGKILL);
        throw std::runtime_error("nats-server did not start on port " + port);
    }
}

void NatsServer::stop() {
    end(SIGTERM);
}

void NatsServer::kill() {
    end(SIGKILL);
}

void NatsServer::end(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace pig::server::test
