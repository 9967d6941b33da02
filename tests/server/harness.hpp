// Test peers for the server on loopback:
//  - ServerUnderTest: the whole server in this process, on a free port, short timings; its
//    store is in memory, or in PostgreSQL when PIG_TEST_STORE=postgres (see test_config).
//  - RawPeer: a scripted client at the wire level (blocking socket with time-outs); it numbers
//    its messages, acknowledges every fifth and checks the server's numbering. It can also send
//    anything at all, for the bad-input tests.
//  - ClientPeer: the client's own connection layer (Connessione), driven frame by frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/connection.hpp"
#include "net/frame_reader.hpp"
#include "net/message.hpp"
#include "net/params.hpp"
#include "protocol/comunicazione.hpp"
#include "server/server.hpp"

namespace pig::server::test {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
// How long a peer waits for what it expects: only a failing test waits that long.
inline constexpr Ms kPatience = 30000ms;

struct Msg {
    std::uint8_t group = 0;
    std::uint8_t code = 0;
    net::Parametri params;
    bool is(int g, int c) const { return group == g && code == c; }
    std::string text(std::size_t k) const { return net::read_text(params, k); }
    std::uint64_t u64(std::size_t k) const { return net::read_u64(params, k); }
    std::int32_t i32(std::size_t k) const { return net::read_i32(params, k); }
    std::uint8_t byte(std::size_t k, std::size_t off = 0) const {
        return net::read_byte(params, k, off);
    }
};
std::string describe(const Msg& m);
std::string describe(const std::vector<Msg>& ms);

ServerConfig test_config();

class ServerUnderTest {
  public:
    explicit ServerUnderTest(ServerConfig config = test_config());
    ~ServerUnderTest();
    std::uint16_t port() const { return server_->port(); }
    Server& server() { return *server_; }
    Hub& hub() { return server_->hub(); }
    void restart();  // same database file, new process state

    ServerConfig config;

  private:
    std::unique_ptr<Server> server_;
};

// A temporary database file removed at the end.
struct TempFile {
    TempFile();
    ~TempFile();
    std::string path;
};

class RawPeer {
  public:
    // From a chosen loopback source address ("127.0.0.7") when one is given.
    explicit RawPeer(std::uint16_t port, const std::string& source = {});
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    void send_raw(net::ByteView bytes);
    void send_frame(const net::Frame& f) { send_raw(net::encode_frame(f)); }
    // Numbered by this peer's own counter.
    void send(std::uint8_t group, std::uint8_t code, std::vector<net::Bytes> params = {});
    // With an explicit number, counter untouched (duplicates, gaps).
    void send_numbered(std::uint32_t number, std::uint8_t group, std::uint8_t code,
                       std::vector<net::Bytes> params = {});

    // Session request; waits for the grant and keeps the id.
    void open_session();
    // Resume with an id on this connection; returns true when granted that same id.
    bool resume(const std::string& id);
    // Language, game number 15 and a guest name; waits for the sign-in result.
    void sign_in_guest(const std::string& name);
    // Enters the Scatto room and waits until the room count shows someone waiting (the count
    // answered at sign-in says 0, so it cannot be mistaken for this).
    void wait_in_scatto();

    // The next frame's payload, parsed as the client would; none on time-out or end of stream.
    std::optional<net::Payload> next_payload(Ms timeout = kPatience);
    // Data messages in sequence (checked), acknowledging every fifth; others kept in `frames`.
    std::optional<Msg> next_message(Ms timeout = kPatience);
    // Waits for a message with that command, keeping the ones passed over in `seen`.
    Msg expect(int group, int code, Ms timeout = kPatience);
    // Waits until the predicate has held for one received message.
    Msg expect_if(const std::function<bool(const Msg&)>& pred, const std::string& what,
                  Ms timeout = kPatience);
    // Nothing with that command arrives within the time.
    bool quiet_for(int group, int code, Ms time);
    // The server closed the connection within the time.
    bool closed(Ms timeout = kPatience);
    void close();

    std::string id;
    std::vector<Msg> seen;                                       // every data message, in order
    std::vector<std::chrono::steady_clock::time_point> seen_at;  // when each arrived
    std::vector<std::uint8_t> other_kinds;  // kinds of non-data frames, in order
    std::vector<std::uint32_t> acks;        // server acknowledgements received
    std::uint32_t next_out = 0;
    std::uint32_t next_in = 0;
    bool sequence_broken = false;
    std::size_t duplicates = 0;  // resent messages already taken, skipped by number

  private:
    bool fill(Ms timeout);
    int fd_ = -1;
    FrameReader reader_;
    net::Bytes current_;
    bool eof_ = false;
};

// The client's own connection layer and command catalogue (Comunicazione), with recorders in
// place of the session controller, the match screen, the identity store and the options. Every
// call the protocol makes on them is written to `calls` ("login_ok(1)", "turno(1,0)").
class ClientPeer : public pig::protocol::Comunicazione {
  public:
    ClientPeer(std::uint16_t port, std::string guest_name);
    ~ClientPeer() override;

    void analizza(const net::Bytes& cmd, const net::Parametri& params) override;
    void Update() override;

    // Runs Update until the predicate holds or the time is up (1 ms between frames).
    bool pump_until(const std::function<bool()>& pred, Ms timeout = kPatience);
    bool pump_until_message(int group, int code, Ms timeout = kPatience);
    bool pump_until_call(const std::string& call, Ms timeout = kPatience);
    // One Update, whose write step sends what the requests queued (not from inside an Update).
    void flush();
    // A raw request outside the catalogue.
    void send(std::uint8_t group, std::uint8_t code, std::vector<net::Bytes> params = {});

    std::size_t count(int group, int code) const;
    const Msg* last(int group, int code) const;
    std::size_t count_calls(const std::string& call) const;
    std::vector<std::string> calls_starting(const std::string& prefix) const;

    std::vector<Msg> received;
    std::vector<std::string> calls;
    int sign_ins = 0;
    std::string guest_name;
    // What the identity store sends when a new session is granted (default: StartGuest).
    std::function<void(ClientPeer&)> on_new_session;
    // From PutIdPinAuthAuthLink.
    std::uint64_t account_id = 0;
    std::int32_t pin = 0;
    std::uint64_t link_code = 0;

  private:
    struct Recorder;
    std::unique_ptr<Recorder> recorder_;
    bool in_update_ = false;
};

// An HS256 token of the test key (test_config) for `subject`, valid for an hour.
std::string token_for(const std::string& subject);

struct AccountInfo {
    std::uint64_t id = 0;
    std::int32_t pin = 0;
    std::uint64_t link = 0;
};

// An external sign-in of a new player who then picks a name; checks each answer on the way.
AccountInfo sign_up(RawPeer& p, const std::string& subject, const std::string& name);

}  // namespace pig::server::test
