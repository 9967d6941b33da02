// VisualizzaSeConnesso against a real protocol object and a server stand-in on loopback: its
// object is visible exactly while the connection is down, from the frame in which that is seen.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/engine.hpp"
#include "friends/comportamenti.hpp"
#include "log/log.hpp"
#include "loopback_peer.hpp"
#include "net/frame.hpp"
#include "protocol/comunicazione.hpp"

using namespace pig::engine;
using pig::protocol::Comunicazione;
using TieniConnessione::Connessione;
using namespace std::chrono_literals;

namespace {

// Short check intervals let the connection come up within a test, and the timeouts of 2 s and 1 s
// stay far below the 20 s that pump allows.
pig::net::ConnectionSettings veloci() {
    pig::net::ConnectionSettings s;
    s.check_interval_s = 0.02f;
    s.first_interval_step_s = 0.02f;
    s.first_interval_max_s = 0.08f;
    s.connect_timeout = 2000ms;
    s.frame_timeout = 1000ms;
    s.close_pause = 1ms;
    return s;
}

// Joins a real Comunicazione to the loopback peer. The connection state and Comunicazione::attuale
// are class-wide, so they are set up before each test and put back after it.
class Connected : public ::testing::Test {
  protected:
    Connected() {
        Connessione::reset_class_state();
        pig::log::log_quiet();
        Comunicazione::attuale = &comm;
    }
    ~Connected() override {
        // Cleared first, so that nothing run by engine.clear() can reach the protocol object
        // through it; only then is the connection stopped and the class state reset.
        Comunicazione::attuale = nullptr;
        engine.clear();
        comm.ferma();
        Connessione::reset_class_state();
    }

    // Runs the connection's own step until `p` holds; false after a generous deadline.
    template <class P>
    bool pump(P p) {
        const auto fine = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < fine) {
            // The condition is tested after the connection has stepped and the peer has had its
            // chance to accept, so it sees the result of this round. Nothing else here calls
            // Update, so a wait outside pump makes no progress.
            comm.Update();
            peer.try_accept();
            if (p()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Up to a session granted under `id`.
    void concedi(const std::string& id) {
        ASSERT_TRUE(pump([&] { return peer.connected(); }));
        std::optional<pig::net::Frame> richiesta;
        // The condition also stores the frame it reads. The grant is sent only once the client's
        // first frame has arrived.
        ASSERT_TRUE(pump([&] { return (richiesta = peer.read_frame(5ms)).has_value(); }));
        peer.send(pig::net::frame_session_granted(id));
        ASSERT_TRUE(pump([&] {
            // Both are needed: the ready flag alone does not tell which session was granted.
            return Connessione::pronto_a_inviare.load() && comm.str_numero_connessione() == id;
        }));
    }

    // Must stay above comm, whose initializer asks it for the port; members are destroyed in
    // reverse order, so the peer also outlives comm.
    pig::net::testing::LoopbackPeer peer;
    Comunicazione comm{"127.0.0.1", peer.port(), veloci()};
    // Never stepped by pump and never granted a session, so its connection number stays empty.
    Comunicazione senza_sessione{"127.0.0.1", 1};
    Engine engine;
};

TEST_F(Connected, TheObjectIsVisibleExactlyWhileTheConnectionIsDown) {
    auto& o = engine.create_object("Avviso");
    auto& segnale = o.add_child("NonConnesso");
    auto& v = o.add<VisualizzaSeConnesso>();
    v.oggettoDaVisualizzare = segnale;
    v.server_gia_online = false;  // configured: thought up, and shown

    concedi("s1");
    // With the connection up and the flag already false there is no change to react to, so the
    // object stays visible as configured.
    engine.step(1.0f / 60);
    EXPECT_TRUE(segnale.active_self()) << "up from the start: left as configured";
    EXPECT_FALSE(v.server_gia_online);

    // One change to the connection; giu says whether it is down afterwards.
    struct Step {
        const char* name;
        std::function<void()> cambia;
        bool giu;
    };
    // The rows run on the same objects, each from the state the one before left, and alternate
    // between down and up. Reordering them would lose the transitions.
    const Step steps[] = {
        {"session reset by the server",
         [&] {
             peer.send(pig::net::frame_session_reset());
             ASSERT_TRUE(pump([&] { return comm.str_numero_connessione().empty(); }));
         },
         true},
        {"granted again",
         [&] {
             peer.send(pig::net::frame_session_granted("s2"));
             ASSERT_TRUE(pump([&] {
                 return Connessione::pronto_a_inviare.load() &&
                        comm.str_numero_connessione() == "s2";
             }));
         },
         false},
        {"no protocol object", [&] { Comunicazione::attuale = nullptr; }, true},
        {"the protocol object back", [&] { Comunicazione::attuale = &comm; }, false},
        {"not ready to send", [&] { Connessione::pronto_a_inviare = false; }, true},
        {"ready again", [&] { Connessione::pronto_a_inviare = true; }, false},
        {"ready but no connection number", [&] { Comunicazione::attuale = &senza_sessione; }, true},
        {"the connected object back", [&] { Comunicazione::attuale = &comm; }, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.cambia();
        // connessione_su() reflects the change at once, while the object follows only in the next
        // step.
        EXPECT_EQ(VisualizzaSeConnesso::connessione_su(), !s.giu);
        engine.step(1.0f / 60);
        EXPECT_EQ(segnale.active_self(), s.giu);
        // In spite of its name, the flag is expected to be true while the connection is down.
        EXPECT_EQ(v.server_gia_online, s.giu);
        engine.step(1.0f / 60);
        EXPECT_EQ(segnale.active_self(), s.giu) << "and it stays so";
    }
}

TEST_F(Connected, AHiddenObjectShowsInTheFirstFrameWhileThereIsNoConnection) {
    auto& o = engine.create_object("Avviso");
    auto& segnale = o.add_child("NonConnesso");
    // Hidden, and no session is granted in this test, so the first step has to show the object by
    // itself.
    segnale.set_active(false);
    auto& v = o.add<VisualizzaSeConnesso>();
    v.oggettoDaVisualizzare = segnale;
    engine.step(1.0f / 60);
    EXPECT_TRUE(segnale.active_self());
    EXPECT_TRUE(v.server_gia_online);
}

}  // namespace
