// A PostgreSQL server of the test's own: initdb into a temporary folder, then `postgres`
// listening only on 127.0.0.1 at a free port, its unix socket in that folder. Under root it
// runs as the `postgres` system user (else `nobody`), since initdb refuses root. The server is
// stopped by its process id and the folder removed when the object goes; should the test
// process die first, a server started from the main thread gets SIGINT (parent-death signal)
// and shuts down by itself.
//
// Tests that only need a database take PostgresServer::shared(), one server per test process,
// and a fresh empty database from it per test.
//
// All inline: the harness that uses it is compiled into other targets too (benchmarks), which
// then need nothing beyond the server library (that brings libpqxx).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <pqxx/pqxx>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "free_port.hpp"

namespace pig::server::test {

class PostgresServer {
  public:
    PostgresServer();  // throws with the server's log when it does not come up
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // The process-wide server, started on first use. Started from another thread than the
    // main one, it outlives a crashed test process (stop() at exit still ends it).
    static PostgresServer& shared();
    // Binaries of the newest installed PostgreSQL (/usr/lib/postgresql/<version>/bin), or empty.
    static std::filesystem::path bin_dir();

    std::uint16_t port() const { return port_; }
    // postgresql://pig@127.0.0.1:PORT/DATABASE
    std::string uri(const std::string& database) const;
    // A new empty database (from template0); its URI.
    std::string fresh_database();

    // Stops the server and starts it again on the same port with the same data.
    void stop();
    void start();

  private:
    std::filesystem::path dir_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    std::atomic<int> databases_{0};
};

namespace postgres_detail {

inline std::uint16_t free_port() {
    return pig::test::free_loopback_port();
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts argv[0] as the given user, output appended to `log`; returns its pid. Everything the
// child needs is made before fork, so the child only calls what is safe there.
inline pid_t spawn(const std::vector<std::string>& args, uid_t uid, gid_t gid,
                   const std::filesystem::path& log, bool die_with_parent) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string log_path = log.string();
    const bool switch_user = ::geteuid() == 0;
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        ::setsid();
        if (switch_user &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            ::_exit(126);
        }
        // After the change of user, which clears it.
        if (die_with_parent) ::prctl(PR_SET_PDEATHSIG, SIGINT);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

inline int wait_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace postgres_detail

inline std::filesystem::path PostgresServer::bin_dir() {
    std::filesystem::path best;
    int best_version = -1;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        const auto name = e.path().filename().string();
        char* end = nullptr;
        const long v = std::strtol(name.c_str(), &end, 10);
        if (end == name.c_str() || *end != '\0') continue;
        if (std::filesystem::exists(e.path() / "bin" / "postgres") && v > best_version) {
            best_version = static_cast<int>(v);
            best = e.path() / "bin";
        }
    }
    return best;
}

inline PostgresServer::PostgresServer() {
    const auto bin = bin_dir();
    if (bin.empty()) throw std::runtime_error("no PostgreSQL under /usr/lib/postgresql");
    // /tmp rather than $TMPDIR: the unix socket's path must stay short, and under root the
    // unprivileged user must be able to reach the folder.
    std::string pattern = "/tmp/pig-postgres-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    dir_ = pattern;
    if (::geteuid() == 0) {
        const passwd* pw = ::getpwnam("postgres");
        if (pw == nullptr) pw = ::getpwnam("nobody");
        if (pw == nullptr) throw std::runtime_error("no unprivileged user to run PostgreSQL as");
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        if (::chown(dir_.c_str(), uid_, gid_) != 0) {
            throw std::runtime_error("cannot hand " + dir_.string() + " to the PostgreSQL user");
        }
    }
    const auto log = dir_ / "initdb.log";
    const int status = postgres_detail::wait_exit(
        postgres_detail::spawn({(bin / "initdb").string(), "-D", (dir_ / "data").string(), "-U",
                                "pig", "--auth=trust", "-E", "UTF8", "--no-locale", "--no-sync"},
                               uid_, gid_, log, false));
    if (status != 0) {
        const auto text = postgres_detail::read_file(log);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        throw std::runtime_error("initdb failed (" + std::to_string(status) + "):\n" + text);
    }
    // Another process may take the free port before postgres binds it: try a few.
    for (int attempt = 1;; ++attempt) {
        port_ = postgres_detail::free_port();
        try {
            start();
            return;
        } catch (...) {
            if (attempt < 3) continue;
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            throw;
        }
    }
}

inline PostgresServer::~PostgresServer() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

inline PostgresServer& PostgresServer::shared() {
    static PostgresServer server;
    return server;
}

inline std::string PostgresServer::uri(const std::string& database) const {
    return "postgresql://pig@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

inline void PostgresServer::start() {
    if (pid_ > 0) return;
    const auto log = dir_ / "postgres.log";
    // Durability is not under test: no fsync keeps a loaded machine quick. The parent-death
    // signal follows the thread that forks, so only a start on the main thread asks for it.
    pid_ = postgres_detail::spawn(
        {(bin_dir() / "postgres").string(), "-D", (dir_ / "data").string(), "-k", dir_.string(),
         "-p", std::to_string(port_), "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c",
         "synchronous_commit=off", "-c", "full_page_writes=off", "-c", "max_connections=60"},
        uid_, gid_, log, ::gettid() == ::getpid());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string last;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("postgres exited at start:\n" +
                                     postgres_detail::read_file(log));
        }
        try {
            pqxx::connection c(uri("postgres"));
            return;
        } catch (const std::exception& e) {
            last = e.what();
        }
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("postgres did not answer within 60 s (" + last + "):\n" +
                                     postgres_detail::read_file(log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline void PostgresServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGINT);  // fast shutdown: open sessions are ended, no checkpoint wait
    postgres_detail::wait_exit(pid_);
    pid_ = -1;
}

inline std::string PostgresServer::fresh_database() {
    const std::string name = "pig_test_" + std::to_string(++databases_);
    pqxx::connection c(uri("postgres"));
    pqxx::nontransaction t(c);
    // Our own generated name: there is no value from outside in this text.
    t.exec("CREATE DATABASE " + name + " TEMPLATE template0");
    return uri(name);
}

}  // namespace pig::server::test
