// The confirmation and name windows: shown through the action list, callbacks then hide, and
// what each does with a callback's error.
#include "ui/finestre.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/widgets.hpp"
#include "fixture.hpp"

using namespace pig::engine;
using ui_test::WindowsFixture;

namespace {

// Holds what the window tests share. label and campo refer to the window finestra made last, so a
// test with two windows must wire each one before making the next. chiamate records the callbacks
// in the order they ran.
class Windows : public WindowsFixture {
  protected:
    Windows() : lista(globali()) {}

    // A hidden window with a label and an input field.
    template <class W>
    W& finestra(const std::string& nome) {
        auto& o = engine.create_object(nome);
        // Inactive from the start, so that a later active state can only come from the window's
        // own show. The window's pointers to label and field are left for the test to set.
        o.set_active(false);
        label = &o.add_child("Testo").add<Label>();
        campo = &o.add_child("Campo").add<InputField>();
        return o.add<W>();
    }
    void scrivi(const std::string& s) {
        campo->focus();
        // The cast keeps bytes above 127 from turning negative where char is signed. The frame
        // that follows delivers the keys to the focused field.
        for (char c : s) engine.input().inject_char(static_cast<unsigned char>(c));
        frames(1);
    }

    ElencoAnimazioni& lista;
    Label* label = nullptr;
    InputField* campo = nullptr;
    std::vector<std::string> chiamate;
};

TEST_F(Windows, ConfirmationShowsItsMessageAndCallsBackBeforeHiding) {
    auto& w = finestra<RichiestaConferma>("Conferma");
    w.text = label;
    GameObject& o = w.game_object();
    // Both answers use the same window, which shows that it can be opened again after it has
    // hidden.
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        chiamate.clear();
        // Noting whether the window is active at the moment of the call is what proves that the
        // callback runs before the hide.
        w.visualizzaFinestraConferma(
            [&] { chiamate.push_back(o.active_self() ? "ok, shown" : "ok, hidden"); },
            [&] { chiamate.push_back(o.active_self() ? "no, shown" : "no, hidden"); },
            [&] { chiamate.push_back("others closed"); }, lista, "Sure?");
        // The third callback runs inside the call itself, before any frame, while the two answers
        // wait for a button.
        EXPECT_EQ(chiamate, (std::vector<std::string>{"others closed"}));
        EXPECT_EQ(label->text, "Sure?") << "the message is in at once";
        EXPECT_FALSE(o.active_self()) << "shown when the list reaches it";
        frames(1);
        EXPECT_TRUE(o.active_self());

        ok ? w.confermaOK() : w.confermaAnnulla();
        EXPECT_EQ(chiamate.back(), ok ? "ok, shown" : "no, shown");
        EXPECT_FALSE(o.active_self());
    }
}

// In these two windows the callback runs before the hide and its exception passes to the caller,
// so the hide is never reached. The window therefore stays open, and the cancel button can be
// tried right after OK has failed.
TEST_F(Windows, ACallbackErrorLeavesTheConfirmationAndNameWindowsShown) {
    auto& conferma = finestra<RichiestaConferma>("Conferma");
    auto fallisce = [] { throw std::runtime_error("server gone"); };
    conferma.visualizzaFinestraConferma(fallisce, fallisce, {}, lista, "?");
    auto& nome = finestra<RichiestaNome>("Nome");
    // campo is the name window's field by now, as that window was made last.
    nome.nome_utente_input = campo;
    nome.visualizzaFinestraSceltaNome([](const std::string&) { throw std::runtime_error("x"); },
                                      fallisce, {}, lista);
    // Enough for both windows: the confirmation needs one frame and the name window 27.
    frames(40);
    ASSERT_TRUE(conferma.game_object().active_self());
    ASSERT_TRUE(nome.game_object().active_self());
    EXPECT_THROW(conferma.confermaOK(), std::runtime_error);
    EXPECT_THROW(conferma.confermaAnnulla(), std::runtime_error);
    EXPECT_THROW(nome.sceltaNomeOK(), std::runtime_error);
    EXPECT_THROW(nome.sceltaNomeAnnulla(), std::runtime_error);
    EXPECT_TRUE(conferma.game_object().active_self());
    EXPECT_TRUE(nome.game_object().active_self());
}

TEST_F(Windows, NameWindowOpensAfterItsWaitAndPassesTheTextExactlyAsTyped) {
    auto& w = finestra<RichiestaNome>("Nome");
    w.nome_utente_input = campo;
    GameObject& o = w.game_object();
    // Empty, blank, padded and 80-character names come back unchanged, so there is no trimming, no
    // refusal and no limit up to that length.
    for (const std::string& typed :
         std::vector<std::string>{"", "   ", " Anna Maria ", std::string(80, 'z')}) {
        SCOPED_TRACE(typed);
        chiamate.clear();
        w.visualizzaFinestraSceltaNome(
            [&](const std::string& n) { chiamate.push_back("name [" + n + "]"); },
            [&] { chiamate.push_back("cancelled"); }, [&] { chiamate.push_back("others closed"); },
            lista);
        EXPECT_EQ(chiamate, (std::vector<std::string>{"others closed"}));
        // 0.4 s of game time (26 frames at 1/64 s), then the show action's frame.
        const int f = frames_until([&] { return o.active_self(); }, 200);
        // 0.4 × 64 = 25.6, so the wait ends in frame 26. The count holds in later rounds because
        // sceltaNomeOK has hidden the window again.
        EXPECT_EQ(f, 27);
        // Starts from an empty field, so GetNome is compared with this round's keys alone.
        w.settaNome("");
        scrivi(typed);
        EXPECT_EQ(w.GetNome(), typed);
        w.sceltaNomeOK();
        EXPECT_EQ(chiamate.back(), "name [" + typed + "]");
        EXPECT_FALSE(o.active_self());
    }
    // The window is hidden by now, and the text still goes into its field.
    w.settaNome("Bruno");
    EXPECT_EQ(campo->text, "Bruno");
}

TEST_F(Windows, ANewShowReplacesTheKeptNameCallbacks) {
    auto& w = finestra<RichiestaNome>("Nome");
    w.nome_utente_input = campo;
    w.visualizzaFinestraSceltaNome([&](const std::string&) { chiamate.push_back("first"); },
                                   [&] { chiamate.push_back("first cancel"); }, {}, lista);
    w.visualizzaFinestraSceltaNome([&](const std::string&) { chiamate.push_back("second"); },
                                   [&] { chiamate.push_back("second cancel"); }, {}, lista);
    // Room for both queued shows, even one after the other at 27 frames each.
    frames(80);
    w.sceltaNomeOK();
    // The window has already hidden after OK, yet cancel still calls back: the callbacks are kept
    // until the next show replaces them.
    w.sceltaNomeAnnulla();
    EXPECT_EQ(chiamate, (std::vector<std::string>{"second", "second cancel"}));
}

// Unlike the other two windows, this one catches what a callback throws, writes it to the error
// log and hides anyway. The fixture gathers error lines in errori, which is how the test sees
// them.
TEST_F(Windows, UserNameWindowLogsACallbackErrorAndHidesAllTheSame) {
    auto& w = finestra<RichiestaNomeUtente>("NomeUtente");
    w.nome = campo;
    GameObject& o = w.game_object();
    struct Case {
        const char* name;
        bool ok;
        bool fallisce;
    };
    for (const Case c : {Case{"ok", true, false}, Case{"ok fails", true, true},
                         Case{"no", false, false}, Case{"no fails", false, true}}) {
        SCOPED_TRACE(c.name);
        chiamate.clear();
        errori.clear();
        w.show(
            [&](const std::string& n) {
                // Recorded before the throw, so the list of calls is the same whether or not the
                // callback fails.
                chiamate.push_back("ok " + n);
                if (c.fallisce) throw std::runtime_error("name refused");
            },
            [&] {
                chiamate.push_back("no");
                if (c.fallisce) throw std::runtime_error("name refused");
            });
        // Shown within the call, without the action list or a frame.
        EXPECT_TRUE(o.active_self());
        campo->text = "Anna";
        c.ok ? w.onOK() : w.OnNO();
        EXPECT_EQ(chiamate, (std::vector<std::string>{c.ok ? "ok Anna" : "no"}));
        EXPECT_FALSE(o.active_self());
        ASSERT_EQ(errori.size(), c.fallisce ? 1u : 0u);
        if (c.fallisce) {
            // Only the exception's own text is looked for, so the wording around it may change.
            EXPECT_NE(errori[0].find("name refused"), std::string::npos);
        }
    }
    // Empty callbacks are accepted, and unshow closes the window without giving an answer.
    w.show({}, {});
    w.unshow();
    EXPECT_FALSE(o.active_self());
}

}  // namespace
