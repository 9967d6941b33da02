// pig-cli's core: shell-like word splitting, the server address, and a whole session against a
// loopback peer (requests wait for the grant, one line per message and event, closing at the
// end of input, bad lines reported and skipped).
#include "cli.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "../net/loopback_peer.hpp"
#include "log/log.hpp"
#include "protocol/catalogue.hpp"
#include "test_wait.hpp"

namespace pig::cli {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

TEST(SplitWords, AsAShellSplitsThem) {
    struct Case {
        const char* line;
        Words words;
    } cases[] = {
        {"login_guest Anna", {"login_guest", "Anna"}},
        {"  giocare_con\t7 0 true conn  ", {"giocare_con", "7", "0", "true", "conn"}},
        {"msg 'a b' \"c \\\"d\\\"\" e\\ f", {"msg", "a b", "c \"d\"", "e f"}},
        {"send 1,38 '' -", {"send", "1,38", "", "-"}},
        {"x'y'\"z\"", {"xyz"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_words(c.line), c.words) << c.line;
    for (const char* bad : {"a 'b", "a \"b", "a\\"})
        EXPECT_THROW(split_words(bad), std::invalid_argument) << bad;
}

TEST(ParseServer, HostAndPort) {
    EXPECT_EQ(parse_server("localhost:7000"), (std::pair<std::string, int>{"localhost", 7000}));
    EXPECT_EQ(parse_server("[::1]:80"), (std::pair<std::string, int>{"::1", 80}));
    for (const char* bad : {"localhost", ":80", "h:", "h:0", "h:70000", "h:x"})
        EXPECT_THROW(parse_server(bad), std::invalid_argument) << bad;
}

class CliSession : public ::testing::Test {
  protected:
    void SetUp() override {
        log::log_quiet();
        TieniConnessione::Connessione::reset_class_state();
        Options o;
        o.host = "127.0.0.1";
        o.port = peer.port();
        o.raw = true;
        o.language = "ITALIANO";
        o.connection.check_interval_s = 0.02f;
        o.connection.close_pause = 1ms;
        cli = std::make_unique<Cli>(o, out, err);
    }
    bool run_until(const std::function<bool()>& p) {
        return pig::test::eventually([&] {
            running = cli->step();
            peer.try_accept();
            return p();
        });
    }
    std::optional<TieniConnessione::Frame> next_frame() {
        std::optional<TieniConnessione::Frame> f;
        run_until([&] { return (f = peer.read_frame(3ms)).has_value(); });
        return f;
    }

    net::testing::LoopbackPeer peer;
    std::ostringstream out, err;
    std::unique_ptr<Cli> cli;
    bool running = true;
};

TEST_F(CliSession, RequestsWaitForTheGrantAndEveryMessageIsPrinted) {
    cli->feed_line("login_guest Anna");
    cli->feed_line("bogus 1");
    cli->feed_line("login_id_pin 42 notanumber");
    cli->feed_line("giocare_con 7 0 true conn");
    cli->feed_line("send 2,2");
    ASSERT_TRUE(run_until([&] { return peer.connected(); }));
    auto request = next_frame();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->dato, net::Bytes{1});
    // Nothing was sent before the grant.
    EXPECT_FALSE(peer.read_frame(30ms).has_value());

    peer.send(net::frame_session_granted("9"));
    std::vector<std::string> cmds;
    for (int i = 0; i < 3; ++i) {
        auto f = next_frame();
        ASSERT_TRUE(f);
        auto p = net::parse_client_payload(f->dato);
        cmds.push_back(net::to_hex(p.message.command));
        if (i == 0) {
            EXPECT_EQ(protocol::richiesta::login_guest::leggi(p.message.params),
                      std::tuple<std::string>("Anna"));
        }
        if (i == 1) {
            EXPECT_EQ(
                protocol::richiesta::giocare_con::leggi(p.message.params),
                (std::tuple<std::uint64_t, std::string, bool, std::string>(7, "0", true, "conn")));
        }
    }
    EXPECT_EQ(cmds, (std::vector<std::string>{"01 26", "01 29", "02 02"}));

    using namespace protocol;
    peer.send(TieniConnessione::Frame(
        net::encode_data_message(0, gruppo1::numeroConnessioniAttive::comando,
                                 gruppo1::numeroConnessioniAttive::scrivi(5))));
    peer.send(TieniConnessione::Frame(net::encode_data_message(
        1, gruppo2::valore_dado::comando, gruppo2::valore_dado::scrivi(4, 1))));
    peer.send(TieniConnessione::Frame(net::encode_data_message(
        2, gruppo2::risultato1::comando, gruppo2::risultato1::scrivi(Stato_Vittoria::vinto))));
    ASSERT_TRUE(
        run_until([&] { return TieniConnessione::Connessione::mex_ricevuto().numero == 3; }));

    cli->feed_end();
    ASSERT_TRUE(run_until([&] { return !running; }));
    // Among the frames: the ack of 0, the resent sign-in copies, then the closing frame last.
    std::optional<TieniConnessione::Frame> last;
    while (auto f = peer.read_frame(50ms)) last = f;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->dato, net::Bytes{5});

    std::string o = out.str();
    for (const char* line :
         {"* connecting 127.0.0.1:", "* session granted 9\n", "1,2 numeroConnessioniAttive 5\n",
          "2,6 valore_dado 4 1\n", "2,14 risultato1 1\n", "* closed\n", "> 01 00 00 00 01 FF\n",
          "< 08 00 00 00 01 02 00 00 00 39 00 FF FF\n", "> 01 00 00 00 05 FF\n"}) {
        EXPECT_NE(o.find(line), std::string::npos) << line << "\n--- output:\n" << o;
    }
    std::string e = err.str();
    EXPECT_NE(e.find("unknown request: bogus"), std::string::npos) << e;
    EXPECT_NE(e.find("login_id_pin: not a number"), std::string::npos) << e;
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 2) << e;
}

TEST_F(CliSession, QuitStopsWithoutWaitingForTheRest) {
    cli->feed_line("wait 0.01");
    cli->feed_line("quit");
    cli->feed_line("roll");
    ASSERT_TRUE(run_until([&] { return !running; }));
    EXPECT_NE(out.str().find("* closed"), std::string::npos);
}

}  // namespace
}  // namespace pig::cli
