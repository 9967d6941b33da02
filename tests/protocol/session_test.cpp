// The protocol object on a real loopback connection: the grant signs the player in through the
// identity store, group-1 and group-2 messages reach the mocks, roll goes out as 2,2.
#include <gtest/gtest.h>

#include "../net/loopback_peer.hpp"
#include "log/log.hpp"
#include "mocks.hpp"
#include "test_wait.hpp"

namespace pig::protocol {
namespace {

using namespace std::chrono_literals;
using ::testing::_;
using ::testing::AnyNumber;
using ::testing::Return;

// Runs a protocol object against a loopback peer that the test plays itself, from the first frame
// to a roll. The pump lambda drives both sides: each round calls Update, lets the peer accept and
// then checks a condition. The stages depend on each other: the grant sets off the sign-in, and
// the later number checks count on the sign-in's two messages.
TEST(ProtocolSession, GrantSignsInAndMessagesReachTheScreens) {
    log::log_quiet();
    TieniConnessione::Connessione::reset_class_state();
    net::testing::LoopbackPeer peer;
    ::testing::NiceMock<testing::MockSessione> sessione;
    ::testing::StrictMock<testing::MockGiocatore> giocatore;
    ::testing::StrictMock<testing::MockDatiOnline> dati;
    ::testing::NiceMock<testing::MockNavigazione> nav;
    FixedLanguage opzioni{"ITALIANO"};
    // Supplies the match screen as a default answer, without demanding that anyone asks for it.
    ON_CALL(sessione, giocatore()).WillByDefault(Return(&giocatore));

    net::ConnectionSettings settings;
    // A check every 20 ms and a pause of 1 ms keep the waiting short.
    settings.check_interval_s = 0.02f;
    settings.close_pause = 1ms;
    Comunicazione comm("127.0.0.1", peer.port(), settings);
    attach(comm, {&sessione, &giocatore, &dati, &nav, &opzioni});

    EXPECT_CALL(sessione, connessione_in_corso()).Times(::testing::AtLeast(1));
    EXPECT_CALL(sessione, set_cartello_connessione_in_corso_attivo(false));
    // The mock plays the identity store by signing in from within the callback, which queues the
    // language and the game number.
    EXPECT_CALL(dati, riconnettiti()).WillOnce([&] { comm.login_comune(); });
    EXPECT_CALL(sessione, numeroConnessioniAttive(5));
    EXPECT_CALL(giocatore, valore_dado(4, 1));

    auto pump = [&](const std::function<bool()>& p) {
        return pig::test::eventually([&] {
            comm.Update();
            peer.try_accept();
            return p();
        });
    };
    ASSERT_TRUE(pump([&] { return peer.connected(); }));
    std::optional<TieniConnessione::Frame> f;
    ASSERT_TRUE(pump([&] { return (f = peer.read_frame(5ms)).has_value(); }));
    // The first frame from the client is the single byte 1, sent before the peer has granted
    // anything.
    EXPECT_EQ(f->dato, Bytes{1});
    peer.send(net::frame_session_granted("77"));
    ASSERT_TRUE(pump([&] { return TieniConnessione::Connessione::pronto_a_inviare.load(); }));

    // The sign-in queued by the identity store, then the same again from the resend list.
    std::vector<std::string> cmds;
    // Reads at most one frame per round until four have come. Taking the repeated pair here keeps
    // it from being mistaken for the roll further down.
    ASSERT_TRUE(pump([&] {
        if (auto g = peer.read_frame(5ms))
            cmds.push_back(net::to_hex(net::parse_client_payload(g->dato).message.command));
        return cmds.size() == 4;
    }));
    EXPECT_EQ(cmds, (std::vector<std::string>{"01 21", "01 1F", "01 21", "01 1F"}));

    peer.send(TieniConnessione::Frame(
        net::encode_data_message(0, gruppo1::numeroConnessioniAttive::comando,
                                 gruppo1::numeroConnessioniAttive::scrivi(5))));
    peer.send(TieniConnessione::Frame(net::encode_data_message(
        1, gruppo2::valore_dado::comando, gruppo2::valore_dado::scrivi(4, 1))));
    // The messages numbered 0 and 1 bring the counter to 2, so both have been received before the
    // roll.
    ASSERT_TRUE(pump([&] { return TieniConnessione::Connessione::mex_ricevuto().numero == 2; }));

    comm.roll();
    std::optional<net::Payload> rolled;
    ASSERT_TRUE(pump([&] {
        auto g = peer.read_frame(5ms);
        // Frames with another first byte are passed over, because only those starting with 0 are
        // parsed as messages here.
        if (g && g->dato[0] == 0) rolled = net::parse_client_payload(g->dato);
        return rolled.has_value();
    }));
    EXPECT_EQ(rolled->message.command, (Bytes{2, 2}));
    // The sign-in used numbers 0 and 1. Sending them again took no new ones, so the roll gets 2.
    EXPECT_EQ(rolled->message.number, 2u);
}

}  // namespace
}  // namespace pig::protocol
