/*
 * Steps a headless scene frame by frame and checks when an ElencoAnimazioni starts, ends or drops
 * the actions appended to it. Actions write texts into the fixture's log as they run, so comparing
 * the log after a number of frames pins both order and timing. crea_animazione places an action on
 * a game object and in the list: an idle top-level list moves it to azioni_in_movimento at once,
 * otherwise it waits in animazioni_da_fare. A frame lasts 1/64 s, so seconds times 64 gives the
 * frames a wait spans, and the next action does its work in the frame after the wait has ended.
 */
#include <gtest/gtest.h>

#include "engine/device.hpp"
#include "fixture.hpp"
#include "log/log.hpp"

using pig::log::LogLevel;

using pig::log::set_log_capture;

using namespace pig::engine;
using testing_fixture::kFrame;
using testing_fixture::SceneFixture;

using Actions = SceneFixture;

// Three actions take three frames: "a" is already in motion when the first frame begins, "b" and
// "c" follow one frame apart, and both queues are empty after the third.
TEST_F(Actions, QuickActionsRunOneAFrameInOrder) {
    note("a");
    note("b");
    note("c");
    EXPECT_TRUE(log.empty()) << "an action works from its first step, in a later frame";
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    frames(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(lista->azioni_in_movimento.empty());
    EXPECT_TRUE(lista->animazioni_da_fare.empty());
}

// Starting at once does not mean running at once: the action is in motion before Set is called,
// but its first step comes with the next frame, so a caller can still fill its fields.
TEST_F(Actions, FieldsFilledAfterTheAppendAreInPlaceForTheFirstStep) {
    auto& a = lista->crea_animazione<AzionePersonalizzata>(*root);
    EXPECT_EQ(lista->azioni_in_movimento.size(), 1u) << "an idle top-level list starts it at once";
    a.Set([this] { log.push_back("filled late"); });
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"filled late"}));
}

TEST_F(Actions, AWaitEndsInTheFirstFramePastItsTime) {
    // 0.5 s is 32 frames, and both 0.5 and 1/64 are exact in binary, so the sum meets the limit
    // without rounding and the comparison is tested right at its edge.
    lista->crea_animazione<Attesa>(*root).secondi = 0.5f;
    note("after");
    frames(32);  // exactly 0.5 s: not yet past
    EXPECT_TRUE(log.empty());
    frames(1);  // the wait ends in this frame
    EXPECT_TRUE(log.empty());
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"after"}));
}

TEST_F(Actions, WaitsStandStillWhileTheGameTimeIsStopped) {
    lista->crea_animazione<Attesa>(*root).secondi = 0.1f;
    note("after");
    // With the scale at 0 the 100 frames add no game time; at scale 1 they would be over 1.5 s,
    // far past the wait.
    engine.clock().set_time_scale(0);
    frames(100);
    EXPECT_TRUE(log.empty());
    engine.clock().set_time_scale(1);
    // 0.1 s is 6.4 frames, so the wait ends in the seventh and "after" runs in the eighth, within
    // these ten.
    frames(10);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(Actions, AnOptionalWaitFollowsOnlyWhenPositive) {
    struct Case {
        std::optional<float> wait;
        std::size_t pending;
    };
    // The action itself starts at once in the idle list, so the pending count shows just the wait
    // added behind it: none for an absent, zero or negative time, one for 0.25.
    for (const Case c : {Case{std::nullopt, 0}, Case{0.f, 0}, Case{-1.f, 0}, Case{0.25f, 1}}) {
        lista->crea_animazione<AzionePersonalizzata>(*root, c.wait);
        EXPECT_EQ(lista->animazioni_da_fare.size(), c.pending);
        if (c.pending) {
            EXPECT_NE(dynamic_cast<Attesa*>(lista->animazioni_da_fare.front().get()), nullptr);
        }
        // Enough for the longest row: 0.25 s is 16 frames, plus a few for the action and the
        // hand-over. The list must be idle again, or the next row's action would count as pending
        // too.
        frames(40);
        EXPECT_TRUE(lista->animazioni_da_fare.empty() && lista->azioni_in_movimento.empty());
    }
}

// The object is hidden before the append, and the append still succeeds; the action is dropped
// when its turn comes, and its component leaves the object as well.
TEST_F(Actions, AnActionOnAnInactiveObjectIsSkipped) {
    GameObject& hidden = root->add_child("hidden");
    hidden.set_active(false);
    note("first");
    note("skipped", &hidden);
    note("third");
    frames(5);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
    frames(1);
    EXPECT_EQ(hidden.behaviour_count(), 0u) << "a skipped action does not linger";
}

// The tap wait would hold the list for good, since no press is injected. Destroying its object
// must release the list just as a normal end does.
TEST_F(Actions, DestroyingTheRunningActionsObjectLetsTheListGoOn) {
    GameObject& board = root->add_child("board");
    lista->crea_animazione<AttesaTap>(board);
    note("next");
    frames(3);
    EXPECT_TRUE(log.empty());
    engine.destroy(board);
    frames(2);
    EXPECT_EQ(log, (std::vector<std::string>{"next"}));
}

TEST_F(Actions, DestroyingAPendingActionTakesItOut) {
    GameObject& board = root->add_child("board");
    // This wait sits on root and keeps the list busy, so the two notes are still pending when
    // board is destroyed.
    lista->crea_animazione<AttesaTap>(*root);
    note("gone", &board);
    note("kept");
    engine.destroy(board);
    frames(1);
    // Just "kept" is left: the destroyed action has removed itself from the queue before its turn,
    // while the wait is still in motion.
    EXPECT_EQ(lista->animazioni_da_fare.size(), 1u);
    engine.input().inject_pointer_down();
    frames(3);
    EXPECT_EQ(log, (std::vector<std::string>{"kept"}));
}

TEST_F(Actions, TapWaitsEndOnAPressOrOnATouchAlreadyThere) {
    lista->crea_animazione<AttesaTap>(*root);
    note("tapped");
    frames(5);
    EXPECT_TRUE(log.empty());
    engine.input().inject_pointer_down();
    // The wait ends in the first of these frames and "tapped" runs in the second.
    frames(2);
    EXPECT_EQ(log.size(), 1u);
    engine.input().inject_touches(1);
    // This frame passes before the wait exists, so the touch is an old one by the time the wait
    // first looks.
    frames(1);
    lista->crea_animazione<AttesaTap>(*root);
    note("touch");
    frames(2);
    EXPECT_EQ(log.back(), "touch") << "a touch still on the screen ends it at once";
}

TEST_F(Actions, TapOrTimeWhicheverFirst) {
    lista->crea_animazione<AttesaTapTempo>(*root).secondi = 0.25f;
    note("timed out");
    // 0.25 s is 16 frames: the wait ends in the 17th, and its follower can run in the 18th at the
    // earliest.
    frames(17);
    EXPECT_EQ(log.size(), 0u);
    frames(2);
    EXPECT_EQ(log.size(), 1u);
    // 100 s is 6400 frames, so in the few frames below just the press can end it.
    lista->crea_animazione<AttesaTapTempo>(*root).secondi = 100;
    note("tapped");
    frames(2);
    engine.input().inject_pointer_down();
    frames(2);
    EXPECT_EQ(log.back(), "tapped");
}

TEST_F(Actions, ASoundWaitedForHoldsTheNextAction) {
    auto& src = root->add<AudioSource>();
    // The clip lasts 0.25 s, which is 16 frames: the log is checked while those run and again
    // three frames later.
    src.clip = std::make_shared<AudioClip>(AudioClip{"Suoni/x", 0.25f});
    lista->crea_animazione<AzioneRiproduciSuono>(*root).dati(&src, true);
    note("after");
    frames(1);
    EXPECT_TRUE(src.is_playing());
    frames(15);
    EXPECT_TRUE(log.empty());
    frames(3);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(Actions, ASoundNotWaitedForLetsTheNextActionStartAtOnce) {
    auto& src = root->add<AudioSource>();
    // Ten seconds outlast the two frames below, so the sound is still playing when "after" has
    // run.
    src.clip = std::make_shared<AudioClip>(AudioClip{"Suoni/x", 10.f});
    lista->crea_animazione<AzioneRiproduciSuono>(*root).dati(&src, false);
    note("after");
    frames(2);
    EXPECT_TRUE(src.is_playing());
    EXPECT_EQ(log.size(), 1u);
}

// Four actions in a row, two of which throw. The list must treat a throw as the end of the action,
// or "seven" and "after" would never be logged.
TEST_F(Actions, AFailingCallDoesNotHoldTheList) {
    lista->crea_animazione<AzionePersonalizzata>(*root).Set([] { throw std::runtime_error("x"); });
    auto& p = lista->crea_animazione<AzionePersonalizzataConParametro>(*root);
    p.parametro = 3;
    p.azione = [](const std::any&) { throw std::runtime_error("with parameter"); };
    auto& q = lista->crea_animazione<AzionePersonalizzataConParametro>(*root);
    q.parametro = std::string("seven");
    // any_cast needs the exact type stored, hence the std::string built above instead of a plain
    // literal, which would be held as const char*.
    q.azione = [this](const std::any& v) { log.push_back(std::any_cast<std::string>(v)); };
    note("after");
    std::vector<std::string> errors;
    set_log_capture([&](LogLevel l, std::string_view s) {
        if (l == LogLevel::error) errors.emplace_back(s);
    });
    frames(5);
    // Replaces the lambda, which refers to the local errors, before that vector goes out of scope.
    set_log_capture({});
    EXPECT_EQ(log, (std::vector<std::string>{"seven", "after"}));
    EXPECT_EQ(errors.size(), 1u) << "only the call with a parameter logs its failure";
}

// The actions sit on root and not on board: board starts hidden, and an action on an inactive
// object is dropped when its turn comes.
TEST_F(Actions, ShowHideAndTexts) {
    GameObject& board = root->add_child("board");
    board.set_active(false);
    auto& label = board.add<Label>();
    auto& rich = board.add<RichLabel>();
    lista->crea_animazione<SetActive>(*root).set(&board, true);
    lista->crea_animazione<SetText>(*root).set(&label, std::string("Hai vinto"));
    lista->crea_animazione<SetText>(*root).set(&label, std::nullopt);  // stores nothing
    lista->crea_animazione<SetTextRicco>(*root).set(&rich, "<s>cmp1</s>");
    // numero_carte is left untouched, which gives the count of 0 checked below.
    lista->crea_animazione<CambiaValore>(*root).testo = &label;
    frames(1);
    EXPECT_TRUE(board.active_self());
    // One frame for each of the three text actions; the second finds no text and leaves "Hai
    // vinto" in place.
    frames(3);
    EXPECT_EQ(label.text, "Hai vinto");
    EXPECT_EQ(rich.text, "<s>cmp1</s>");
    frames(1);
    EXPECT_FALSE(board.active_self()) << "a count of 0 hides the label's object";
    // A count above 0 does the reverse of the last one: it shows the label's object again and
    // writes the number.
    auto& count = lista->crea_animazione<CambiaValore>(*root);
    count.testo = &label;
    count.numero_carte = 12;
    frames(1);
    EXPECT_TRUE(board.active_self());
    EXPECT_EQ(label.text, "12");
}

// The failure shows twice: set logs and throws to its caller, and the action, which stays in the
// list without an object, logs again when it runs. Neither stops "after".
TEST_F(Actions, SetActiveWithoutAnObjectFailsToItsCaller) {
    std::vector<std::string> errors;
    set_log_capture([&](LogLevel l, std::string_view s) {
        if (l == LogLevel::error) errors.emplace_back(s);
    });
    auto& a = lista->crea_animazione<SetActive>(*root);
    EXPECT_THROW(a.set(nullptr, true), std::invalid_argument);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Nuller");
    note("after");
    frames(3);
    set_log_capture({});
    EXPECT_EQ(errors.size(), 2u) << "running it logs the absent object";
    EXPECT_EQ(log, (std::vector<std::string>{"after"}));
}

TEST_F(Actions, DestroyObjectAndVibrate) {
    GameObject& spark = root->add_child("spark");
    Handle<GameObject> h(spark);
    // The action sits on the object it destroys, so the list has to go on although the action
    // vanishes with it. The vibration sits on root and survives.
    auto& d = lista->crea_animazione<DistruggiOggetto>(spark);
    d.secondi = 0.25f;
    lista->crea_animazione<AzioneVibra>(*root);
    Device::reset();
    // 0.25 s is 16 frames, so spark is there after 15 and gone after 18.
    frames(15);
    EXPECT_TRUE(h);
    frames(3);
    EXPECT_FALSE(h);
    frames(2);
    EXPECT_EQ(Device::vibrations(), 1);
}

TEST_F(Actions, AListInsideAListEndsWhenItRunsDry) {
    GameObject& inner_obj = root->add_child("inner");
    lista->crea_animazione<Attesa>(*root).secondi = 0.01f;  // keeps the parent busy for a frame
    auto& inner = lista->crea_animazione<ElencoAnimazioni>(inner_obj);
    inner.azioni_contemporanee = 2;
    auto& i1 = inner.crea_animazione<AzionePersonalizzata>(*root);
    i1.Set([this] { log.push_back("i1"); });
    // 0.05 s is 3.2 frames, so this wait fills one of the two places for four frames while i1 and
    // then i3 pass through the other. The inner list ends after the wait, and "outer" follows.
    inner.crea_animazione<Attesa>(*root).secondi = 0.05f;
    auto& i3 = inner.crea_animazione<AzionePersonalizzata>(*root);
    i3.Set([this] { log.push_back("i3"); });
    EXPECT_TRUE(inner.azioni_in_movimento.empty()) << "a nested list waits for its parent";
    note("outer");
    // The parent's 0.01 s wait is shorter than a frame, so it ends in this one and the inner list
    // is started.
    frames(1);
    EXPECT_TRUE(inner.abilitato);
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"i1"}));
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"i1", "i3"})) << "two at a time";
    frames(6);
    EXPECT_EQ(log, (std::vector<std::string>{"i1", "i3", "outer"}));
}

// With no action to wait for, the inner list ends in the first frame and "after" runs in the
// second.
TEST_F(Actions, AnEmptyNestedListEndsAtOnce) {
    GameObject& inner_obj = root->add_child("inner");
    lista->crea_animazione<ElencoAnimazioni>(inner_obj);
    note("after");
    frames(2);
    EXPECT_EQ(log, (std::vector<std::string>{"after"}));
}

TEST_F(Actions, ANeverEndingActionHoldsItsListUntilDestroyed) {
    auto& r = lista->crea_animazione<RecuperaMessaggio>(*root);
    note("after");
    frames(50);
    EXPECT_TRUE(log.empty());
    // Destroys just the action component; root, which carries the other actions too, stays alive.
    engine.destroy(r);
    frames(2);
    EXPECT_EQ(log, (std::vector<std::string>{"after"}));
}

TEST_F(Actions, ActionsAppendedFromInsideActionsRunAfterThem) {
    lista->crea_animazione<AzionePersonalizzata>(*root).Set([this] {
        log.push_back("outer");
        // Appended while "queued before" is already waiting, so it joins the end of the queue.
        note("appended inside");
    });
    note("queued before");
    frames(4);
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "queued before", "appended inside"}));
}

// Reading moves a position forward; the fourth read of three values throws instead of starting
// over.
TEST(LeggiParametro, HandsOutInOrderThenFails) {
    Leggi_Parametro<int> p{3, 1, 4};
    EXPECT_EQ(p.getParametro(), 3);
    EXPECT_EQ(p.getParametro(), 1);
    EXPECT_EQ(p.getParametro(), 4);
    EXPECT_THROW(p.getParametro(), std::out_of_range);
}

namespace {
// Takes three steps, noting each, then ends.
struct Passi : Animazione {
    std::vector<std::string>* log = nullptr;
    int remaining = 3;
    void update() override {
        log->push_back("step");
        if (--remaining == 0) Fine_animazione();
    }
};

struct Death {
    const char* name;
    // Switches off or destroys the board, its parent or the action on it.
    std::function<void(Engine&, GameObject& board, Animazione& action)> apply;
    std::function<void(GameObject& board, Animazione& action)> revive;  // empty: destroyed
};

// The first two rows switch off and can be revived, the last three destroy. The test of running
// actions picks rows by index, so their order matters.
const Death deaths[] = {
    {"board hidden", [](Engine&, GameObject& b, Animazione&) { b.set_active(false); },
     [](GameObject& b, Animazione&) { b.set_active(true); }},
    {"board's parent hidden",
     [](Engine&, GameObject& b, Animazione&) { b.parent()->set_active(false); },
     [](GameObject& b, Animazione&) { b.parent()->set_active(true); }},
    {"board queued for destruction",
     [](Engine& e, GameObject& b, Animazione&) { e.destroy(b); },
     {}},
    {"board's parent queued for destruction",
     [](Engine& e, GameObject& b, Animazione&) { e.destroy(*b.parent()); },
     {}},
    {"action queued for destruction",
     [](Engine& e, GameObject&, Animazione& a) { e.destroy(a); },
     {}},
};
}  // namespace

TEST_F(Actions, AnActionNotAliveWhenItsTurnComesIsDroppedUnstarted) {
    for (const Death& d : deaths) {
        SCOPED_TRACE(d.name);
        log.clear();
        const Handle<GameObject> holder(root->add_child("holder"));
        GameObject& board = holder->add_child("board");
        // A nested list acts as soon as it starts: it would start its own actions at once.
        auto& first = note("first");
        auto& inner = lista->crea_animazione<ElencoAnimazioni>(board);
        // This action sits on root, which stays alive, so "inner" would show up in the log if the
        // dead list were started.
        inner.crea_animazione<AzionePersonalizzata>(*root).Set([this] { log.push_back("inner"); });
        note("third");
        // Dies inside the frame in which its turn comes, before the end of the frame.
        first.Set([&, this] {
            log.push_back("first");
            d.apply(engine, board, inner);
        });
        frames(4);
        EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
        EXPECT_TRUE(lista->azioni_in_movimento.empty() && lista->animazioni_da_fare.empty());
        // The rows that destroy the parent have already emptied this handle. Removing the holder
        // gives the next row a clean scene.
        if (holder) engine.destroy(*holder);
        frames(1);
    }
}

TEST_F(Actions, ARunningActionSwitchedOffHoldsItsListDestroyedLetsItGoOn) {
    const Death running_deaths[] = {
        deaths[0],
        deaths[1],
        {"action disabled", [](Engine&, GameObject&, Animazione& a) { a.set_enabled(false); },
         [](GameObject&, Animazione& a) { a.set_enabled(true); }},
        deaths[2],
        deaths[3],
        deaths[4],
    };
    for (const Death& d : running_deaths) {
        SCOPED_TRACE(d.name);
        log.clear();
        const Handle<GameObject> holder(root->add_child("holder"));
        GameObject& board = holder->add_child("board");
        auto& passi = lista->crea_animazione<Passi>(board);
        passi.log = &log;
        note("next");
        frames(1);
        ASSERT_EQ(log, (std::vector<std::string>{"step"}));
        d.apply(engine, board, passi);
        frames(3);
        if (d.revive) {
            EXPECT_EQ(log, (std::vector<std::string>{"step"})) << "paused, holding the list";
            d.revive(board, passi);
            // Two steps were left, so two frames finish the action and the third runs "next"; the
            // pause cost no step.
            frames(3);
            EXPECT_EQ(log, (std::vector<std::string>{"step", "step", "step", "next"}));
        } else {
            EXPECT_EQ(log, (std::vector<std::string>{"step", "next"}))
                << "no step once queued for destruction; the list goes on when it is gone";
        }
        if (holder) engine.destroy(*holder);
        frames(1);
    }
}

TEST_F(Actions, AListQueuedForDestructionStartsNothingMore) {
    // A list of its own, apart from the fixture's. Its actions sit on root and outlive it, so just
    // the end of the list can keep "after" from running.
    GameObject& holder = engine.create_object("holder");
    auto& other = holder.add<ElencoAnimazioni>();
    other.crea_animazione<AttesaTap>(*root);
    other.crea_animazione<AzionePersonalizzata>(*root).Set([this] { log.push_back("after"); });
    frames(1);
    engine.destroy(holder);
    engine.input().inject_pointer_down();  // the wait ends in the frame the list goes
    frames(5);
    EXPECT_EQ(log, std::vector<std::string>{})
        << "started by a dying list, the action would run with no list to end into";
}
