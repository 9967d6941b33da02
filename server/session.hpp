// A server session as the hub keeps it: its connection id, numbering in both directions, the
// resend list of unacknowledged messages, and who the player is and where. A session outlives
// its TCP connections: it waits for a resume for the grace period when one drops.
#pragma once

#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lobby.hpp"
#include "messages.hpp"
#include "net/message.hpp"
#include "net/numbering.hpp"

namespace pig::server {

// One TCP connection as the hub sees it. send and close may be called from any thread and
// never block; after close (or the peer going away) the hub hears on_closed exactly once.
class Link {
  public:
    virtual ~Link() = default;
    // A whole frame as it travels (length, payload, end marker).
    virtual void send(net::Bytes frame) = 0;
    // flush_first: what is queued is written before the socket closes.
    virtual void close(bool flush_first) = 0;
    virtual const std::string& address() const = 0;

    // Written by the hub under its lock; the connection reads them on its own thread for its
    // time-outs and its frame cap.
    std::atomic<SessionKey> session{0};
    std::atomic<bool> signed_in{false};  // its session is signed in (or is an account's)

  protected:
    friend class SendBatch;
    // Starts writing what send() queued; called once per send that found no write going.
    virtual void start_sending() {}
};

// While a batch is open on a thread, a link that has bytes to write starts writing when the
// outermost batch closes instead of at once. The bytes are queued in order as they are sent; only
// the wake-up of the link's thread waits. The hub opens one outside its lock, so no other thread
// is woken while the lock is held; a connection opens one around the frames of one read, so a
// link sent many messages in that read starts writing once.
class SendBatch {
  public:
    SendBatch();
    ~SendBatch();
    SendBatch(const SendBatch&) = delete;
    SendBatch& operator=(const SendBatch&) = delete;

    // False when no batch is open on this thread: the caller starts the write itself.
    static bool defer(std::shared_ptr<Link> link);

  private:
    static thread_local int depth_;
    static thread_local std::vector<std::shared_ptr<Link>> links_;
};

// Numbering, acknowledgement and resending, kept apart so it can be tested alone.
class Sequencing {
  public:
    struct Sent {
        std::uint32_t number = 0;
        net::Bytes frame;
    };

    // Numbers a message, keeps it for resending and gives the whole frame to write.
    net::Bytes number(const OutMessage& m);

    // A client data message numbered m: true when it is the next expected (then taken, and
    // `acks` gets the numbers to acknowledge: m when it is a multiple of 5, and the maximum when
    // the count wraps). False: out of sequence, dropped without a word.
    bool accept(std::uint32_t m, std::vector<std::uint32_t>& acks);

    // The client has every message up to n: drop them from the resend list. An n the list does
    // not hold changes nothing.
    void acknowledged(std::uint32_t n);

    const std::vector<Sent>& resend_list() const { return resend_; }
    std::uint32_t next_out() const { return out_.numero; }
    std::uint32_t next_in() const { return in_.numero; }

  private:
    TieniConnessione::NumeroMessaggio out_, in_;
    std::vector<Sent> resend_;
};

enum class Who { nobody, guest, account };

struct Session {
    SessionKey key = 0;
    std::string id;              // the connection id the client resumes with
    std::shared_ptr<Link> link;  // none while waiting for a resume
    std::string address;         // of the last connection
    std::string quota_group;     // where it counts against the per-address limits
    Sequencing seq;

    // Sign-in prerequisites and identity.
    std::string language;
    bool game_number_ok = false;
    Who who = Who::nobody;
    bool signed_in = false;  // told 1,13 true; counts as connected
    std::uint64_t account = 0;
    std::string name;
    // The player counts this session was last sent (-1: none yet), so that each change reaches
    // it once, whether by the answer to its sign-in or by a broadcast.
    std::int64_t sent_connected = -1;
    std::int64_t sent_scatto = -1;

    std::uint64_t match = 0;  // match id, 0 when none
    std::size_t seat = 0;

    // Work done outside the hub's lock (PIN digests): messages that arrive meanwhile wait.
    bool suspended = false;
    std::deque<net::DataMessage> deferred;
    // The client closed the session while such work ran: what it sent before the close (an
    // account's deletion after its sign-in, a sign-out) runs first, then the session ends.
    bool end_when_idle = false;

    std::unique_ptr<asio::steady_timer> grace;
    std::uint64_t detach_serial = 0;

    // The shard (io thread) of the connection it came in on last, whose lock guards it; -1 when
    // that was no io thread: then only the work that takes every lock touches it.
    int shard = -1;
};

}  // namespace pig::server
