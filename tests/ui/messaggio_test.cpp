// The notice panel: its slides on real time and its wait on game time, taps, news on the
// handle and what a panel carries over to the next screen's panel.
#include <gtest/gtest.h>

#include "engine/audio.hpp"
#include "engine/widgets.hpp"
#include "fixture.hpp"
#include "ui/messaggio_a_scomparsa.hpp"

using namespace pig::engine;
using ui_test::WindowsFixture;

namespace {

constexpr float kAltezza = 200;
constexpr int kMai = 1001;  // frames_until's answer when it never held within 1000 frames

// A panel 200 high that opens in 0.5 s (6.25 a frame), closes in 0.25 s (12.5 a frame) and
// waits 3 s of game time before it closes by itself.
MessaggioAScomparsa& crea_pannello(Engine& e) {
    auto& root = e.create_object("Notizie");
    auto& pannello = root.add_child("Pannello");
    pannello.rect().size_delta = {600, kAltezza};
    auto& maniglia = root.add_child("Maniglia").add<Image>();
    // The fixture records a sound under the name of its object, so "Notifica" is what the tests
    // find in suoni.
    auto& suono = root.add_child("Notifica").add<AudioSource>();
    auto& m = root.add<MessaggioAScomparsa>();
    // Only this child slides; the root with the component stays put. Its y runs from 0 when closed
    // to kAltezza when open.
    m.rect = pannello;
    m.maniglia = maniglia;
    m.suono = suono;
    m.secondiDiApertura = 0.5f;
    m.secondiDiChiusura = 0.25f;
    m.secondiDiAttesaChiusura = 3;
    return m;
}

class Notice : public WindowsFixture {
  protected:
    Notice() : pm(&crea_pannello(engine)) {}
    // A fresh scene with a fresh panel and clean class-wide state.
    void nuovo() {
        // The old panel goes before the class-wide state is cleaned, so nothing it leaves there on
        // its way out reaches the new one.
        engine.clear();
        clean();
        // A former case may have left the scale at 0.5 or 0.
        engine.clock().set_time_scale(1);
        pm = &crea_pannello(engine);
    }
    // A pointer, since nuovo puts another panel in its place; m(), y() and maniglia() read through
    // it and so follow the change.
    MessaggioAScomparsa* pm;
    MessaggioAScomparsa& m() const { return *pm; }
    float y() const { return pm->rect->rect().anchored_position.y; }
    Color maniglia() const { return pm->maniglia->color; }
};

TEST_F(Notice, SlidesRunOnRealTimeAndTheWaitOnGameTime) {
    struct Case {
        const char* name;
        float scala;
        bool manuale;
        int attesa;  // frames open before the close slide starts by itself, or kMai
    };
    // The 3 s wait is 192 frames at normal speed and 384 at half speed, plus the frame in which
    // the close begins. With game time stopped it never runs out, and a manual panel does not wait
    // at all.
    const Case cases[] = {
        {"normal speed", 1, false, 193},
        {"half game speed", 0.5f, false, 385},
        {"game time stopped", 0, false, kMai},
        {"manual", 1, true, kMai},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nuovo();
        MessaggioAScomparsa& p = m();
        auto stato = [&] { return p.stato; };
        // Lets the new panel go through its start before its settings change and it is shown.
        frames(1);
        p.manuale = c.manuale;
        engine.clock().set_time_scale(c.scala);

        p.show(false);
        EXPECT_TRUE(MessaggioAScomparsa::attivareAApertura);
        // A manual panel remains in inApertura even at the top, so the count runs out and gives
        // kMai.
        const int apertura =
            frames_until([&] { return stato() != StatoApertura::inApertura; }, 1000);
        EXPECT_EQ(p.rect->rect().anchored_position.y, kAltezza);
        if (c.manuale) {
            EXPECT_EQ(apertura, kMai) << "a manual panel stays open, at the top";
        } else {
            // 200 / 6.25 = 32 frames of sliding, and the state changes in the next one.
            EXPECT_EQ(apertura, 33) << "0.5 s of real time, whatever the game's speed";
            EXPECT_EQ(stato(), StatoApertura::inAttesaChiusura);
            EXPECT_EQ(frames_until([&] { return stato() == StatoApertura::inChiusura; }, 1000),
                      c.attesa);
        }
        // The stopped and manual cases have not closed by themselves, so a tap closes them and the
        // checks below cover all four.
        if (stato() != StatoApertura::inChiusura) {
            EXPECT_EQ(p.rect->rect().anchored_position.y, kAltezza);
            p.onClick();
            EXPECT_EQ(stato(), StatoApertura::inChiusura);
        }
        EXPECT_FALSE(p.manuale) << "every close clears it";
        EXPECT_FALSE(MessaggioAScomparsa::attivareAApertura);
        // 200 / 12.5 = 16 frames, plus the one that sets the state. This holds at time scale 0
        // too.
        EXPECT_EQ(frames_until([&] { return stato() == StatoApertura::chiuso; }, 1000), 17)
            << "0.25 s of real time";
        EXPECT_EQ(p.rect->rect().anchored_position.y, 0);
    }
}

TEST_F(Notice, OpeningAgainOutsideTheClosedStateChangesNothing) {
    struct Case {
        const char* name;
        // Brings the panel into the state under test. These functions call m() only when they run,
        // so they act on the panel nuovo has just made.
        std::function<void()> porta;
    };
    const Case cases[] = {
        {"opening",
         [&] {
             m().show(false);
             frames(10);
         }},
        {"waiting to close",
         [&] {
             m().show(false);
             // 33 frames to open, then 20 of the 193 spent waiting, so the panel is well inside
             // its wait.
             frames(33 + 20);
         }},
        {"closing",
         [&] {
             m().show(false);
             // Fully open after 33 frames. The three frames after chiudi then bring it down by
             // 37.5 to 162.5, in the middle of its slide.
             frames(40);
             m().chiudi();
             frames(3);
         }},
        {"none", [&] { m().stato = StatoApertura::None; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nuovo();
        frames(1);
        c.porta();
        m().attivaMessaggio3(true);  // news on the handle, which an opening would clear
        // Copies of the values, taken with no frame between them and the second reading, so a
        // difference can only come from show. secondiPassati is among them because a restarted
        // wait would keep the panel open longer.
        const auto prima = std::make_tuple(
            m().stato, y(), m().secondiPassati, m().velocitaDiApertura, m().velocitaDiChiusura,
            m().manuale, maniglia(), MessaggioAScomparsa::attivareAApertura,
            MessaggioAScomparsa::bMessaggioAttivato);
        m().show(false);
        EXPECT_EQ(prima, std::make_tuple(m().stato, y(), m().secondiPassati, m().velocitaDiApertura,
                                         m().velocitaDiChiusura, m().manuale, maniglia(),
                                         MessaggioAScomparsa::attivareAApertura,
                                         MessaggioAScomparsa::bMessaggioAttivato));
    }
}

TEST_F(Notice, AutomaticShowOnlyMarksTheHandleAndATapThenOpens) {
    frames(1);
    EXPECT_EQ(maniglia(), MessaggioAScomparsa::kColoreNormale);
    // With true the panel does not open: the handle changes colour and the sound plays, but the
    // class-wide flags stay false, unlike after attivaMessaggio(true).
    m().show(true);
    EXPECT_EQ(maniglia(), MessaggioAScomparsa::kColoreNotizia);
    EXPECT_EQ(suoni, (std::vector<std::string>{"Notifica"}));
    EXPECT_EQ(m().stato, StatoApertura::chiuso);
    EXPECT_FALSE(MessaggioAScomparsa::attivareAApertura);
    EXPECT_FALSE(MessaggioAScomparsa::bMessaggioAttivato);
    EXPECT_FALSE(MessaggioAScomparsa::bSuonoAttivato);
    // Nearly twice the 33 frames an opening takes, so a late start would be noticed.
    frames(60);
    EXPECT_EQ(y(), 0) << "the panel does not move";
    EXPECT_EQ(m().stato, StatoApertura::chiuso);

    m().onClick();
    EXPECT_EQ(m().stato, StatoApertura::inApertura);
    EXPECT_EQ(maniglia(), MessaggioAScomparsa::kColoreNormale) << "opening clears the news";
    // Still the one from the notice: opening by a tap makes no sound.
    EXPECT_EQ(suoni.size(), 1u);
}

TEST_F(Notice, ATapWhileOpeningClosesFromWhereThePanelIs) {
    frames(1);
    m().show(false);
    frames(10);
    // 10 frames of 6.25. The close goes on from this height and does not jump to the top first.
    EXPECT_EQ(y(), 62.5f);
    m().onClick();
    EXPECT_EQ(m().stato, StatoApertura::inChiusura);
    EXPECT_FALSE(MessaggioAScomparsa::attivareAApertura);
    frames(1);
    EXPECT_EQ(y(), 50);
    // From 50, four frames of 12.5 reach 0 and the fifth sets the state.
    EXPECT_EQ(frames_until([&] { return m().stato == StatoApertura::chiuso; }, 100), 5);
    EXPECT_EQ(y(), 0);
}

TEST_F(Notice, TheNewsMarksTheirOwnWay) {
    struct Case {
        const char* name;
        std::function<void(MessaggioAScomparsa&)> segna;
        Color colore;
        std::size_t suoni;
        bool messaggio, suono;  // the flags afterwards
    };
    // attivaMessaggio(true) plays the sound and leaves it due, while attivaMessaggio3(true) plays
    // it only if it was due already. Clearing drops both flags: a sound already played still
    // counts as 1, and one merely due is dropped unheard.
    const Case cases[] = {
        {"marked with its sound", [](auto& p) { p.attivaMessaggio(true); },
         MessaggioAScomparsa::kColoreNotizia, 1, true, true},
        {"marked, no sound due", [](auto& p) { p.attivaMessaggio3(true); },
         MessaggioAScomparsa::kColoreNotizia, 0, true, false},
        {"marked, sound still due",
         [](auto& p) {
             MessaggioAScomparsa::bSuonoAttivato = true;
             p.attivaMessaggio3(true);
         },
         MessaggioAScomparsa::kColoreNotizia, 1, true, true},
        {"marked then cleared",
         [](auto& p) {
             p.attivaMessaggio(true);
             p.attivaMessaggio2(false);
         },
         MessaggioAScomparsa::kColoreNormale, 1, false, false},
        {"cleared with the sound due",
         [](auto& p) {
             MessaggioAScomparsa::bSuonoAttivato = true;
             p.attivaMessaggio3(false);
         },
         MessaggioAScomparsa::kColoreNormale, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        // 100 frames are 1.5625 s.
        frames(100);  // past the panel's own start
        suoni.clear();
        // The flags are read with no frame in between, before the panel's own running can change
        // them.
        c.segna(m());
        EXPECT_EQ(maniglia(), c.colore);
        EXPECT_EQ(suoni.size(), c.suoni);
        EXPECT_EQ(MessaggioAScomparsa::bMessaggioAttivato, c.messaggio);
        EXPECT_EQ(MessaggioAScomparsa::bSuonoAttivato, c.suono);
    }
}

// Each scene builds its own panel, so whatever passes from one screen to the next must go through
// the class-wide flags.
class NoticeAcrossScreens : public WindowsFixture {
  protected:
    NoticeAcrossScreens() {
        for (int i = 0; i < 3; ++i)
            engine.register_scene(i, "schermata" + std::to_string(i),
                                  [](Engine& e) { crea_pannello(e); });
        engine.load_scene_now(0);
    }
    MessaggioAScomparsa& pannello() const {
        // Looked up again on each call, because a scene switch destroys the old panel; a reference
        // must not be kept across vai.
        return *engine.find("Notizie")->get<MessaggioAScomparsa>();
    }
    // Switches to scene i; the new panel has just been created.
    void vai(int i) {
        // Only asks for the switch, which happens during the frame below. The new panel goes
        // through its start in the frame after that, so tests run one more before looking at it.
        engine.load_scene(i);
        frames(1);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(engine.scene_index(), i);
    }
};

TEST_F(NoticeAcrossScreens, AnOpenPanelOpensAgainOnTheNextScreenAfterOneFrame) {
    frames(1);
    pannello().show(false);
    // The panel is still opening here, with attivareAApertura set; this is what makes the next
    // panel open.
    frames(10);
    vai(1);
    EXPECT_EQ(pannello().stato, StatoApertura::chiuso);
    frames(1);
    EXPECT_EQ(pannello().stato, StatoApertura::inApertura);

    // The tap closes the panel and clears attivareAApertura; 40 frames are more than even a full
    // close needs.
    pannello().onClick();
    frames(40);
    vai(2);
    // Several frames, so that an opening that came late would be caught as well.
    frames(10);
    EXPECT_EQ(pannello().stato, StatoApertura::chiuso) << "closed since: it stays closed";
}

TEST_F(NoticeAcrossScreens, PendingNewsComeAlongAndTheirSoundOnlyWhileDue) {
    struct Case {
        const char* name;
        std::function<void(MessaggioAScomparsa&)> segna;  // on the first screen
        // Decides whether the sound is still due on the third screen: it stays due for a panel's
        // first 1.5 s, or 96 frames. After 100 frames it is spent, after 10 it plays again. The
        // handle's colour comes along in both cases.
        int frames_sul_secondo;
        std::size_t suoni_secondo, suoni_terzo;
        Color colore;
    };
    const Case cases[] = {
        {"sound due, the second screen stays", [](auto& p) { p.attivaMessaggio(true); }, 100, 1, 0,
         MessaggioAScomparsa::kColoreNotizia},
        {"sound due, the second screen left at once", [](auto& p) { p.attivaMessaggio(true); }, 10,
         1, 1, MessaggioAScomparsa::kColoreNotizia},
        {"no sound due", [](auto& p) { p.attivaMessaggio3(true); }, 10, 0, 0,
         MessaggioAScomparsa::kColoreNotizia},
        {"cleared",
         [](auto& p) {
             p.attivaMessaggio(true);
             p.attivaMessaggio2(false);
         },
         10, 0, 0, MessaggioAScomparsa::kColoreNormale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleaned before the scene is loaded, so that the first panel does not pick up the former
        // case's news.
        clean();
        engine.load_scene_now(0);
        frames(100);  // past the first panel's 1.5 s
        c.segna(pannello());
        // Leaves out the sound that marking the news made on the first screen.
        suoni.clear();

        vai(1);
        // The frame in which the new panel starts, colours its handle and plays a sound that is
        // still due.
        frames(1);
        EXPECT_EQ(suoni.size(), c.suoni_secondo);
        EXPECT_EQ(pannello().maniglia->color, c.colore);
        frames(c.frames_sul_secondo);

        // The third screen is counted by itself, without the second screen's sound.
        suoni.clear();
        vai(2);
        frames(1);
        EXPECT_EQ(suoni.size(), c.suoni_terzo);
        EXPECT_EQ(pannello().maniglia->color, c.colore);
    }
}

}  // namespace
