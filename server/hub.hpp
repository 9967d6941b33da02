// The hub: every session, account sign-in, friendship, room, invitation and match of the server,
// behind one lock per io thread (see shards.hpp). A roll, a hold or an acknowledgement of a
// session in a match takes only its own shard's lock, and what it causes on another shard is
// posted to that shard; so is each shard's part of the periodic counts, and the words of a
// match across nodes that come on the bus. All other work takes every lock. The TCP layer hands
// it whole frame payloads and tells it when a connection ends; it answers through each
// session's Link. Slow work (PIN digests, token checks) runs outside the
// lock while the session's later messages wait their turn, so one player's sign-in never stalls
// the others; an external sign-in, which may wait for a provider's keys, runs on the hub's worker
// thread so that no connection thread waits for the network.
//
// The hub routes: frames go to Sessions, each request of the catalogue to the part that owns it
// through a table built from the request schemas. The parts, each in its own file:
//   sessions      frames and sessions, sending and counts
//   sign_in       sign-in, names, sign-out and the account
//   friend_lists  friends lists, presence and friend requests
//   rooms         the Scatto room, invitations by code and between friends
//   matches       matches and their turn clocks
// The periodic work (counts, sweeping) and the shutdown are the hub's.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "account_directory.hpp"
#include "accounts.hpp"
#include "cluster_play.hpp"
#include "config.hpp"
#include "friend_lists.hpp"
#include "friends.hpp"
#include "lobby.hpp"
#include "match.hpp"
#include "matches.hpp"
#include "push.hpp"
#include "rooms.hpp"
#include "sessions.hpp"
#include "shards.hpp"
#include "sign_in.hpp"
#include "storage.hpp"
#include "worker.hpp"

namespace pig::server {

class Hub {
  public:
    // The storage and the io_context (for timers) must outlive the hub. With a worker, external
    // sign-ins run on the hub's own thread (the server); without, inline on the caller's, so a
    // single-threaded driver sees every answer within its call.
    enum class SignInWork { inline_, worker };
    Hub(const ServerConfig& config, Storage& storage, asio::io_context& timers,
        SignInWork sign_in_work = SignInWork::inline_);
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // From the TCP layer. Never throw.
    void on_payload(const std::shared_ptr<Link>& link, net::ByteView payload);
    void on_closed(const std::shared_ptr<Link>& link);

    // Starts the periodic work (player counts, sweeping) and the push notifications.
    void start();
    // Tells every connected client its session is gone, closes the links and stops the timers.
    void shutdown();

    struct Stats {
        std::size_t sessions = 0;
        std::size_t attached = 0;
        std::size_t signed_in = 0;
        std::size_t scatto = 0;
        std::size_t matches = 0;
        std::uint64_t messages_in = 0;
        std::uint64_t messages_out = 0;
    };
    Stats stats();

    // The node's link to the other nodes: gives the players signed in here and those in the
    // Scatto room here, and takes the same of the other live nodes, which the counts sent to
    // players include from the next round on. Takes none of the hub's locks.
    std::pair<std::int64_t, std::int64_t> trade_counts(std::int64_t connected_elsewhere,
                                                       std::int64_t scatto_elsewhere);

    // ---- the cluster's accounts: one binding per account, presence across nodes
    // Where this node's account news go (the bus), under the hub's locks.
    void set_account_out(std::string node, AccountDirectory::Out out);
    // News from another node: its presence news under the first shard's lock alone.
    void account_news(const AccountNews& n);
    // A node went down: its accounts go offline for their friends here, its players leave the
    // matches and rooms they shared with ours.
    void node_down(const std::string& node);
    // Says what this node's accounts show, for a node that just came up.
    void announce_accounts();
    // ----

    // ---- the Scatto room, invitations, friend news and matches across nodes
    // (cluster_play.hpp), from the node
    // From here on the room pairs over the cluster, codes are the cluster's, friends on other
    // nodes are invited and told there, and matches may have seats elsewhere;
    // `publish` sends on pig.C.to.NODE.KIND (any thread).
    void join_cluster(std::string self, ClusterPlay::Publish publish);
    // Nothing goes out any more (the bus is closing).
    void leave_cluster();
    void cluster_peers(std::vector<std::string> live);
    // A message on pig.C.to.SELF.KIND: a match's word is posted to the shard that plays the
    // match, anything else takes every lock.
    void cluster_message(const std::string& kind, const std::string& data);
    // The node's round: relayed matches ask again for what went missing, each on its shard;
    // pairings and code requests sent again take every lock, while there are any.
    void cluster_tick();
    // Tests: drops or repeats what the cluster play publishes (ClusterPlay::set_test_hook);
    // false before join_cluster().
    bool set_cluster_test_hook(ClusterPlay::TestHook hook);

    // Drops a session's TCP connection without ending the session (it waits for a resume), as
    // a network fault would. False when no connected session has that id.
    bool drop_connection(const std::string& connection_id);

    // The io_context of each shard, by index, which runs the work posted to that shard. Before
    // the threads start; without them posted work waits for work under every lock.
    void set_shard_contexts(std::vector<asio::io_context*> contexts);

    // Tests: the shard of the session signed in with `account` (-1: none); runs `work` on a
    // shard's thread under that shard's lock alone (false: no such shard, or no shard threads).
    int shard_of(std::uint64_t account);
    bool run_on_shard(int shard, std::function<void()> work);

    // Tests: called with every match before it starts (forced dice).
    void set_match_hook(std::function<void(Match&)> hook);
    // Tests: whether the push broker is connected (false without one).
    bool push_connected() const { return push_ && push_->connected(); }
    // Tests: the push notifications recorded for an account.
    std::vector<PushRow> pushes_for(std::uint64_t account);

  private:
    struct Handlers;
    using Lock = std::unique_lock<Shards>;
    using Clock = std::chrono::steady_clock;

    // The message and then the session's deferred ones, each with the work it leaves outside
    // the lock, until one waits for such work or none is left.
    void handle(Lock& lk, SessionKey key, const net::DataMessage& first);
    void run_session(Lock& lk, SessionKey key, OffLock work);
    // Work that may wait on the network runs on the worker, then finishes under the lock.
    void finish_on_worker(SessionKey key, const OffLock& job);
    OffLock route(Session& s, const net::DataMessage& m);
    void under_lock(const std::function<void()>& work);
    // Every lock, then what work under some locks left for it.
    Lock lock_all();
    // A roll, hold or acknowledgement under its own shard's lock only. False, and nothing done,
    // when it needs every lock.
    bool on_shard(int shard, const std::shared_ptr<Link>& link, Sessions::Decoded& decoded);
    // Runs what was posted to a shard, on its thread, under its lock.
    void run_posted(int shard);
    // Under every lock: what was posted and has not run yet; then what was deferred to it.
    void catch_up_posted();
    void run_deferred();
    // After work under one lock: what it left for work under every lock.
    void settle_if_needed();
    void settle();
    void tick();
    // Presence news of another node's account under the first shard's lock; false, and nothing
    // done, when it needs every lock.
    bool presence_news(const AccountNews& n);
    void remote_presence(const AccountNews& n);

    const ServerConfig config_;
    Storage& storage_;
    AccountService accounts_;
    Friends friends_;
    Lobby lobby_;
    AccountDirectory directory_;
    // A node's snapshot being received in parts: the accounts listed so far.
    std::unordered_map<std::string, std::unordered_set<std::uint64_t>> snapshot_listed_;
    asio::io_context& io_;
    std::unique_ptr<PushSender> push_;  // with a broker only

    Shards shards_;
    Sessions sessions_;
    FriendLists friend_lists_;
    Matches matches_;
    Rooms rooms_;
    SignIn sign_in_;
    std::unique_ptr<ClusterPlay> cluster_play_;  // with a bus only

    Clock::time_point last_sweep_;  // the tick's own
    std::mutex tick_mutex_;         // the tick runs without the hub's locks
    std::unique_ptr<asio::steady_timer> tick_;
    bool ticking_ = false;                    // under tick_mutex_: false once shut down
    static thread_local bool work_may_wait_;  // set by the handler that route() just ran

    // Last: joined first, while everything its jobs touch still exists. Null: inline.
    std::unique_ptr<Worker> worker_;
};

}  // namespace pig::server
