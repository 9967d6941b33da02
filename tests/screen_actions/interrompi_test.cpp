/*
 * Checks the registry of interruptible entries that the global state holds, InterrompiAzioni. Its
 * run calls interrompi on one-shot entries, which are then forgotten, and on kept entries, which
 * stay for the next run. Some tests register plain counters by hand; others add the ready-made
 * components to scene objects, where a frame has to pass before the entry is registered.
 * Destruction is queued until the end of a frame, so tests look at an object both before and after
 * the frame that follows a run.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "log/log.hpp"

using pig::log::LogLevel;

using pig::log::set_log_capture;

using namespace pig::engine;
using testing_fixture::SceneFixture;

namespace {
struct Counting : Interrompi {
    int calls = 0;
    bool fail = false;
    // Counts before it throws, so a failing entry still shows that it was called.
    void interrompi() override {
        ++calls;
        if (fail) throw std::runtime_error("entry failed");
    }
};
}  // namespace

using Registry = SceneFixture;

// Both calls of the doubled entry come from the first run; the second run reaches just the kept
// one, which ends at 2 as well.
TEST_F(Registry, OneShotEntriesRunOnceKeptEntriesEveryTime) {
    InterrompiAzioni& r = *globali->interrompi;
    Counting once, kept, twice;
    r.aggiungiInterr(once);
    r.aggiungiInterr(twice);
    r.aggiungiInterr(twice);
    r.aggiungiInterrGlobali(kept);
    r.interrompi();
    r.interrompi();
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(twice.calls, 2) << "registered twice, interrupted twice";
    EXPECT_EQ(kept.calls, 2);
    EXPECT_TRUE(r.azioniDaInterrompere.empty());
}

TEST_F(Registry, AFailingEntryDoesNotStopTheOthers) {
    InterrompiAzioni& r = *globali->interrompi;
    Counting bad, after, kept;
    bad.fail = true;
    // Registered first, so the throw comes before the other one-shot entry and before the kept
    // one, and has to be contained for both.
    r.aggiungiInterr(bad);
    r.aggiungiInterr(after);
    r.aggiungiInterrGlobali(kept);
    set_log_capture([](LogLevel, std::string_view) {});
    r.interrompi();
    set_log_capture({});
    EXPECT_EQ(after.calls, 1);
    EXPECT_EQ(kept.calls, 1);
}

TEST_F(Registry, RemoveTakesTheFirstOneShotOccurrenceOnly) {
    InterrompiAzioni& r = *globali->interrompi;
    Counting e;
    r.aggiungiInterr(e);
    r.aggiungiInterr(e);
    r.aggiungiInterrGlobali(e);
    // The entry stands in the registry three times, two one-shot and one kept; removal takes away
    // a single one-shot, which leaves two calls.
    r.rimuoviInterr(e);
    r.interrompi();
    EXPECT_EQ(e.calls, 2) << "one one-shot left plus the kept entry";
}

TEST_F(Registry, DestroyObjectEntryGoesAtTheFirstRunOnly) {
    GameObject& piece = root->add_child("piece");
    piece.add<InterrompiDistruggiOggetto>();
    frames(1);  // entries register when they start
    Handle<GameObject> h(piece);
    ASSERT_EQ(globali->interrompi->azioniDaInterrompere.size(), 1u);
    globali->interrompi->interrompi();
    EXPECT_TRUE(h) << "destruction takes effect after the run";
    frames(1);
    EXPECT_FALSE(h);
    globali->interrompi->interrompi();  // nothing left to touch
    EXPECT_TRUE(globali->interrompi->azioniDaInterrompere.empty());
}

// The entry leaves the registry together with its object, so a later run finds no reference to a
// destroyed component.
TEST_F(Registry, AOneShotEntryDestroyedBeforeTheRunIsNotCalled) {
    GameObject& piece = root->add_child("piece");
    piece.add<InterrompiDistruggiOggetto>();
    frames(1);
    engine.destroy(piece);
    frames(1);
    EXPECT_TRUE(globali->interrompi->azioniDaInterrompere.empty());
}

TEST_F(Registry, GlobalSoundsStopAndStayLocalSoundsGo) {
    GameObject& music = root->add_child("music");
    auto& m = music.add<AudioSource>();
    // A looping sound does not end by itself, so silence after the run must come from the
    // interruption.
    m.loop = true;
    // Set before the first frame, because registration happens there and the flag decides between
    // the kept and the one-shot list.
    music.add<InterrompiSuono>().globale = true;
    GameObject& die = root->add_child("die");
    auto& d = die.add<AudioSource>();
    d.loop = true;
    die.add<InterrompiSuono>();
    frames(1);
    Handle<GameObject> hm(music), hd(die);
    for (int run = 0; run < 2; ++run) {
        m.play();
        // The first run destroys die, so the second pass has to check the handle before it plays
        // the sound.
        if (hd) hd->get<AudioSource>()->play();
        globali->interrompi->interrompi();
        EXPECT_FALSE(m.is_playing()) << run;
        frames(1);
        EXPECT_TRUE(hm) << run;
        EXPECT_FALSE(hd) << run;
    }
    (void)d;
}

TEST_F(Registry, EnableObjectEntryIsKeptAndSkippedOnceItsObjectIsGone) {
    GameObject& board = root->add_child("board");
    board.add<InterrompiAbilitaOggetto>().abilita = false;
    GameObject& menu = root->add_child("menu");
    menu.add<InterrompiAbilitaOggetto>().abilita = true;
    frames(1);
    // Hidden by hand so that the run has something to change. The entry sits on this same hidden
    // object and is still called.
    menu.set_active(false);
    globali->interrompi->interrompi();
    EXPECT_FALSE(board.active_self());
    EXPECT_TRUE(menu.active_self());
    engine.destroy(board);
    frames(1);
    // Unlike a one-shot entry, the kept one of the destroyed board stays in the list, so the count
    // is still 2 and the run has to skip it.
    EXPECT_EQ(globali->interrompi->azioniDaInterrompereGlobali.size(), 2u);
    globali->interrompi->interrompi();  // never reaches the destroyed object
    EXPECT_TRUE(menu.active_self());
}

// Hiding or disabling leaves an entry callable; being queued for destruction stops it at once,
// even though the object exists until the frame ends.
TEST_F(Registry, OnlyDestructionSkipsAnEntry) {
    struct Entry : Behaviour, Interrompi {
        // Points to a counter outside the entry, so the count does not depend on the entry's
        // lifetime.
        int* calls = nullptr;
        void interrompi() override { ++*calls; }
    };
    struct Case {
        const char* name;
        std::function<void(Engine&, GameObject& piece, Entry&)> apply;
        int calls;  // registered one-shot and kept: 2 when interrupted
    };
    const Case cases[] = {
        {"alive", [](Engine&, GameObject&, Entry&) {}, 2},
        {"object hidden", [](Engine&, GameObject& p, Entry&) { p.set_active(false); }, 2},
        {"parent hidden", [](Engine&, GameObject& p, Entry&) { p.parent()->set_active(false); }, 2},
        {"entry disabled", [](Engine&, GameObject&, Entry& e) { e.set_enabled(false); }, 2},
        {"entry queued for destruction", [](Engine& e, GameObject&, Entry& en) { e.destroy(en); },
         0},
        {"object queued for destruction", [](Engine& e, GameObject& p, Entry&) { e.destroy(p); },
         0},
        {"parent queued for destruction",
         [](Engine& e, GameObject& p, Entry&) { e.destroy(*p.parent()); }, 0},
    };
    InterrompiAzioni& r = *globali->interrompi;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject& holder = root->add_child("holder");
        GameObject& piece = holder.add_child("piece");
        auto& entry = piece.add<Entry>();
        int calls = 0;
        entry.calls = &calls;
        r.aggiungiInterr(entry);
        r.aggiungiInterrGlobali(entry);
        c.apply(engine, piece, entry);
        r.interrompi();  // before the end of the frame: the queued ones are still there
        EXPECT_EQ(calls, c.calls);
        engine.destroy(holder);
        frames(1);
        // Kept entries stay listed after their object is destroyed, so they are dropped here and
        // the next row starts with an empty list.
        r.azioniDaInterrompereGlobali.clear();
    }
}
