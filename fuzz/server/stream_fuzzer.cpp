// Fuzz target: what the server reads from one connection (the input's layout is in world.hpp).
// The bytes are cut into reads and fed to the incremental frame reader, whose frames must be
// the ones the blocking block reader finds in the whole stream. Each frame's payload goes through
// the client-payload parser, then to a hub with in-memory storage, on the session the connection
// has just requested, beside a scripted bystander. Whatever the hub writes to either connection
// must be whole frames the client can read: known kinds, data messages numbered from 0 after each
// grant (after a resume, the unacknowledged ones again first, unchanged), every one a command of
// the client's tables with parameters they can read.
//
// Sections: checks; peers; one input's world; the stream; the entry point.
#include <algorithm>
#include <asio/io_context.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"
#include "net/block.hpp"
#include "net/frame.hpp"
#include "net/frame_reader.hpp"
#include "net/message.hpp"
#include "net/numbering.hpp"
#include "net/params.hpp"
#include "protocol/catalogue.hpp"
#include "server/hub.hpp"
#include "server/storage.hpp"
#include "world.hpp"

namespace {

using namespace pig;
using net::Bytes;
using net::ByteView;
namespace R = protocol::richiesta;

// ---- checks

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_server_stream: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void require(bool ok, const char* what) {
    if (!ok) fail(what);
}

// The client-payload parser raises only its own error, and a data message it reads encodes
// back to one it reads the same.
void check_client_payload(ByteView payload) {
    net::Payload p;
    try {
        p = net::parse_client_payload(payload);
    } catch (const net::ConnessioneFallitaEccezzione&) {
        return;
    }
    if (p.kind != net::kind::data) return;
    const std::vector<Bytes> params(p.message.params.begin() + 1, p.message.params.end());
    const Bytes again = net::encode_data_message(p.message.number, p.message.command, params);
    require(net::parse_client_payload(again).message == p.message,
            "a client data message does not survive encoding");
}

void check_stats(server::Hub& hub) {
    const auto st = hub.stats();
    // Two clients: each holds at most one session at a time, a new one ends the old one, and
    // a reconnection resumes the same one.
    require(st.sessions <= 2, "more sessions than connections");
    require(st.attached <= st.sessions, "more attached sessions than sessions");
    require(st.signed_in <= st.sessions, "more signed in than sessions");
    require(st.scatto <= st.signed_in, "more in the Scatto room than signed in");
    require(st.matches <= 1, "more matches than pairs of players");
}

// ---- peers

class FakeLink final : public server::Link {
  public:
    explicit FakeLink(std::string address) : address_(std::move(address)) {}
    void send(Bytes frame) override { out.insert(out.end(), frame.begin(), frame.end()); }
    void close(bool) override { ++closes; }
    const std::string& address() const override { return address_; }

    Bytes out;
    int closes = 0;

  private:
    std::string address_;
};

// PIG_FUZZ_TRACE=1 prints what each peer receives (for reading what an input does).
bool tracing() {
    static const bool on = std::getenv("PIG_FUZZ_TRACE") != nullptr;
    return on;
}

// One client as the hub's writes reach it: a link, and the client's reading of what arrives.
class Peer {
  public:
    Peer(std::string name, std::string address)
        : link(std::make_shared<FakeLink>(std::move(address))), name_(std::move(name)) {}

    // Reads and checks everything written to the link since the last call.
    std::vector<net::DataMessage> take() {
        std::vector<net::DataMessage> messages;
        inbox_.feed(link->out);
        link->out.clear();
        try {
            while (const auto payload = inbox_.next()) {
                net::Payload p;
                try {
                    p = net::parse_server_payload(*payload);
                } catch (const net::ConnessioneFallitaEccezzione& e) {
                    fail(std::string("the client cannot parse a server frame: ") + e.what());
                }
                if (tracing()) trace(p);
                switch (p.kind) {
                    case net::kind::data:
                        if (check_message(p.message)) messages.push_back(std::move(p.message));
                        break;
                    case net::kind::session_granted:
                        require(!p.connection_id.empty(), "a session granted without an id");
                        if (granted && p.connection_id == id) {
                            resent_next_ = unacknowledged_;  // they come again first
                        } else {
                            id = p.connection_id;
                            expected_ = 0;
                            unacknowledged_ = 0;
                            resent_next_ = 0;
                            next_out = 0;
                            history_.clear();
                        }
                        granted = true;
                        break;
                    case net::kind::session_reset:
                        granted = false;
                        break;
                    case net::kind::ack:
                        break;
                    default:
                        fail("the hub wrote a frame of kind " + std::to_string(p.kind));
                }
            }
        } catch (const net::FrameReader::Malformed& m) {
            fail(std::string("the hub wrote a malformed frame: ") + m.why);
        }
        require(inbox_.pending() == 0, "the hub wrote part of a frame");
        return messages;
    }

    // A data message numbered by this client's own counter. Nothing once the hub has closed
    // the connection: the server reads no more from it.
    void send(server::Hub& hub, ByteView command, const std::vector<Bytes>& params) {
        send_payload(hub, net::encode_data_message(next_out++, command, params));
    }
    void send_payload(server::Hub& hub, const Bytes& payload) {
        if (link->closes == 0) hub.on_payload(link, payload);
    }

    // A new connection for the same client (the old one has ended).
    void reconnect(std::string address) { link = std::make_shared<FakeLink>(std::move(address)); }

    // This client has acknowledged message n: the hub forgets it and all before it, when n is
    // one it still holds.
    void acknowledged(std::uint32_t n) {
        if (n >= unacknowledged_ && n < expected_) unacknowledged_ = n + 1;
    }

    std::shared_ptr<FakeLink> link;
    bool granted = false;
    std::string id;  // of the session granted last
    std::uint32_t next_out = 0;

  private:
    // True for a new message. Numbers run from 0 after a grant; after a resume every message not
    // yet acknowledged comes first, in order and as it was, then new ones.
    bool check_message(const net::DataMessage& m) {
        require(granted, "a data message outside a session");
        if (resent_next_ < expected_) {
            if (m.number != resent_next_) {
                fail("message " + std::to_string(m.number) + " where the resending of " +
                     std::to_string(resent_next_) + " was due");
            }
            require(history_[m.number] == m, "a resent message differs from the first sending");
            ++resent_next_;
            return false;
        }
        if (m.number != expected_) {
            fail("message " + std::to_string(m.number) + " where " + std::to_string(expected_) +
                 " was due");
        }
        // Wrapping would take a million messages: one input never gets there.
        require(m.number < TieniConnessione::NumeroMessaggio::kMax, "the numbering wrapped");
        ++expected_;
        resent_next_ = expected_;
        history_.push_back(m);
        const auto d = protocol::descrivi_messaggio(m.command, m.params);
        if (d.find(" (ignored)") != std::string::npos || d.find(" (stops: ") != std::string::npos) {
            fail("the client cannot read a message the hub sent: " + d);
        }
        return true;
    }

    void trace(const net::Payload& p) const {
        const std::string what =
            p.kind == net::kind::data
                ? std::to_string(p.message.number) + ": " +
                      protocol::descrivi_messaggio(p.message.command, p.message.params)
                : "frame kind " + std::to_string(p.kind);
        std::fprintf(stderr, "%s <- %s\n", name_.c_str(), what.c_str());
    }

    std::string name_;
    net::FrameReader inbox_;
    std::uint32_t expected_ = 0;
    std::vector<net::DataMessage> history_;  // by number, since the grant
    std::uint32_t unacknowledged_ = 0;       // the first message the hub must still hold
    std::uint32_t resent_next_ = 0;          // below expected_ while resent messages are due
};

// ---- one input's world

// Dice and first seat are forced so an input always plays the same way. Seat 1 moves first:
// the player in a match from the Scatto room, the bystander in one from an invitation.
constexpr std::uint8_t kDice[] = {4, 6, 1, 3, 5, 2, 6, 6, 1, 5, 3, 4, 2, 1};

class World {
  public:
    World() : hub_(fuzz::fuzz_config(), storage_, io_) {
        hub_.set_match_hook([this](server::Match& m) {
            m.engine().set_draw_override(
                {[this] { return kDice[rolls_++ % std::size(kDice)]; },
                 [](std::uint8_t n) { return static_cast<std::uint8_t>(n > 1 ? 1 : 0); }});
        });
        bystander_.send_payload(hub_, net::frame_session_request().dato);
        step();
        require(bystander_.granted, "the bystander got no session");
        send_bystander(R::lingua::comando, R::lingua::scrivi("en"));
        send_bystander(R::gioco_numero::comando, R::gioco_numero::scrivi(protocol::GiocoNumero));
        static const std::string token = fuzz::token_for(fuzz::kBystanderSubject);
        send_bystander(R::login_ext::comando, R::login_ext::scrivi(token));
        send_bystander(R::signUp::comando, R::signUp::scrivi(std::string(fuzz::kBystanderName)));
        step();
        require(bystander_signed_in_, "the bystander could not sign in");
        send_bystander(R::entra_in_scatto::comando, {});
        step();
        require(hub_.stats().scatto == 1, "the bystander is not waiting in the Scatto room");

        player_.send_payload(hub_, net::frame_session_request().dato);
        step();
        require(player_.granted, "the player got no session");
    }

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // A payload the player's connection has read whole. A resume of the session "self" stands
    // for the client reconnecting: the connection ends as a network fault would end it (if the
    // hub has not closed it already), and a new one resumes with the session's real id. After
    // the hub closes the connection nothing more is read from it, up to such a reconnection.
    void deliver(ByteView payload) {
        check_client_payload(payload);
        if (payload.size() > 1 && payload[0] == net::kind::session_resume) {
            try {
                if (net::parse_client_payload(payload).connection_id == fuzz::kSelf) {
                    return reconnect();
                }
            } catch (const net::ConnessioneFallitaEccezzione&) {
            }
        }
        if (closed_) return;
        player_.send_payload(hub_, Bytes(payload.begin(), payload.end()));
        if (!payload.empty() && payload[0] == net::kind::ack) {
            try {
                player_.acknowledged(net::parse_client_payload(payload).ack);
            } catch (const net::ConnessioneFallitaEccezzione&) {
            }
        }
        step();
        if (player_.link->closes > 0) end_connection();
    }

    // The player's connection ends (the input is over, or its framing was lost); the session
    // waits for a resume that never comes. Then the server shuts down.
    void finish() {
        end_connection();
        io_.poll();  // the grace period (0 ms) is over: the session ends
        step();
        const auto st = hub_.stats();
        require(st.sessions <= 1 && st.attached == st.sessions,
                "a session outlived its grace period");
        hub_.shutdown();
        step();
        require(st.sessions == 0 || bystander_.link->closes > 0,
                "shutdown left the bystander's connection open");
        io_.poll();
    }

  private:
    void send_bystander(ByteView command, const std::vector<Bytes>& params) {
        bystander_.send(hub_, command, params);
    }

    void end_connection() {
        if (closed_) return;
        closed_ = true;
        hub_.on_closed(player_.link);
    }

    void reconnect() {
        end_connection();
        step();
        player_.reconnect("192.0.2.3");
        closed_ = false;
        player_.send_payload(hub_, net::frame_session_resume(player_.id).dato);
        step();
        if (player_.link->closes > 0) end_connection();
    }

    // Reads both connections and lets the bystander answer, until it has nothing more to say.
    void step() {
        for (int round = 0; round < 64; ++round) {
            player_.take();
            check_stats(hub_);
            const auto messages = bystander_.take();
            if (bystander_.link->closes > 0 && !bystander_closed_) {
                bystander_closed_ = true;
                hub_.on_closed(bystander_.link);
            }
            if (messages.empty()) return;
            for (const auto& m : messages) react(m);
        }
        fail("the bystander and the hub never stop talking");
    }

    // The bystander acknowledges every fifth message as the client does, accepts friend
    // requests and invitations, plays one roll and then holds, and goes back to the Scatto
    // room after a match.
    void react(const net::DataMessage& m) {
        if (m.number % 5 == 0) {
            bystander_.send_payload(hub_, net::frame_client_ack(m.number).dato);
            bystander_.acknowledged(m.number);
        }
        if (m.command.size() != 2) return;
        const auto& p = m.params;
        namespace G1 = protocol::gruppo1;
        namespace G2 = protocol::gruppo2;
        const auto is = [&m](auto msg) {
            return m.command[0] == decltype(msg)::gruppo && m.command[1] == decltype(msg)::codice;
        };
        if (is(G1::login_ok{})) {
            bystander_signed_in_ = std::get<0>(G1::login_ok::leggi(p));
        } else if (is(G1::ListaAmico{})) {
            const auto [id, name, online, state, free] = G1::ListaAmico::leggi(p);
            if (state == static_cast<std::uint8_t>(server::FriendState::n_a)) {
                send_bystander(R::cambia_stato::comando,
                               R::cambia_stato::scrivi(
                                   id, static_cast<std::uint8_t>(server::FriendState::attivo)));
            }
        } else if (is(G1::VuoiGiocareCon{})) {
            const auto [id, dato, connessione] = G1::VuoiGiocareCon::leggi(p);
            send_bystander(R::giocare_con::comando,
                           R::giocare_con::scrivi(id, dato, true, connessione));
        } else if (is(G2::tuo_turno_di_gioco{})) {
            seat_ = std::get<0>(G2::tuo_turno_di_gioco::leggi(p));
        } else if (is(G2::turno{})) {
            const auto [seat, start] = G2::turno::leggi(p);
            if (seat != seat_) {
                rolled_ = false;
            } else if (!rolled_) {
                rolled_ = true;
                send_bystander(R::roll::comando, {});
            } else {
                send_bystander(R::hold::comando, {});
            }
        } else if (is(G2::risultato1{})) {
            rolled_ = false;
            send_bystander(R::entra_in_scatto::comando, {});
        }
    }

    asio::io_context io_;
    server::Storage storage_{":memory:"};
    server::Hub hub_;
    Peer bystander_{"bystander", "192.0.2.2"};
    Peer player_{"player", "192.0.2.1"};
    bool bystander_signed_in_ = false;
    bool closed_ = false;
    bool bystander_closed_ = false;
    std::uint8_t seat_ = 0xFF;
    bool rolled_ = false;
    std::size_t rolls_ = 0;
};

// ---- the stream

// Read lengths: everything at once, or 1 to n bytes each from a generator seeded with n.
class Cuts {
  public:
    explicit Cuts(std::uint8_t n) : n_(n), state_(n) {}
    std::size_t next(std::size_t left) {
        if (n_ == 0) return left;
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::min<std::size_t>(left, 1 + (state_ >> 33) % n_);
    }

  private:
    std::uint8_t n_;
    std::uint64_t state_;
};

// The frames of the whole stream as the blocking block reader finds them; `clean` when the
// stream ends exactly after the last one.
std::vector<Bytes> frames_by_block_reader(ByteView stream, bool& clean) {
    std::vector<Bytes> frames;
    net::MemoryReader r(stream);
    clean = true;
    while (r.remaining() > 0) {
        try {
            frames.push_back(net::read_block(r));
        } catch (const net::ConnessioneFallitaEccezzione&) {
            clean = false;
            break;
        }
    }
    return frames;
}

// Error lines the server writes for a client's doing: the connection layer's error (written
// whenever one is made, also for a malformed payload the hub drops), a client dropped for never
// acknowledging, a session refused at the limit. Any other error line is something the hub's
// handlers caught that should not have been thrown: a fault.
void watch_log() {
    pig::log::log_quiet();
    pig::log::set_log_capture([](pig::log::LogLevel level, std::string_view line) {
        if (tracing()) std::fprintf(stderr, "log: %.*s\n", int(line.size()), line.data());
        if (level != pig::log::LogLevel::error) return;
        if (line == "ConnessioneFallitaEccezzione" || line.starts_with("session dropped: ") ||
            line.starts_with("session refused ")) {
            return;
        }
        fail("the hub logged an error: " + std::string(line));
    });
}

}  // namespace

// ---- the entry point

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool watching = (watch_log(), true);
    (void)watching;
    if (size == 0) return 0;
    const ByteView stream(data + 1, size - 1);

    World world;
    net::FrameReader reader;
    Cuts cuts(data[0]);
    std::vector<Bytes> frames;
    bool malformed = false;
    for (std::size_t at = 0; at < stream.size() && !malformed;) {
        const std::size_t n = cuts.next(stream.size() - at);
        reader.feed(stream.subspan(at, n));
        at += n;
        try {
            while (const auto payload = reader.next()) {
                frames.emplace_back(payload->begin(), payload->end());
                world.deliver(*payload);
            }
        } catch (const net::FrameReader::Malformed&) {
            malformed = true;
        }
    }
    world.finish();

    bool clean = false;
    const auto expected = frames_by_block_reader(stream, clean);
    if (frames != expected) fail("the frame reader and the block reader disagree on the frames");
    if (clean != (!malformed && reader.pending() == 0)) {
        fail("the frame reader and the block reader disagree on where the stream ends");
    }
    return 0;
}
