// The socket stream over real loopback sockets: a peer's close is seen without writing, reads
// give up at their deadline, and the handler's write reports a dead peer.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "loopback_peer.hpp"
#include "net/handler_connection.hpp"

namespace pig::net {
namespace {

using namespace std::chrono_literals;

struct Pair {
    testing::LoopbackPeer server;
    std::unique_ptr<SocketStream> client;
    Pair() {
        client = SocketStream::connect(
            {asio::ip::address_v4::loopback(), static_cast<unsigned short>(server.port())}, 1000ms);
        for (int i = 0; i < 1000 && !server.try_accept(); ++i) std::this_thread::sleep_for(1ms);
    }
};

bool eventually(const std::function<bool()>& p) {
    for (int i = 0; i < 2000; ++i) {
        if (p()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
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
    p.client->set_read_deadline(SocketStream::Clock::now() + 150ms);
    auto start = SocketStream::Clock::now();
    try {
        read_block(*p.client);
        FAIL() << "read should have timed out";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::timed_out);
    }
    EXPECT_LT(SocketStream::Clock::now() - start, 2s);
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
        std::this_thread::sleep_for(50ms);
    }
};

TEST(SocketStream, ConnectGivesUpAtItsTimeoutAndWhenCancelled) {
    FullListener full;
    auto start = SocketStream::Clock::now();
    try {
        SocketStream::connect(full.endpoint, 200ms);
        GTEST_SKIP() << "this system accepted past a full queue";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::timed_out);
    }
    EXPECT_LT(SocketStream::Clock::now() - start, 2s);

    std::atomic<bool> cancel{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    start = SocketStream::Clock::now();
    EXPECT_THROW(SocketStream::connect(full.endpoint, 30s, &cancel), std::system_error);
    EXPECT_LT(SocketStream::Clock::now() - start, 2s);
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
    bool failed = false;
    for (int i = 0; i < 50 && !failed; ++i) failed = !h.Invia(frame_session_request());
    EXPECT_TRUE(failed);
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
