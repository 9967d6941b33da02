// The bus between pig-server nodes: subjects in NATS form (dot-separated tokens; in a pattern
// `*` stands for one token and a final `>` for one or more), bytes as payloads. Publishing is
// fire and forget; a Requester (below) asks for one answer.
//
// Threads and order. Every handler (messages and connection events) runs on the executor given
// to the bus (the hub's io_context or a strand of it), never on a thread of the bus itself.
// Messages one bus publishes on one subject reach each subscription in the order they were
// published, as long as the executor runs handlers in the order they were posted (an
// io_context run by one thread, or a strand); with a wildcard, one publisher's messages on the
// subjects it covers keep their order too. Nothing is promised between two publishers, nor
// between two subscriptions of one bus: each may be delivered by its own thread.
//
// Ownership. The bus owns its connection; a Subscription owns its interest and ends it when it
// goes. Destroyed on the executor's thread (in a handler, too), no call of its handler follows;
// from another thread a call already running may finish. The executor must outlive the bus;
// subscriptions should go before the bus (after it they are harmless no-ops).
#pragma once

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pig::server {

struct BusMessage {
    std::string subject;
    std::string data;
    std::string reply;  // where an answer goes; empty when none is wanted
    // Not a message but the bus's notice, on a request's reply subject, that nothing listens
    // on the subject the request went to.
    bool no_responders = false;
};

// The connection to the other nodes: made (the first time), lost, made again.
enum class BusEvent { connected, lost, back };
const char* bus_event_name(BusEvent e);

class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept : cancel_(std::move(other.cancel_)) {
        other.cancel_ = nullptr;
    }
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Ends the interest now; no handler call follows on the executor's thread.
    void reset();
    bool active() const { return static_cast<bool>(cancel_); }

  private:
    std::function<void()> cancel_;
};

class Bus {
  public:
    using Handler = std::function<void(const BusMessage&)>;
    using EventHandler = std::function<void(BusEvent)>;

    virtual ~Bus() = default;

    // Hands the message to the bus (any thread). False when it was refused: an invalid subject,
    // a closed bus, or a full buffer while the connection is away. Never throws for a failure of
    // the connection: the caller decides whether a lost message matters.
    virtual bool publish(std::string_view subject, std::string_view data,
                         std::string_view reply = {}) = 0;
    // Calls `handler` on the executor for every message on a subject the pattern covers. An
    // invalid pattern is a programming error: std::invalid_argument. Subscribing while the
    // connection is away is fine; the interest is sent when it is back.
    [[nodiscard]] virtual Subscription subscribe(std::string_view pattern, Handler handler) = 0;

    // Where the handlers run.
    virtual asio::any_io_executor executor() const = 0;
    virtual bool connected() const = 0;
    // Waits until what was published so far has reached the other side, or `timeout` passed.
    // It blocks: call it at shutdown, not in a handler.
    virtual bool flush(std::chrono::milliseconds timeout) = 0;
    // Flushes briefly, then ends the connection: publishing fails from then on and no handler
    // is called any more. The destructor closes too.
    virtual void close() = 0;
};

// Questions that expect one answer. Answers come to `reply_prefix.N`, which the requester
// subscribes to; a node's own inbox subject makes a good prefix. Lives on the bus's executor:
// request() is called there and so is `done`, exactly once and never from inside request(),
// with the answer, or with nothing when the timeout passed first, nothing listens on the
// subject, or the bus refused the question. Questions still open when the requester goes are
// dropped without a call.
class Requester {
  public:
    using Done = std::function<void(std::optional<std::string> answer)>;

    // The bus must outlive the requester.
    Requester(Bus& bus, std::string reply_prefix);
    ~Requester();
    Requester(const Requester&) = delete;
    Requester& operator=(const Requester&) = delete;

    void request(std::string_view subject, std::string_view data, std::chrono::milliseconds timeout,
                 Done done);
    std::size_t open() const { return open_.size(); }

  private:
    struct Open;
    void finish(std::uint64_t id, std::optional<std::string> answer);

    Bus& bus_;
    std::string prefix_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, std::unique_ptr<Open>> open_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Subscription sub_;
};

// A subject to publish on: 1 to 255 bytes, tokens of printable ASCII without spaces, `*` or `>`.
bool valid_subject(std::string_view subject);
// A subject in which a whole token may be `*`, and the last one `>`.
bool valid_pattern(std::string_view pattern);
// Whether `pattern` covers `subject` (both valid).
bool subject_matches(std::string_view pattern, std::string_view subject);

}  // namespace pig::server
