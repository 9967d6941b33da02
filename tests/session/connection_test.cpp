// The controller driving a real protocol object against a loopback server: the frames go on
// while a refused sign-in holds the next connection off, and quitting closes the session and
// removes the protocol object.
#include <gtest/gtest.h>

#include "../net/loopback_peer.hpp"
#include "fixture.hpp"
#include "test_wait.hpp"

namespace session_test {
namespace {

using namespace std::chrono_literals;
using pig::net::testing::LoopbackPeer;
using TieniConnessione::Frame;

struct Online : SessionFixture {
    LoopbackPeer peer;

    // A controller that drives the connection to the peer.
    ParametriComunicazione& in_linea(const char* nome = "Sessione") {
        auto& p = controller(nome);
        p.leggi_messaggi = true;
        p.porta = peer.port();
        return p;
    }

    // Runs frames until `pred` holds (or the deadline): the connect thread works meanwhile.
    bool fino_a(const std::function<bool()>& pred) {
        return pig::test::eventually([&] {
            frames(1);
            peer.try_accept();
            return pred();
        });
    }

    std::optional<Frame> leggi() { return peer.read_frame(20ms); }

    // Connected, the session asked for and granted.
    void concessa() {
        ASSERT_TRUE(fino_a([&] { return peer.connected(); }));
        std::optional<Frame> f;
        ASSERT_TRUE(fino_a([&] { return (f = leggi()).has_value(); }));
        ASSERT_EQ(f->dato, pig::net::Bytes{pig::net::kind::session_request});
        peer.send(pig::net::frame_session_granted("77"));
        ASSERT_TRUE(fino_a([] { return TieniConnessione::Connessione::pronto_a_inviare.load(); }));
    }
};

TEST_F(Online, ARefusedSignInHoldsTheNextConnectionOffWithoutStoppingTheFrames) {
    // The sign-out after the refusal goes to scene 1, which has an online controller too.
    e.register_scene(1, "accesso", [this](Engine& en) {
        en.create_object("opzioni").add<OpzioniBase>().lingua = "ENGLISH";
        GameObject& g = en.create_object("VariabiliGlobali");
        auto& lista = g.add<ElencoAnimazioni>();
        g.add<VariabiliGlobali>().elencoGlobale = &lista;
        in_linea("Accesso").scenaLogin = true;
    });
    pc = &in_linea();
    ASSERT_NO_FATAL_FAILURE(concessa());

    peer.send(Frame(pig::net::encode_data_message(0, pig::net::Bytes{1, 13},
                                                  std::vector<pig::net::Bytes>{byte(0)})));
    ASSERT_TRUE(fino_a([&] { return e.scene_index() == 1; }));
    const double rifiuto = e.clock().unscaled_time();
    EXPECT_EQ(DatiOnline::settato, 0);

    // The new connection is made and its session request queued, but nothing writes it.
    ASSERT_TRUE(pig::test::eventually([&] {
        peer.try_accept();
        return peer.accepted() == 2 && comm().outgoing_queued() > 0;
    }));
    const auto prima = e.clock().frame_count();
    seconds(9.5f);
    EXPECT_GT(e.clock().frame_count(), prima + 500);
    EXPECT_GT(comm().outgoing_queued(), 0u);
    EXPECT_FALSE(leggi().has_value());

    // Ten seconds after the refusal the controller drives the connection again.
    std::optional<Frame> f;
    ASSERT_TRUE(fino_a([&] { return (f = leggi()).has_value(); }));
    EXPECT_GE(e.clock().unscaled_time(), rifiuto + ParametriComunicazioneBase::kAttesaDopoRifiuto);
    EXPECT_EQ(f->dato, pig::net::Bytes{pig::net::kind::session_request});
}

TEST_F(Online, QuittingClosesTheSessionAndRemovesTheProtocolObject) {
    pc = &in_linea();
    ASSERT_NO_FATAL_FAILURE(concessa());
    pc->esci_da_scatto();  // queued, not yet written: it goes out before the closing frame

    pig::session::chiudi_all_uscita();
    EXPECT_EQ(ParametriComunicazioneBase::comunicazione, nullptr);
    EXPECT_EQ(pig::protocol::Comunicazione::attuale.load(), nullptr);
    std::optional<Frame> f = peer.read_frame(5s);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(pig::net::parse_client_payload(f->dato).kind, pig::net::kind::data);
    f = peer.read_frame(5s);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(pig::net::parse_client_payload(f->dato).kind, pig::net::kind::closing);
    EXPECT_TRUE(peer.sees_end_of_stream(5s));
    EXPECT_FALSE(peer.try_accept());  // no new connection is made

    // The screen goes on without a protocol object; the frames step as before.
    frames(3);
    EXPECT_THROW(pc->entra_in_scatto(), pig::protocol::OggettoAssente);
}

}  // namespace
}  // namespace session_test
