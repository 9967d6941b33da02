// The delayed calls of Utili, the platform queries and the age-dependent visibility.
#include "ui/utili.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "ui/eta_e_adv.hpp"
#include "ui/piattaforma.hpp"
#include "ui/visibilita.hpp"

using namespace pig::engine;
using pig::ui::Utili;
using ui_test::WindowsFixture;

namespace {

class Host : public Behaviour {};

// Records its own per-frame calls, and starts a routine in the frame it is told to.
class Registra : public Behaviour {
  public:
    std::vector<std::string>* log = nullptr;
    std::string nome;
    std::function<void(Registra&)> al_primo;

  protected:
    void update() override {
        log->push_back("update " + nome);
        // The member is emptied before the callable runs, so it fires in the first update only,
        // and the callable stays alive as a temporary until its call returns.
        if (al_primo) std::exchange(al_primo, {})(*this);
    }
};

class DelayedCalls : public WindowsFixture {
  protected:
    // The base fixture is constructed before this member, so the engine already exists when the
    // object is created here.
    Host& host = engine.create_object("Host").add<Host>();
    // The frame (clock count) in which the action ran.
    std::optional<std::uint64_t> chiamata;
    // The action captures the fixture and stores the clock count; an empty optional therefore
    // means that it has not run since the last reset.
    Utili::Azione segna() {
        return [this] { chiamata = engine.clock().frame_count(); };
    }
};

TEST_F(DelayedCalls, FramesPassBeforeTheAction) {
    for (std::int32_t n : {0, 1, 3}) {
        SCOPED_TRACE(n);
        chiamata.reset();
        const auto inizio = engine.clock().frame_count();
        host.start_routine(Utili::aspettaFramesEsegui(n, segna()));
        if (n == 0) {
            ASSERT_TRUE(chiamata) << "0 frames: at once, before any frame runs";
            EXPECT_EQ(*chiamata, inizio);
            // Zero frames has no "too early" moment to look at, and the code below would ask for
            // frames(-1).
            continue;
        }
        // For n = 3, two frames pass without the action and the third runs it, at a count of
        // inizio + 3. Checking both sides catches a call that is one frame early as well as one
        // that is late.
        frames(n - 1);
        EXPECT_FALSE(chiamata) << "too early";
        frames(1);
        ASSERT_TRUE(chiamata);
        EXPECT_EQ(*chiamata, inizio + static_cast<std::uint64_t>(n));
    }
}

TEST_F(DelayedCalls, NegativeFrameCountIsRefusedAtTheCall) {
    // The routine is never handed to a behaviour, so the exception has to come from building it
    // and not from its first step.
    EXPECT_THROW((void)Utili::aspettaFramesEsegui(-1, segna()), std::invalid_argument);
}

TEST_F(DelayedCalls, SecondsAreGameTime) {
    // 1/64 s frames: half a second is 32 frames at scale 1, 64 at scale 0.5.
    struct Caso {
        float scala;
        std::uint64_t frame;
    };
    // At scale 0.5 a frame adds only 1/128 s of game time, so half a second needs 0.5 * 128 = 64
    // frames.
    for (Caso c : {Caso{1.0f, 32}, Caso{0.5f, 64}}) {
        SCOPED_TRACE(c.scala);
        chiamata.reset();
        engine.clock().set_time_scale(c.scala);
        const auto inizio = engine.clock().frame_count();
        host.start_routine(Utili::aspettaSecondiEsegui(0.5f, segna()));
        // Stopping one frame short of the target and then adding one pins the exact frame. These
        // times are sums of powers of two, so no rounding can shift the result.
        frames(static_cast<int>(c.frame) - 1);
        EXPECT_FALSE(chiamata);
        frames(1);
        ASSERT_TRUE(chiamata);
        EXPECT_EQ(*chiamata - inizio, c.frame);
    }
}

TEST_F(DelayedCalls, EndOfFrameRunsAfterEveryPerFrameCallOfThatFrame) {
    std::vector<std::string> log;
    auto& a = engine.create_object("A").add<Registra>();
    auto& b = engine.create_object("B").add<Registra>();
    // Both pointers must be set before the first frame, since update dereferences the log without
    // a check.
    a.log = b.log = &log;
    a.nome = "A";
    b.nome = "B";
    // A starts the routine from inside its own update, while B has yet to be called. "fine" must
    // still land after "update B", which shows that it waits for the whole round of updates.
    a.al_primo = [&](Registra& r) {
        r.start_routine(Utili::aspettaFineFrameEsegui([&] { log.push_back("fine"); }));
    };
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"update A", "update B", "fine"}));
    frames(1);
    // Three entries from the first frame plus one update each from A and B make five; a repeated
    // action would give six.
    EXPECT_EQ(log.size(), 5u) << "once only";
}

TEST_F(DelayedCalls, EndsWithItsBehaviour) {
    host.start_routine(Utili::aspettaFramesEsegui(2, segna()));
    // One of the two frames has passed, so the action is still pending when its behaviour is
    // destroyed. The three frames after that would be more than enough for it to run.
    frames(1);
    engine.destroy(host);
    frames(3);
    EXPECT_FALSE(chiamata);
}

class Visibility : public WindowsFixture {
  protected:
    template <class V>
    bool mostrato(std::int32_t min_age) {
        auto& o = engine.create_object("Oggetto");
        // The object is inactive while the component is added and its minimum age set, so the
        // component decides with the final value when it is activated. The result is whether the
        // object is still active after that decision.
        o.set_active(false);
        o.add<V>().minAge = min_age;
        o.set_active(true);
        return o.active_self();
    }
};

TEST_F(Visibility, FollowsAgeAndPlatform) {
    enum Tipo { android, ios, ios_android, annunci };
    struct Caso {
        const char* piattaforma;
        std::int32_t eta;
        std::int32_t min_age;
        Tipo tipo;
        bool mostrato;
    };
    // The age must be strictly greater than the minimum: 13 against 12 shows the object, 12
    // against 12 hides it. An age of 0 hides it too, and the phone kinds also need a matching
    // platform.
    const Caso casi[] = {
        {"Linux", 13, 12, annunci, true},      {"Linux", 12, 12, annunci, false},
        {"Linux", 0, 12, annunci, false},      {"Linux", 30, 40, annunci, false},
        {"Linux", 13, 12, android, false},     {"Linux", 13, 12, ios, false},
        {"Linux", 13, 12, ios_android, false}, {"Android", 13, 12, android, true},
        {"Android", 13, 12, ios, false},       {"Android", 13, 12, ios_android, true},
        {"Android", 12, 12, android, false},   {"iOS", 13, 12, ios, true},
        {"iOS", 13, 12, android, false},       {"iOS", 13, 12, ios_android, true},
        {"iOS", 0, 12, ios_android, false},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(std::string(c.piattaforma) + " age " + std::to_string(c.eta) + " min " +
                     std::to_string(c.min_age) + " kind " + std::to_string(c.tipo));
        // Platform and age are global settings that the component reads when it is activated, so
        // both are set before mostrato runs.
        pig::ui::simula_piattaforma(c.piattaforma);
        pig::ui::EtaEAdv::age = c.eta;
        bool visto = false;
        switch (c.tipo) {
            case android:
                visto = mostrato<pig::ui::VisibileSeAndroid>(c.min_age);
                break;
            case ios:
                visto = mostrato<pig::ui::VisibileSeIOS>(c.min_age);
                break;
            case ios_android:
                visto = mostrato<pig::ui::VisibileSeIOSAndroid>(c.min_age);
                break;
            case annunci:
                visto = mostrato<pig::ui::VisibileSeAnnunciPersonalizzatiEEtaMaggiore>(c.min_age);
                break;
        }
        EXPECT_EQ(visto, c.mostrato);
    }
}

TEST_F(Visibility, DefaultMinimumAgeIsTwelveAndTheDesktopIsNeitherPhone) {
    // The component is built on its own, without an object, so the age read here is the member's
    // initial value.
    pig::ui::VisibileSeAnnunciPersonalizzatiEEtaMaggiore v;
    EXPECT_EQ(v.minAge, 12);
    EXPECT_FALSE(pig::ui::IsAndroid::isAndroid());
    EXPECT_FALSE(pig::ui::IsIOS::isIOS());
}

}  // namespace
