// The socket stream over real loopback sockets: a peer's close is seen without writing, reads
// give up at their deadline, and the handler's write reports a dead peer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <future>
#include <thread>

#include "loopback_peer.hpp"
#include "net/handler_connection.hpp"
#include "test_wait.hpp"

namespace pig::net {
namespace {

using namespace std::chrono_literals;
using pig::test::eventually;
using pig::test::kEventDeadline;

struct Pair {
    testing::LoopbackPeer server;
    std::unique_ptr<SocketStream> client;
    Pair() {
        client = SocketStream::connect(
            {asio::ip::address_v4::loopback(), static_cast<unsigned short>(server.port())},
            kEventDeadline);
        eventually([&] { return server.try_accept(); });
    }
};

// Runs `f` on a thread of its own and waits for it up to the deadline; a call that is still
// blocked then is a failure, and `unblock` ends it so that the test can finish.
template <class F>
void returns_in_time(F f, const std::function<void()>& unblock) {
    auto done = std::async(std::launch::async, std::move(f));
    if (done.wait_for(kEventDeadline) != std::future_status::ready) {
        ADD_FAILURE() << "still blocked after " << kEventDeadline.count() << " s";
        unblock();
    }
    done.get();
}

TEST(SocketStream, PeerCloseIsSeenWithNothingToWrite) {
    Pair p;
    ASSERT_TRUE(p.server.connected());
    EXPECT_TRUE(p.client->peer_open());
    EXPECT_EQ(p.client->available(), 0u);
    p.server.drop();
    EXPECT_TRUE(eventually([&] { return !p.client->peer_open(); }));
}

TEST(SocketStream, PendingDataKeepsItOpenUntilRead) {
    Pair p;
    p.server.send(frame_session_reset());
    p.server.drop();
    ASSERT_TRUE(eventually([&] { return p.client->available() == 6; }));
    EXPECT_TRUE(p.client->peer_open());
    EXPECT_EQ(Frame(read_block(*p.client)), frame_session_reset());
    EXPECT_TRUE(eventually([&] { return !p.client->peer_open(); }));
}

TEST(SocketStream, ReadGivesUpAtItsDeadline) {
    Pair p;
    p.server.send_raw(from_hex("0A 00 00 00 01 02"));  // 10 announced, 2 sent, then silence
    const auto deadline = SocketStream::Clock::now() + 150ms;
    p.client->set_read_deadline(deadline);
    returns_in_time(
        [&] {
            try {
                read_block(*p.client);
                ADD_FAILURE() << "read should have timed out";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code(), std::errc::timed_out) << e.what();
            }
            const auto early = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - SocketStream::Clock::now());
            EXPECT_LE(early.count(), 0) << "gave up " << early.count() << " us before its deadline";
        },
        [&] { p.server.drop(); });
}

TEST(SocketStream, ConnectToAClosedPortFails) {
    int port;
    {
        testing::LoopbackPeer gone;
        port = gone.port();
    }
    EXPECT_THROW(SocketStream::connect(
                     {asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, 1000ms),
                 std::system_error);
}

// A listener whose accept queue is full drops new SYNs, so a connect to it hangs.
struct FullListener {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> queued;
    asio::ip::tcp::endpoint endpoint;
    FullListener() {
        acceptor.open(asio::ip::tcp::v4());
        acceptor.bind({asio::ip::address_v4::loopback(), 0});
        acceptor.listen(0);
        endpoint = acceptor.local_endpoint();
        for (int i = 0; i < 4; ++i) {
            auto s = std::make_unique<asio::ip::tcp::socket>(io, asio::ip::tcp::v4());
            s->non_blocking(true);
            // The system call itself: asio's connect would wait for the outcome.
            (void)::connect(s->native_handle(), endpoint.data(),
                            static_cast<socklen_t>(endpoint.size()));
            queued.push_back(std::move(s));
        }
        // The queue is full once the first connection is established.
        pollfd first{queued.front()->native_handle(), POLLOUT, 0};
        (void)::poll(&first, 1,
                     static_cast<int>(std::chrono::milliseconds(kEventDeadline).count()));
    }
    // Frees the queue, which lets a hanging connect through.
    void unblock() { acceptor.close(); }
};

TEST(SocketStream, ConnectGivesUpAtItsTimeoutAndWhenCancelled) {
    FullListener full;
    bool accepted = false;
    const auto start = SocketStream::Clock::now();
    returns_in_time(
        [&] {
            try {
                SocketStream::connect(full.endpoint, 200ms);
                accepted = true;
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code(), std::errc::timed_out) << e.what();
                EXPECT_GE(SocketStream::Clock::now() - start, 200ms) << "not before its time-out";
            }
        },
        [&] { full.unblock(); });
    if (accepted) GTEST_SKIP() << "this system accepted past a full queue";

    // Cancelled long before its time-out: the error says so, not the time-out. Whenever the
    // flag is raised, the connect is already waiting or sees it first thing.
    std::atomic<bool> cancel{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    returns_in_time(
        [&] {
            try {
                SocketStream::connect(full.endpoint, 1h, &cancel);
                ADD_FAILURE() << "connected past a full queue";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code(), std::errc::operation_canceled) << e.what();
            }
        },
        [&] { full.unblock(); });
    stopper.join();
}

TEST(TCPHandler, WritesToADeadPeerFailAndMarkTheHandlerBroken) {
    Pair p;
    TieniConnessione::TCPHandlerConnessione h;
    h.mark_socket_created();
    h.install(std::move(p.client));
    EXPECT_TRUE(h.GetConnected());
    EXPECT_TRUE(h.Invia(frame_session_request()));
    EXPECT_EQ(p.server.read_frame(), frame_session_request());
    p.server.drop();
    ASSERT_TRUE(eventually([&] { return !h.GetConnected(); }));
    EXPECT_TRUE(eventually([&] { return !h.Invia(frame_session_request()); }));
    EXPECT_TRUE(h.getDisconnesso());
}

TEST(TCPHandler, WithoutASocketNothingIsWrittenAndCloseIsQuiet) {
    TieniConnessione::TCPHandlerConnessione h;
    EXPECT_FALSE(h.has_socket());
    EXPECT_FALSE(h.GetConnected());
    EXPECT_FALSE(h.Invia(frame_session_request()));
    EXPECT_FALSE(h.getDisconnesso());  // not an input/output error
    EXPECT_FALSE(h.ControllaMessaggiTcpComuneA().has_value());
    EXPECT_TRUE(h.getDisconnesso());
    h.setDisconnesso(false);
    h.Dispose();
    EXPECT_TRUE(h.getDisconnesso());
}

}  // namespace
}  // namespace pig::net
