/*
 * Runs a real server inside the test process and drives it over loopback with two kinds of peer. A
 * ServerUnderTest starts first and publishes its port, then peers connect to it. RawPeer builds
 * and reads protocol frames itself, so a test can look at numbering, acks and gaps, and it reads
 * the socket only while one of its waiting methods runs. ClientPeer runs the real client code,
 * which moves on as Update is pumped, and keeps both the messages received and the callbacks they
 * caused. In both, what arrived stays in lists that later checks and failure texts read.
 */
#include "harness.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "postgres_fixture.hpp"
#include "protocol/headless.hpp"
#include "server/jwt.hpp"

namespace pig::server::test {

// Parameters are printed from index 1, the same base the tests use when they read them, so
// params[0] is never shown. A 1,13 message with two parameters prints as "1,13" and one bracket;
// one with no parameters prints just the pair.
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
    // Port 0 lets the system pick a free port, so test processes can run side by side. The number
    // chosen is read back in ServerUnderTest.
    c.port = 0;
    c.threads = 2;
    // Long enough that no test under load loses a session or a turn it did not mean to.
    c.grace = 30000ms;
    c.turn_timeout = 30000ms;
    c.counts_interval = 100ms;
    c.pin_iterations = 50;
    c.limits.read_timeout = 300ms;
    c.limits.unsigned_grace = 30000ms;
    c.limits.idle_timeout = 30000ms;
    // Every test peer comes from 127.0.0.1, many at a time.
    c.limits.sessions_per_address = 100000;
    c.limits.max_address_share = 1;
    c.limits.session_grants_per_second = 1e6;
    c.limits.session_grant_burst = 1e6;
    // token_for signs with this same literal, so the two have to change together or every token
    // sign-in is refused.
    c.jwt.hs256_key = "test-key";
    // PIG_TEST_STORE=postgres: the store in a fresh database of this process's own PostgreSQL
    // (a test that sets a file of its own still uses SQLite).
    if (const char* store = std::getenv("PIG_TEST_STORE");
        store && std::string(store) == "postgres") {
        c.db_path = PostgresServer::shared().fresh_database();
    }
    return c;
}

ServerUnderTest::ServerUnderTest(ServerConfig cfg) : config(std::move(cfg)) {
    // Built from the member, since cfg has already been moved from.
    server_ = std::make_unique<Server>(config);
    server_->start();
    config.port = server_->port();  // a restart comes back on the same port
}

ServerUnderTest::~ServerUnderTest() {
    server_->stop();
}

// Stopping comes first because the new Server is constructed while the old object still exists,
// and both use the same port. The config is reused whole, db_path included, so the new server
// opens the store the old one wrote.
void ServerUnderTest::restart() {
    server_->stop();
    server_ = std::make_unique<Server>(config);
    server_->start();
}

// Only makes up a name; no file is created here. The process id keeps parallel test processes
// apart and the counter keeps files within one process apart: process 4321 gets
// pig_server_test_4321_0.db, then pig_server_test_4321_1.db.
TempFile::TempFile() {
    static std::atomic<int> n{0};
    path = (std::filesystem::temp_directory_path() /
            ("pig_server_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + ".db"))
               .string();
}

TempFile::~TempFile() {
    // SQLite in WAL mode keeps two side files next to the database. Removing a file that does not
    // exist is no error, so this also works when the database was never opened.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

// ---- RawPeer

RawPeer::RawPeer(std::uint16_t port, const std::string& source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (!source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // inet_pton returns 1 only for a well-formed address. The socket is closed by hand on
        // failure because a constructor that throws never gets its destructor run.
        if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot bind to " + source);
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        throw std::runtime_error("connect failed");
    }
    // Without this the kernel may hold back a small frame until earlier data is acknowledged,
    // which would upset tests that measure time.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawPeer::~RawPeer() {
    close();
}

// Can be called more than once: the -1 keeps the destructor from closing a descriptor number that
// may by then belong to something else, and makes fill return at once.
void RawPeer::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// One send may take only part of the bytes, so the loop goes on from where it stopped: if 4 of 10
// are taken, the next call offers the 6 from offset 4. MSG_NOSIGNAL turns a write to a closed
// connection into an error return; otherwise SIGPIPE would end the whole test process.
void RawPeer::send_raw(net::ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;  // the server may have closed: the test checks that itself
        done += static_cast<std::size_t>(n);
    }
}

// Uses next_out for this message and then steps it with the client's own counter type, so that
// wrapping follows the client's rule and not plain integer overflow.
void RawPeer::send(std::uint8_t group, std::uint8_t code, std::vector<net::Bytes> params) {
    send_numbered(next_out, group, code, std::move(params));
    bool wrapped = false;
    TieniConnessione::NumeroMessaggio n;
    n.numero = next_out;
    n.Incrementa(wrapped);
    next_out = n.numero;
}

// Leaves next_out alone, so a test can repeat a number or skip one on purpose without disturbing
// later calls to send.
void RawPeer::send_numbered(std::uint32_t number, std::uint8_t group, std::uint8_t code,
                            std::vector<net::Bytes> params) {
    const net::Byte cmd[2] = {group, code};
    send_frame(net::Frame(net::encode_data_message(number, cmd, params)));
}

// Does at most one read. True means bytes arrived, not that a whole frame is ready. False means
// either time ran out or the connection ended, and eof_ tells which. A negative timeout would make
// poll wait without limit, so the callers check theirs first.
bool RawPeer::fill(Ms timeout) {
    if (fd_ < 0 || eof_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    std::uint8_t buf[65536];
    const auto n = ::recv(fd_, buf, sizeof buf, 0);
    // Zero is an orderly close by the server and a negative value an error such as a reset; both
    // count as the end.
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    reader_.feed(net::ByteView(buf, static_cast<std::size_t>(n)));
    return true;
}

// Frames already buffered are served before the socket is touched: if one read brought three
// frames, the next two calls need no read. The bytes stay in current_ only until the next payload,
// so anything pointing into them lasts no longer than that.
std::optional<net::Payload> RawPeer::next_payload(Ms timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto p = reader_.next()) {
            current_.assign(p->begin(), p->end());
            if (current_.empty()) continue;
            return net::parse_server_payload(current_);
        }
        // Worked out again on each round, so frames that trickle in cannot stretch the wait. With
        // a timeout of zero only what is already buffered can be returned.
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

// Returns the next data message in sequence; other kinds are noted in the peer's fields on the way
// and do not end the wait. With next_in at 3, a 5 sets sequence_broken and is dropped, a 2 adds to
// duplicates and is dropped, and a 3 is returned and moves next_in to 4.
std::optional<Msg> RawPeer::next_message(Ms timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
        // Clamped to zero, not given up, so that frames already buffered are still handed out once
        // the deadline has passed.
        auto p = next_payload(left > 0ms ? left : 0ms);
        if (!p) return std::nullopt;
        if (p->kind != net::kind::data) {
            other_kinds.push_back(p->kind);
            if (p->kind == net::kind::ack) acks.push_back(p->ack);
            if (p->kind == net::kind::session_granted) id = p->connection_id;
            // After a reset the server's numbering is expected from 0 again; with the old value
            // the new messages would all be counted as duplicates.
            if (p->kind == net::kind::session_reset) next_in = 0;
            continue;
        }
        const auto number = p->message.number;
        if (number != next_in) {
            if (number > next_in) {
                sequence_broken = true;  // a gap: something was lost
            } else {
                ++duplicates;  // a resent one we already have
            }
            continue;
        }
        // Acknowledges numbers 0, 5, 10 and so on, and only when they arrive in order, since gaps
        // and duplicates have already been skipped above.
        if (number % 5 == 0) send_frame(net::frame_client_ack(number));
        ++next_in;
        Msg m;
        // A command of any other length still yields a message, with group and code left at their
        // defaults.
        if (p->message.command.size() == 2) {
            m.group = p->message.command[0];
            m.code = p->message.command[1];
        }
        m.params = std::move(p->message.params);
        // seen and seen_at grow together, so the same index gives a message and its arrival time.
        seen.push_back(m);
        seen_at.push_back(std::chrono::steady_clock::now());
        return m;
    }
}

// Messages that do not match are consumed and remain only in seen, so expectations must follow the
// order of arrival: waiting for B and then for A fails if A came first. A miss does two things:
// ADD_FAILURE records the transcript but lets the test run on, and the exception then stops it.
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

// Takes the full time when it succeeds, unless the connection ends first, which also counts as
// quiet. Other messages that come in meanwhile are consumed and cannot be expected afterwards.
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

// Data that arrives before the end is fed to the reader, not thrown away, so it can still be read
// after this returns true.
bool RawPeer::closed(Ms timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!eof_) {
        const auto left =
            std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        // A failed fill without eof_ means time ran out; with eof_ set the loop ends and the
        // result is true.
        if (!fill(left) && !eof_) return false;
    }
    return true;
}

// The grant has to be the very first payload, so this belongs at the start of a connection. Both
// counters return to 0 because a new session numbers its messages from there.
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

// True only when the server grants the very session asked for. If "A" is asked for and "B"
// granted, id becomes "B" and the result is false. The counters are not touched, so a test that
// carries a session over to another peer object has to carry next_in and next_out too.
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

// Needs an open session. A missing answer already throws inside expect; the check below covers an
// answer that says no, so that no test goes on without being signed in.
void RawPeer::sign_in_guest(const std::string& name) {
    send(1, 33, {net::param_text("ITALIANO")});
    send(1, 31, {net::param_u64(15)});
    send(1, 38, {net::param_text(name)});
    const auto r = expect(1, 13);
    if (!net::read_bool(r.params, 1)) throw std::runtime_error("guest sign-in refused");
}

// A 1,3 message carrying 0 is passed over; the wait ends at the first one that carries at least 1.
void RawPeer::wait_in_scatto() {
    send(1, 29);
    expect_if([](const Msg& m) { return m.is(1, 3) && net::read_i32(m.params, 1) >= 1; },
              "someone waiting in the room");
}

// ---- ClientPeer

namespace {

// Intervals are in seconds and timeouts in milliseconds: 0.05f is 50 ms, and 1000ms a full second.
pig::net::ConnectionSettings fast_settings() {
    pig::net::ConnectionSettings s;
    s.check_interval_s = 0.05f;
    s.first_interval_step_s = 0.05f;
    s.first_interval_max_s = 0.05f;
    s.connect_timeout = 1000ms;
    s.frame_timeout = 1000ms;
    return s;
}

// Writes a callback as one line that tests compare literally: booleans become 1 or 0, enums and
// bytes become numbers, strings go in without quotes. ListaAmico with 7, Bob, true, 2 and false
// gives "ListaAmico(7,Bob,1,2,0)". Changing this format breaks each comparison that spells out
// such a line.
template <class... A>
std::string call(const char* name, const A&... args) {
    std::string s = name;
    s += "(";
    bool first = true;
    // With no arguments the fold below expands to nothing and the lambda goes unused, hence the
    // attribute.
    [[maybe_unused]] const auto add = [&](const auto& v) {
        if (!first) s += ",";
        first = false;
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
            s += v;
        } else if constexpr (std::is_enum_v<T>) {
            s += std::to_string(static_cast<int>(v));
        } else if constexpr (std::is_same_v<T, bool>) {
            s += v ? "1" : "0";
        } else {
            s += std::to_string(v);
        }
    };
    (add(args), ...);
    return s + ")";
}

}  // namespace

// One object stands behind all five client interfaces, so calls made through different ones land
// in a single list, in the order they happened. Most methods just log; the few that also store
// something or answer the client are the ones to watch when changing this.
struct ClientPeer::Recorder final : pig::protocol::IParametriComunicazione,
                                    pig::protocol::IGiocatoreMain,
                                    pig::protocol::IDatiOnline,
                                    pig::protocol::IOpzioni,
                                    pig::protocol::INavigazione {
    explicit Recorder(ClientPeer& p) : peer(p) {}
    ClientPeer& peer;
    std::atomic<bool> sign{false};
    void log(std::string c) { peer.calls.push_back(std::move(c)); }

    // Session controller.
    bool multiplayer() const override { return true; }
    bool sceltaBase() const override { return false; }
    void connessione_in_corso() override { sign = true; }
    void connessione_effettuata() override { sign = false; }
    void set_cartello_connessione_in_corso_attivo(bool a) override { sign = a; }
    void numeroConnessioniAttive(std::int32_t v) override {
        log(call("numeroConnessioniAttive", v));
    }
    void numeroGiocatoriScatto(std::int32_t v) override { log(call("numeroGiocatoriScatto", v)); }
    void GiocareConOk(std::uint64_t id, bool ok) override { log(call("GiocareConOk", id, ok)); }
    void InvitoNonValido(std::uint64_t id, const std::string& d) override {
        log(call("InvitoNonValido", id, d));
    }
    void InvitoValido(std::uint64_t id, const std::string& d) override {
        log(call("InvitoValido", id, d));
    }
    void LiberoAmico(std::uint64_t id) override { log(call("LiberoAmico", id)); }
    void ListaAmico(std::uint64_t id, const std::string& nome, bool online, std::uint8_t stato,
                    bool libero) override {
        log(call("ListaAmico", id, nome, online, stato, libero));
    }
    void LoginAmico(std::uint64_t id) override { log(call("LoginAmico", id)); }
    void LogoutAmico(std::uint64_t id) override { log(call("LogoutAmico", id)); }
    void login_ok(bool v) override { log(call("login_ok", v)); }
    // Only the id goes into the logged line; the pin and the link code are kept in the peer's
    // fields for tests that need them.
    void PutIdPinAuthAuthLink(std::uint64_t id, std::int32_t pin, std::int32_t auth,
                              std::uint64_t link) override {
        peer.account_id = id;
        peer.pin = pin;
        peer.link_code = link;
        (void)auth;
        log(call("PutIdPinAuthAuthLink", id));
    }
    void PutNome(const std::string& n) override { log(call("PutNome", n)); }
    void OccupatoAmico(std::uint64_t id) override { log(call("OccupatoAmico", id)); }
    void sign_up_required() override { log(call("sign_up_required")); }
    void VuoiGiocareCon(std::uint64_t id, const std::string& d, const std::string& c) override {
        log(call("VuoiGiocareCon", id, d, c));
    }
    void NomeGiaScelto() override { log(call("NomeGiaScelto")); }
    void inizia_partita_richiesta() override { log(call("inizia_partita_richiesta")); }
    void end_partita() override { log(call("end_partita")); }
    void giocatore_abbandona(const std::string& a) override { log(call("giocatore_abbandona", a)); }
    void codice_invito_ok(const std::string& v) override { log(call("codice_invito_ok", v)); }
    void msg(const std::string& t) override { log(call("msg", t)); }
    void apri_scelta_partita() override { log(call("apri_scelta_partita")); }
    void login_guest() override { log(call("login_guest")); }
    // Sends the match screen's callbacks to this same recorder.
    pig::protocol::IGiocatoreMain* giocatore() override { return this; }

    // Match screen.
    void valore_dado(std::uint8_t v, std::uint8_t t) override { log(call("valore_dado", v, t)); }
    void valore_mano(std::uint8_t v, std::uint8_t t) override { log(call("valore_mano", v, t)); }
    void valore_totale(std::uint8_t v, std::uint8_t t) override {
        log(call("valore_totale", v, t));
    }
    void valore_azione(Pig::Azione a, std::uint8_t t) override { log(call("valore_azione", a, t)); }
    // The list of rolled values is left out of the line, so a test can match this call without
    // knowing them.
    void valore_rotolo_dado(const std::vector<std::uint8_t>&, std::uint8_t t) override {
        log(call("valore_rotolo_dado", t));
    }
    void risultato(Stato_Vittoria v, const Pig::Classifica&) override { log(call("risultato", v)); }
    void rimosso(Pig::motivo_rimozione m, const std::string& n, std::uint8_t t) override {
        log(call("rimosso", m, n, t));
    }
    void turno(std::uint8_t t, bool start) override { log(call("turno", t, start)); }
    // The command pointer is only borrowed: the recorder keeps it and never deletes it.
    void inizia_partita(Pig::IGiocatorePigCmd* cmd, Pig::PartitaPig*) override {
        handle = cmd;
        log(call("inizia_partita"));
    }
    void fine_partita() override { log(call("fine_partita")); }
    void lista_giocatori(const Pig::Classifica&, std::uint8_t t) override {
        log(call("lista_giocatori", t));
    }
    void supero() override { log(call("supero")); }
    void setta_nome_utente(const std::string& n) override { log(call("setta_nome_utente", n)); }
    void valore_rotolo_dado1(std::uint8_t v, std::uint8_t t) override {
        log(call("valore_rotolo_dado1", v, t));
    }
    void punti_giocatore_finale(const std::string& n, std::uint8_t t, std::uint8_t p, bool a,
                                std::uint8_t pos) override {
        log(call("punti_giocatore_finale", n, t, p, a, pos));
    }
    void giocatore_f(const std::string& n, std::uint8_t t) override {
        log(call("giocatore_f", n, t));
    }
    void tuo_turno_di_gioco(std::uint8_t t) override { log(call("tuo_turno_di_gioco", t)); }
    void risultato1(Stato_Vittoria v) override { log(call("risultato1", v)); }

    // Identity store, options, navigation.
    void set_nome_utente(const std::string& n) override { log(call("set_nome_utente", n)); }
    void salva() override {}
    // Counted in sign_ins instead of logged. A test that sets on_new_session replaces the guest
    // sign-in entirely, and then has to sign in by itself if it wants to.
    void riconnettiti() override {
        ++peer.sign_ins;
        if (peer.on_new_session) return peer.on_new_session(peer);
        peer.StartGuest(peer.guest_name);
    }
    void logout() override { log(call("logout")); }
    std::string lingua() const override { return "ENGLISH"; }
    void vaiAPrima() override { log(call("vaiAPrima")); }
    void multi() override { log(call("multi")); }

    // Null until the first inizia_partita, and not cleared by fine_partita, so a set pointer does
    // not prove that a match is running.
    Pig::IGiocatorePigCmd* handle = nullptr;
};

ClientPeer::ClientPeer(std::uint16_t port, std::string name)
    : Comunicazione("127.0.0.1", port, fast_settings()),
      guest_name(std::move(name)),
      recorder_(std::make_unique<Recorder>(*this)) {
    reset_class_state();
    // The same pointer is passed five times because each place takes a different interface of the
    // one object.
    Recorder* r = recorder_.get();
    pig::protocol::attach(*this, {r, r, r, r, r});
}

// The client is stopped and detached in the body because recorder_ is destroyed right after it,
// and the attached pointers lead to that object.
ClientPeer::~ClientPeer() {
    ferma();
    pig::protocol::detach(*this);
    reset_class_state();
}

// Stores the message before the client handles it, so a callback fired by that handling already
// finds it through count and last.
void ClientPeer::analizza(const net::Bytes& cmd, const net::Parametri& data) {
    Msg m;
    if (cmd.size() == 2) {
        m.group = cmd[0];
        m.code = cmd[1];
    }
    m.params = data;
    received.push_back(std::move(m));
    Comunicazione::analizza(cmd, data);
}

// The flag marks that an update is running, so that a send made from inside a callback does not
// start a second one within it.
void ClientPeer::Update() {
    in_update_ = true;
    Comunicazione::Update();
    in_update_ = false;
}

void ClientPeer::flush() {
    if (!in_update_) Update();
}

// Outside an update this runs a full Update, which can also take in messages and fire callbacks
// before send returns.
void ClientPeer::send(std::uint8_t group, std::uint8_t code, std::vector<net::Bytes> params) {
    const net::Byte cmd[2] = {group, code};
    Invia(cmd, params);
    flush();
}

// The condition is checked after each update and once more after the deadline. With a timeout of
// zero no update runs and only the present state is judged. The short sleep leaves processor time
// to the server's threads.
bool ClientPeer::pump_until(const std::function<bool()>& pred, Ms timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        Update();
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

// Waits for one more than there were at the time of the call: with two 1,13 messages already
// received, only a third one ends it. A reply that came in during an earlier update, even the one
// inside send, does not count.
bool ClientPeer::pump_until_message(int group, int code, Ms timeout) {
    const auto before = count(group, code);
    return pump_until([&] { return count(group, code) > before; }, timeout);
}

// The text must be the whole logged line with its arguments, such as "login_ok(1)", and here too
// only a new call counts.
bool ClientPeer::pump_until_call(const std::string& c, Ms timeout) {
    const auto before = count_calls(c);
    return pump_until([&] { return count_calls(c) > before; }, timeout);
}

std::size_t ClientPeer::count(int group, int code) const {
    std::size_t n = 0;
    for (const auto& m : received) n += m.is(group, code) ? 1 : 0;
    return n;
}

// Searches from the newest back and returns null if there is none. The pointer leads into
// received, so copy what is needed before the next Update adds to that list.
const Msg* ClientPeer::last(int group, int code) const {
    for (auto it = received.rbegin(); it != received.rend(); ++it) {
        if (it->is(group, code)) return &*it;
    }
    return nullptr;
}

std::size_t ClientPeer::count_calls(const std::string& c) const {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), c));
}

// Matches only at the start of the line. The prefix "risultato" also picks up risultato1, so add
// the opening bracket to get one callback alone.
std::vector<std::string> ClientPeer::calls_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
}

// The token is valid for one hour from now.
std::string token_for(const std::string& subject) {
    return sign_jwt_hs256(nlohmann::json{{"sub", subject}, {"exp", unix_now() + 3600}}.dump(),
                          "test-key");
}

// Takes a raw peer with an open session through creating an account. The name is sent only after
// 1,21 has come. The answers are awaited as 1,19, then 1,16, then 1,13, so a server that sent them
// in another order would fail here. A wrong value only records a failure, while a missing message
// throws.
AccountInfo sign_up(RawPeer& p, const std::string& subject, const std::string& name) {
    p.send(1, 33, {net::param_text("ITALIANO")});
    p.send(1, 31, {net::param_u64(15)});
    p.send(1, 36, {net::param_text(token_for(subject))});
    const auto acc = p.expect(1, 18);
    p.expect(1, 21);
    p.send(1, 39, {net::param_text(name)});
    EXPECT_EQ(p.expect(1, 19).text(1), name);
    EXPECT_EQ(p.expect(1, 16).text(1), name);
    EXPECT_EQ(p.expect(1, 13).byte(1), 1);
    // All taken from the 1,18 message received before the name was sent; its parameter 3 is not
    // passed on.
    return {acc.u64(1), acc.i32(2), acc.u64(4)};
}

}  // namespace pig::server::test
