#include "harness.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace pig::server::test {

std::string describe(const Msg& m) {
    std::string s = std::to_string(m.group) + "," + std::to_string(m.code);
    for (std::size_t i = 1; i < m.params.size(); ++i) s += " [" + net::to_hex(m.params[i]) + "]";
    return s;
}

std::string describe(const std::vector<Msg>& ms) {
    std::string s;
    for (const auto& m : ms) s += describe(m) + "\n";
    return s;
}

ServerConfig test_config() {
    ServerConfig c;
    c.port = 0;
    c.threads = 2;
    c.grace = 3000ms;
    c.turn_timeout = 5000ms;
    c.counts_interval = 100ms;
    c.pin_iterations = 50;
    c.limits.read_timeout = 300ms;
    c.jwt.hs256_key = "test-key";
    return c;
}

ServerUnderTest::ServerUnderTest(ServerConfig cfg) : config(std::move(cfg)) {
    server_ = std::make_unique<Server>(config);
    server_->start();
    config.port = server_->port();  // a restart comes back on the same port
}

ServerUnderTest::~ServerUnderTest() {
    server_->stop();
}

void ServerUnderTest::restart() {
    server_->stop();
    server_ = std::make_unique<Server>(config);
    server_->start();
}

TempFile::TempFile() {
    static std::atomic<int> n{0};
    path = (std::filesystem::temp_directory_path() /
            ("pig_server_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + ".db"))
               .string();
}

TempFile::~TempFile() {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

// ---- RawPeer

RawPeer::RawPeer(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        throw std::runtime_error("connect failed");
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawPeer::~RawPeer() {
    close();
}

void RawPeer::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void RawPeer::send_raw(net::ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;  // the server may have closed: the test checks that itself
        done += static_cast<std::size_t>(n);
    }
}

void RawPeer::send(std::uint8_t group, std::uint8_t code, std::vector<net::Bytes> params) {
    send_numbered(next_out, group, code, std::move(params));
    bool wrapped = false;
    TieniConnessione::NumeroMessaggio n;
    n.numero = next_out;
    n.Incrementa(wrapped);
    next_out = n.numero;
}

void RawPeer::send_numbered(std::uint32_t number, std::uint8_t group, std::uint8_t code,
                            std::vector<net::Bytes> params) {
    const net::Byte cmd[2] = {group, code};
    send_frame(net::Frame(net::encode_data_message(number, cmd, params)));
}

bool RawPeer::fill(Ms timeout) {
    if (fd_ < 0 || eof_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    std::uint8_t buf[65536];
    const auto n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    reader_.feed(net::ByteView(buf, static_cast<std::size_t>(n)));
    return true;
}

std::optional<net::Payload> RawPeer::next_payload(Ms timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto p = reader_.next()) {
            current_.assign(p->begin(), p->end());
            if (current_.empty()) continue;
            return net::parse_server_payload(current_);
        }
        const auto left =
            std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || !fill(left)) {
            if (auto p = reader_.next()) {
                current_.assign(p->begin(), p->end());
                return net::parse_server_payload(current_);
            }
            return std::nullopt;
        }
    }
}

std::optional<Msg> RawPeer::next_message(Ms timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
        auto p = next_payload(left > 0ms ? left : 0ms);
        if (!p) return std::nullopt;
        if (p->kind != net::kind::data) {
            other_kinds.push_back(p->kind);
            if (p->kind == net::kind::ack) acks.push_back(p->ack);
            if (p->kind == net::kind::session_granted) id = p->connection_id;
            if (p->kind == net::kind::session_reset) next_in = 0;
            continue;
        }
        const auto number = p->message.number;
        if (number != next_in) {
            if (number > next_in) sequence_broken = true;  // a gap: something was lost
            continue;                                      // a resent one we already have
        }
        if (number % 5 == 0) send_frame(net::frame_client_ack(number));
        ++next_in;
        Msg m;
        if (p->message.command.size() == 2) {
            m.group = p->message.command[0];
            m.code = p->message.command[1];
        }
        m.params = std::move(p->message.params);
        seen.push_back(m);
        seen_at.push_back(std::chrono::steady_clock::now());
        return m;
    }
}

Msg RawPeer::expect_if(const std::function<bool(const Msg&)>& pred, const std::string& what,
                       Ms timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
        auto m = next_message(left > 0ms ? left : 0ms);
        if (!m) {
            ADD_FAILURE() << "no " << what << " arrived; got:\n" << describe(seen);
            throw std::runtime_error("expected message missing: " + what);
        }
        if (pred(*m)) return *m;
    }
}

Msg RawPeer::expect(int group, int code, Ms timeout) {
    return expect_if([&](const Msg& m) { return m.is(group, code); },
                     std::to_string(group) + "," + std::to_string(code), timeout);
}

bool RawPeer::quiet_for(int group, int code, Ms time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return true;
        auto m = next_message(left);
        if (!m) return true;
        if (m->is(group, code)) return false;
    }
}

bool RawPeer::closed(Ms timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!eof_) {
        const auto left =
            std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        if (!fill(left) && !eof_) return false;
    }
    return true;
}

void RawPeer::open_session() {
    send_frame(net::frame_session_request());
    auto p = next_payload();
    if (!p || p->kind != net::kind::session_granted) {
        throw std::runtime_error("no session granted");
    }
    id = p->connection_id;
    next_in = 0;
    next_out = 0;
}

bool RawPeer::resume(const std::string& with) {
    send_frame(net::frame_session_resume(with));
    auto p = next_payload();
    if (!p) return false;
    if (p->kind == net::kind::session_granted) {
        id = p->connection_id;
        return id == with;
    }
    other_kinds.push_back(p->kind);
    return false;
}

void RawPeer::sign_in_guest(const std::string& name) {
    send(1, 33, {net::param_text("ITALIANO")});
    send(1, 31, {net::param_u64(15)});
    send(1, 38, {net::param_text(name)});
    const auto r = expect(1, 13);
    if (!net::read_bool(r.params, 1)) throw std::runtime_error("guest sign-in refused");
}

// ---- ClientPeer

namespace {
pig::net::ConnectionSettings fast_settings() {
    pig::net::ConnectionSettings s;
    s.check_interval_s = 0.05f;
    s.first_interval_step_s = 0.05f;
    s.first_interval_max_s = 0.05f;
    s.connect_timeout = 1000ms;
    s.frame_timeout = 1000ms;
    return s;
}
}  // namespace

ClientPeer::ClientPeer(std::uint16_t port, std::string name)
    : Connessione("127.0.0.1", port, fast_settings()), guest_name(std::move(name)) {
    reset_class_state();
}

ClientPeer::~ClientPeer() {
    ferma();
    reset_class_state();
}

void ClientPeer::DatoRicevuto(const net::Bytes& cmd, const net::Parametri& data) {
    Msg m;
    if (cmd.size() == 2) {
        m.group = cmd[0];
        m.code = cmd[1];
    }
    m.params = data;
    received.push_back(std::move(m));
}

void ClientPeer::riconnettiti_identita() {
    ++sign_ins;
    if (on_new_session) return on_new_session(*this);
    if (guest_name.empty()) return;
    send(1, 33, {net::param_text("ENGLISH")});
    send(1, 31, {net::param_u64(15)});
    send(1, 38, {net::param_text(guest_name)});
}

void ClientPeer::send(std::uint8_t group, std::uint8_t code, std::vector<net::Bytes> params) {
    const net::Byte cmd[2] = {group, code};
    Invia(cmd, params);
    if (!in_update_) Update();  // the write step sends what is queued
}

void ClientPeer::Update() {
    in_update_ = true;
    Connessione::Update();
    in_update_ = false;
}

bool ClientPeer::pump_until(const std::function<bool()>& pred, Ms timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        Update();
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

bool ClientPeer::pump_until_message(int group, int code, Ms timeout) {
    const auto before = count(group, code);
    return pump_until([&] { return count(group, code) > before; }, timeout);
}

std::size_t ClientPeer::count(int group, int code) const {
    std::size_t n = 0;
    for (const auto& m : received) n += m.is(group, code) ? 1 : 0;
    return n;
}

const Msg* ClientPeer::last(int group, int code) const {
    for (auto it = received.rbegin(); it != received.rend(); ++it) {
        if (it->is(group, code)) return &*it;
    }
    return nullptr;
}

}  // namespace pig::server::test
