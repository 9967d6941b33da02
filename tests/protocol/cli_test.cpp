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
    // Quotes make a word even when nothing is between them, so '' is passed on as an empty
    // argument, while blanks alone make none. Pieces that touch, quoted or not, join into one
    // word: x'y'"z" is xyz.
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
    // A quote left open or a backslash with nothing after it is an error rather than a guess at
    // the missing end.
    for (const char* bad : {"a 'b", "a \"b", "a\\"})
        EXPECT_THROW(split_words(bad), std::invalid_argument) << bad;
}

TEST(ParseServer, HostAndPort) {
    // The brackets set an IPv6 address apart from the port, since the address has colons of its
    // own, and are not part of the host returned.
    EXPECT_EQ(parse_server("localhost:7000"), (std::pair<std::string, int>{"localhost", 7000}));
    EXPECT_EQ(parse_server("[::1]:80"), (std::pair<std::string, int>{"::1", 80}));
    // Host and port are both required, and the port has to be a number from 1 to 65535: 0 and
    // 70000 are refused like x.
    for (const char* bad : {"localhost", ":80", "h:", "h:0", "h:70000", "h:x"})
        EXPECT_THROW(parse_server(bad), std::invalid_argument) << bad;
}

// Sets up one Cli against a loopback peer for each test. The tests feed lines, then drive the Cli
// step by step through run_until, and compare what the peer reads and what lands in out and err.
class CliSession : public ::testing::Test {
  protected:
    void SetUp() override {
        log::log_quiet();
        // The connection keeps state in its class, such as the number of the next message, so
        // without this reset a test would start from where the one before it ended.
        TieniConnessione::Connessione::reset_class_state();
        Options o;
        o.host = "127.0.0.1";
        o.port = peer.port();
        // Raw mode adds each frame as a hex line marked with > or <, which the first session test
        // looks for in the output.
        o.raw = true;
        o.language = "ITALIANO";
        o.connection.check_interval_s = 0.02f;
        o.connection.close_pause = 1ms;
        cli = std::make_unique<Cli>(o, out, err);
    }
    // Each try steps the Cli, notes whether it is still running, lets the peer accept a connection
    // and only then asks p. The result is false when p does not come true before eventually gives
    // up.
    bool run_until(const std::function<bool()>& p) {
        return pig::test::eventually([&] {
            running = cli->step();
            peer.try_accept();
            return p();
        });
    }
    // The peer waits only 3 ms in a try, so that the Cli gets its next step soon; the frame may
    // depend on that step. Empty when none comes in time.
    std::optional<TieniConnessione::Frame> next_frame() {
        std::optional<TieniConnessione::Frame> f;
        run_until([&] { return (f = peer.read_frame(3ms)).has_value(); });
        return f;
    }

    net::testing::LoopbackPeer peer;
    std::ostringstream out, err;
    // Declared after the peer and the streams, so it is destroyed before them.
    std::unique_ptr<Cli> cli;
    // What the last step returned; it turns false when the session is over.
    bool running = true;
};

TEST_F(CliSession, RequestsWaitForTheGrantAndEveryMessageIsPrinted) {
    // All five lines are fed before there is a connection. Two of them are wrong and end up on
    // err, so three messages remain to be sent once the session is granted, in the order of the
    // lines.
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
    // The commands are in hex: 01 26 is 1,38 and 01 29 is 1,41. That send 2,2 comes last shows
    // that a raw command keeps its place among the named requests.
    EXPECT_EQ(cmds, (std::vector<std::string>{"01 26", "01 29", "02 02"}));

    using namespace protocol;
    peer.send(TieniConnessione::Frame(
        net::encode_data_message(0, gruppo1::numeroConnessioniAttive::comando,
                                 gruppo1::numeroConnessioniAttive::scrivi(5))));
    peer.send(TieniConnessione::Frame(net::encode_data_message(
        1, gruppo2::valore_dado::comando, gruppo2::valore_dado::scrivi(4, 1))));
    peer.send(TieniConnessione::Frame(net::encode_data_message(
        2, gruppo2::risultato1::comando, gruppo2::risultato1::scrivi(Stato_Vittoria::vinto))));
    // The peer numbered its messages 0, 1 and 2, and numero is the number expected next, so 3
    // means that all of them have been taken.
    ASSERT_TRUE(
        run_until([&] { return TieniConnessione::Connessione::mex_ricevuto().numero == 3; }));

    // The end of input is given only after the three messages have arrived; given earlier, the
    // session could close before they were printed.
    cli->feed_end();
    ASSERT_TRUE(run_until([&] { return !running; }));
    // Among the frames: the ack of 0, the resent sign-in copies, then the closing frame last.
    std::optional<TieniConnessione::Frame> last;
    while (auto f = peer.read_frame(50ms)) last = f;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->dato, net::Bytes{5});

    std::string o = out.str();
    // The first text stops before the port, which comes from the peer. The grant reads as payload
    // length 8: kind 01, a nested length of 2, 39 00 for "9" and the inner marker; the outer
    // marker follows.
    for (const char* line :
         {"* connecting 127.0.0.1:", "* session granted 9\n", "1,2 numeroConnessioniAttive 5\n",
          "2,6 valore_dado 4 1\n", "2,14 risultato1 1\n", "* closed\n", "> 01 00 00 00 01 FF\n",
          "< 08 00 00 00 01 02 00 00 00 39 00 FF FF\n", "> 01 00 00 00 05 FF\n"}) {
        EXPECT_NE(o.find(line), std::string::npos) << line << "\n--- output:\n" << o;
    }
    std::string e = err.str();
    EXPECT_NE(e.find("unknown request: bogus"), std::string::npos) << e;
    EXPECT_NE(e.find("login_id_pin: not a number"), std::string::npos) << e;
    // Two newlines mean one line for each of the two bad requests and nothing else on err.
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 2) << e;
}

// A message as the peer reads it: the command and the parameters after the empty entry 0.
struct Sent {
    net::Bytes cmd;
    std::vector<net::Bytes> params;
    bool operator==(const Sent&) const = default;
};
// Lets a failed comparison print both messages as hex.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    os << net::to_hex(s.cmd) << " |";
    for (const auto& p : s.params) os << " [" << net::to_hex(p) << "]";
    return os;
}
// Builds the expected message from the schema's own command and scrivi, so the cases below give
// values instead of bytes. scrivi returns no empty entry 0, which is why Sent leaves it out.
template <class M, class... A>
Sent sent(const A&... values) {
    return {net::Bytes(M::comando.begin(), M::comando.end()), M::scrivi(values...)};
}

// Every request word takes its argument count, usage and argument types from its schema: the
// right words are sent as the schema writes their values, another count prints the usage line,
// a word that is not of its field's type is named (the first such, left to right) and nothing
// is sent. The tool's own words come through the game's operations.
TEST_F(CliSession, EveryRequestTakesItsArgumentsByItsSchema) {
    namespace R = protocol::richiesta;
    using std::string;
    // The largest 64-bit unsigned value, 2^64 - 1, which is the same as ~0 in the expected
    // messages.
    const std::string kMax = "18446744073709551615";
    struct Case {
        std::string line;
        // One line may send several messages: StartGuest sends the language, the game number and
        // the guest name, in that order. With both sends and error empty, the line is accepted and
        // does nothing.
        std::vector<Sent> sends;  // none when refused
        std::string error;        // the error line, without "pig-cli: "
    };
    // Ranges follow the field types: 256 does not fit the one-byte state and 2147483648 is one
    // above the largest 32-bit signed pin, while -7 is a valid pin. With two wrong words, as in
    // cambia_stato x 256, the error names x. An alias reports under the word typed but shows the
    // usage of the request it stands for.
    const std::vector<Case> cases = {
        {"logout", {sent<R::logout>()}, ""},
        {"logout now", {}, "logout: usage: logout "},
        {"vuoi_giocare_con 7 0", {sent<R::vuoi_giocare_con>(std::uint64_t{7}, string("0"))}, ""},
        {"vuoi_giocare_con 7", {}, "vuoi_giocare_con: usage: vuoi_giocare_con ID DATO"},
        {"vuoi_giocare_con 0x7 d", {}, "vuoi_giocare_con: not a number in range: 0x7"},
        {"add_channel_id 258 'a token'",
         {sent<R::add_channel_id>(std::uint64_t{258}, string("a token"))},
         ""},
        {"add_channel_id -3 t", {}, "add_channel_id: not a number in range: -3"},
        {"cambia_stato 1 3", {sent<R::cambia_stato>(std::uint64_t{1}, std::uint8_t{3})}, ""},
        {"cambia_stato 1 256", {}, "cambia_stato: not a number in range: 256"},
        {"cambia_stato x 256", {}, "cambia_stato: not a number in range: x"},
        {"eliminaNickAuto", {sent<R::eliminaNickAuto>()}, ""},
        {"entra_in_scatto", {sent<R::entra_in_scatto>()}, ""},
        {"esce_da_scatto x", {}, "esce_da_scatto: usage: esce_da_scatto "},
        {"gioco_numero " + kMax, {sent<R::gioco_numero>(~std::uint64_t{0})}, ""},
        {"gioco_numero -1", {}, "gioco_numero: not a number in range: -1"},
        {"invita CREATE:ab", {sent<R::invita>(string("CREATE:ab"))}, ""},
        {"invita", {}, "invita: usage: invita TEXT"},
        {"abbandona_invita", {sent<R::invita>(string("CANCELL"))}, ""},
        {"lingua IT", {sent<R::lingua>(string("IT"))}, ""},
        {"linking_by_link 1 " + kMax,
         {sent<R::linking_by_link>(std::uint64_t{1}, ~std::uint64_t{0})},
         ""},
        {"linking_by_link 1 y", {}, "linking_by_link: not a number in range: y"},
        {"linking_by_name Anna", {sent<R::linking_by_name>(string("Anna"))}, ""},
        {"login_ext tok", {sent<R::login_ext>(string("tok"))}, ""},
        {"login_id_pin 42 -7", {sent<R::login_id_pin>(std::uint64_t{42}, std::int32_t{-7})}, ""},
        {"login_id_pin 42 2147483648", {}, "login_id_pin: not a number in range: 2147483648"},
        {"login_guest Anna", {sent<R::login_guest>(string("Anna"))}, ""},
        {"login_guest ''", {}, ""},  // as the game's login_guest: nothing for an empty name
        {"signUp Bea", {sent<R::signUp>(string("Bea"))}, ""},
        {"giocare_con 7 0 false ''",
         {sent<R::giocare_con>(std::uint64_t{7}, string("0"), false, string(""))},
         ""},
        {"giocare_con 7 0 true", {}, "giocare_con: usage: giocare_con ID DATO OK CONNESSIONE"},
        {"giocare_con 7 0 maybe c", {}, "giocare_con: not a boolean: maybe"},
        {"giocare_con x 0 maybe c", {}, "giocare_con: not a number in range: x"},
        {"remove_channel_id 9 tok",
         {sent<R::remove_channel_id>(std::uint64_t{9}, string("tok"))},
         ""},
        {"lascia_partita_iniziata", {sent<R::lascia_partita_iniziata>()}, ""},
        {"leave_match", {sent<R::lascia_partita_iniziata>()}, ""},
        {"leave_match 1", {}, "leave_match: usage: lascia_partita_iniziata "},
        {"login_comune",
         {sent<R::lingua>(string("ITALIANO")), sent<R::gioco_numero>(protocol::GiocoNumero)},
         ""},
        {"StartGuest Anna",
         {sent<R::lingua>(string("ITALIANO")), sent<R::gioco_numero>(protocol::GiocoNumero),
          sent<R::login_guest>(string("Anna"))},
         ""},
        {"StartGuest", {}, "StartGuest: usage: StartGuest NAME"},
        {"roll", {sent<R::roll>()}, ""},
        {"hold", {sent<R::hold>()}, ""},
        {"roll 1", {}, "roll: usage: roll "},
    };
    // The expectations of all cases are joined, since they share one session: the index in want is
    // also the message number on the wire.
    std::vector<Sent> want;
    std::string want_err;
    for (const auto& c : cases) {
        cli->feed_line(c.line);
        want.insert(want.end(), c.sends.begin(), c.sends.end());
        if (!c.error.empty()) want_err += "pig-cli: " + c.error + "\n";
    }
    ASSERT_TRUE(run_until([&] { return peer.connected(); }));
    ASSERT_TRUE(next_frame());  // the session request
    peer.send(net::frame_session_granted("9"));
    // Data messages by number: a resent copy (the peer acknowledges nothing) is skipped.
    std::vector<Sent> got;
    std::optional<std::uint32_t> beyond;
    // got.size() is the number expected next. With three messages stored, number 2 is a repeated
    // copy and is dropped, 3 is stored, and 5 means that 3 and 4 were passed over, so it goes into
    // beyond.
    auto take = [&](const TieniConnessione::Frame& f) {
        auto p = net::parse_client_payload(f.dato);
        if (p.kind != net::kind::data || p.message.number < got.size()) return;
        // The second half catches a message that follows on correctly when everything wanted has
        // already come.
        if (p.message.number > got.size() || got.size() == want.size()) {
            beyond = p.message.number;
            return;
        }
        // Drops the parser's empty entry 0, to match what scrivi returns.
        got.push_back({p.message.command, {p.message.params.begin() + 1, p.message.params.end()}});
    };
    // Stops at the first number out of line, so that the failure names it instead of waiting for
    // messages that will not come.
    while (got.size() < want.size() && !beyond) {
        auto f = next_frame();
        ASSERT_TRUE(f) << "after " << got.size() << " messages";
        take(*f);
    }
    ASSERT_FALSE(beyond) << "message " << *beyond;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "message " << i;
    // Every line ran in the step that followed the grant; a few more steps send nothing new.
    for (int i = 0; i < 30 && !beyond; ++i) {
        cli->step();
        while (auto f = peer.read_frame(1ms)) take(*f);
    }
    EXPECT_FALSE(beyond) << "message " << *beyond;
    EXPECT_EQ(err.str(), want_err);
}

TEST(RequestsHelp, EveryRequestWithItsUsageWordsInNameOrder) {
    const std::string help = requests_help();
    std::vector<std::string> lines;
    std::istringstream in(help);
    for (std::string l; std::getline(in, l);) {
        // Keeps lines that start with two blanks and have no run of three, so a line padded out to
        // a further column is left to the separate checks at the end.
        if (l.rfind("  ", 0) == 0 && l.find("   ") == std::string::npos) lines.push_back(l);
    }
    // The order is by character code, in which capitals come first: StartGuest leads the list, and
    // signUp stands after roll.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "  StartGuest NAME",
                         "  abbandona_invita",
                         "  add_channel_id ID TOKEN",
                         "  cambia_stato ID STATO",
                         "  eliminaNickAuto",
                         "  entra_in_scatto",
                         "  esce_da_scatto",
                         "  giocare_con ID DATO OK CONNESSIONE",
                         "  gioco_numero NUMBER",
                         "  hold",
                         "  invita TEXT",
                         "  lascia_partita_iniziata",
                         "  lingua LANGUAGE",
                         "  linking_by_link ID LINK_AUTH",
                         "  linking_by_name NAME",
                         "  login_comune",
                         "  login_ext TOKEN",
                         "  login_guest NAME",
                         "  login_id_pin ID PIN",
                         "  logout",
                         "  remove_channel_id ID TOKEN",
                         "  roll",
                         "  signUp NAME",
                         "  vuoi_giocare_con ID DATO",
                     }));
    for (const char* extra : {"  leave_match ", "  send G,C ", "  wait SECONDS ", "  quit "})
        EXPECT_NE(help.find(extra), std::string::npos) << extra;
}

// A move out of turn, or after the match, is refused here and not sent (the server would drop
// it without a word); on turn it goes out. The tool then ends with a failure status.
TEST_F(CliSession, AMoveOutOfTurnIsRefusedAndSaidSo) {
    using namespace protocol;
    using Message = std::pair<net::ByteView, net::Parametri>;
    // The messages are sent and taken in first, then the line is fed. Later steps build on the
    // state left by earlier ones, so their order matters.
    struct Step {
        // The view in a message does not own its bytes; it points at the schema's static command.
        std::vector<Message> from_server;
        const char* line;
        bool sent;
        std::string error;  // without "pig-cli: "
    };
    // The client learns its seat, 0, from tuo_turno_di_gioco and the seat to move from turno. Seat
    // 1 to move refuses both roll and hold; seat 0 lets them through whichever flag comes with it.
    // After risultato1 the roll is refused although seat 0 was the last to move.
    const std::vector<Step> steps = {
        {{}, "roll", true, ""},  // no match known: the server decides
        {{{gruppo2::inizia_partita::comando, gruppo2::inizia_partita::scrivi()},
          {gruppo2::tuo_turno_di_gioco::comando, gruppo2::tuo_turno_di_gioco::scrivi(0)},
          {gruppo2::turno::comando, gruppo2::turno::scrivi(1, true)}},
         "roll",
         false,
         "roll: not your turn (seat 1 is to move, yours is 0); not sent"},
        {{}, "hold", false, "hold: not your turn (seat 1 is to move, yours is 0); not sent"},
        {{{gruppo2::turno::comando, gruppo2::turno::scrivi(0, true)}}, "roll", true, ""},
        {{{gruppo2::turno::comando, gruppo2::turno::scrivi(0, false)}}, "hold", true, ""},
        {{{gruppo2::risultato1::comando, gruppo2::risultato1::scrivi(Stato_Vittoria::perso)}},
         "roll",
         false,
         "roll: the match is over; not sent"},
    };
    ASSERT_TRUE(run_until([&] { return peer.connected(); }));
    ASSERT_TRUE(next_frame());  // the session request
    peer.send(net::frame_session_granted("9"));
    // The moves are checked on a session that can already send, so a missing message cannot be put
    // down to waiting for the grant.
    ASSERT_TRUE(run_until([] { return TieniConnessione::Connessione::pronto_a_inviare.load(); }));

    std::uint32_t from_server = 0;
    std::vector<std::string> got;  // the client's data messages by number
    // Reads until no frame comes for the given time. Only the number expected next is stored, so a
    // resent copy of an earlier move is not counted as a new one.
    auto read_sent = [&](std::chrono::milliseconds for_how_long) {
        while (auto f = peer.read_frame(for_how_long)) {
            auto p = net::parse_client_payload(f->dato);
            if (p.kind == net::kind::data && p.message.number == got.size())
                got.push_back(net::to_hex(p.message.command));
        }
    };
    std::string want_err;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line + (" after message " + std::to_string(from_server)));
        for (const auto& [cmd, params] : step.from_server) {
            peer.send(
                TieniConnessione::Frame(net::encode_data_message(from_server++, cmd, params)));
        }
        // The line must not be fed before the Cli has taken in the step's messages, or it would be
        // judged by the old turn. from_server is already one past the last number sent, just as
        // numero is; a step without messages passes at once.
        ASSERT_TRUE(run_until(
            [&] { return TieniConnessione::Connessione::mex_ricevuto().numero == from_server; }));
        const std::size_t before = got.size();
        cli->feed_line(step.line);
        if (step.sent) {
            ASSERT_TRUE(run_until([&] {
                read_sent(1ms);
                return got.size() > before;
            }));
            // The std::string makes this a comparison of text; two plain char pointers would be
            // compared by address.
            EXPECT_EQ(got.back(), step.line == std::string("roll") ? "02 02" : "02 01");
        } else {
            want_err += "pig-cli: " + step.error + "\n";
            ASSERT_TRUE(run_until([&] { return err.str() == want_err; })) << err.str();
            // A few more steps, with time to read after each, let a move that was sent in spite of
            // the error show up.
            for (int i = 0; i < 10; ++i) {
                cli->step();
                read_sent(2ms);
            }
            EXPECT_EQ(got.size(), before) << "nothing went out";
        }
    }
    EXPECT_EQ(err.str(), want_err);
    EXPECT_EQ(cli->exit_status(), 1);
}

// The peer never grants a session here, so this also shows that quit does not need one. The roll
// fed after it must not keep the Cli running.
TEST_F(CliSession, QuitStopsWithoutWaitingForTheRest) {
    cli->feed_line("wait 0.01");
    cli->feed_line("quit");
    cli->feed_line("roll");
    ASSERT_TRUE(run_until([&] { return !running; }));
    EXPECT_NE(out.str().find("* closed"), std::string::npos);
}

}  // namespace
}  // namespace pig::cli
