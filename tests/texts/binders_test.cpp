/*
 * Checks the components that write a text of the current language into the label of their object.
 * A binder reads its text once its object is active, and the kinds that subscribe read it again at
 * each raise of LeggiTesti::cambia_lingua. The language comes from the live options object, so
 * that object has to exist before a language text is bound and has to be changed before the event
 * is raised. A read that fails along this path becomes an error line in the fixture's list, which
 * several tests inspect.
 */
#include "texts/binders.hpp"

#include <gtest/gtest.h>

#include "engine/widgets.hpp"
#include "fixture.hpp"

using namespace texts_test;
using pig::engine::GameObject;
using pig::engine::Label;
using pig::engine::RichLabel;

namespace {

class Binders : public TextsTest {
  protected:
    // The base set-up has to run first: it resets the class-wide state and installs the log
    // capture, and the options object made afterwards must survive both.
    void SetUp() override {
        TextsTest::SetUp();
        opzioni = &options_in("ENGLISH");
        errors.clear();  // the first load logs the missing language count
    }
    // A new object with a plain label, ready for a binder.
    GameObject& labelled(const char* name) {
        // The label goes on before the binder does, because a binder added to an active object
        // looks for its label at once and logs an error when there is none.
        GameObject& o = e.create_object(name);
        o.add<Label>();
        return o;
    }
    // Assigning lingua changes no label by itself. The event comes second because the binders read
    // the new language while it is being raised.
    void change_language(const char* lingua) {
        opzioni->lingua = lingua;
        LeggiTesti::cambia_lingua();
    }
    static const std::string& text(const GameObject& o) { return o.get<Label>()->text; }

    OpzioniBase* opzioni = nullptr;
};

TEST_F(Binders, EveryLiveBinderRefreshesOnTheEventExceptThePlainUserName) {
    // The name is installed although the binders below are created with true: they must show the
    // translated "You" and not "mario".
    pig::texts::UserNameSource::install([] { return std::string("mario"); });
    GameObject& generic = labelled("generic");
    generic.add<LeggiTestiGenerici>(pig::texts::lines::match_your_turn);
    GameObject& upper = labelled("upper");
    // The last argument asks for upper case, which must be applied again after the change to
    // German.
    upper.add<LeggiTestiGenerici>("Azioni", 1, true);
    GameObject& lines = labelled("lines");
    lines.add<LeggiTestiControlli>("Multi", 36, 37);
    GameObject& whole = labelled("whole");
    whole.add<LeggiTestoCompleto>("TipoTorneo");
    GameObject& rich = e.create_object("rich");
    rich.add<RichLabel>();
    rich.add<LeggiTestiGenericiRicchi>("Fine_Partita", 0);
    GameObject& offline_name = labelled("offline_name");
    offline_name.add<LeggiNomeUtente>(true);
    GameObject& rich_name = e.create_object("rich_name");
    rich_name.add<RichLabel>();
    rich_name.add<LeggiNomeUtenteRiccoUi>(true);

    EXPECT_EQ(text(generic), "Your turn!");
    EXPECT_EQ(text(upper), "LOSES THE TURN");
    EXPECT_EQ(text(lines),
              "Do you really want to delete your account?\n"
              "Your scores and your friends will be lost for good.");
    EXPECT_EQ(text(whole),
              "You have signed up for the tournament:\nWaiting for the tournament to start…");
    EXPECT_EQ(rich.get<RichLabel>()->text, "You won!");
    EXPECT_EQ(text(offline_name), "You");
    EXPECT_EQ(rich_name.get<RichLabel>()->text, "You");

    // From here on no binder is touched directly: a label that changes does so through the event
    // alone.
    change_language("GERMAN");
    EXPECT_EQ(text(generic), "Du bist dran!");
    EXPECT_EQ(text(upper), "VERLIERT DEN ZUG");
    EXPECT_EQ(text(lines).substr(0, text(lines).find('\n')),
              "Möchtest du dein Konto wirklich löschen?");
    EXPECT_EQ(text(whole),
              "Du bist für das Turnier angemeldet:\nWarte auf den Beginn des Turniers …");
    EXPECT_EQ(rich.get<RichLabel>()->text, "Du hast gewonnen!");
    EXPECT_EQ(rich_name.get<RichLabel>()->text, "Du");
    EXPECT_EQ(text(offline_name), "You") << "LeggiNomeUtente keeps the text it had when created";
}

TEST_F(Binders, ControlliJoinsTheRangeAndLeavesAnUpsideDownRangeEmpty) {
    struct Case {
        std::int32_t first, last;
        const char* expected;
    } cases[] = {{1, 1, "Hold"}, {2, 2, "Your turn!"}, {0, 1, "Roll\nHold"}, {2, 1, ""}};
    for (const auto& c : cases) {
        GameObject& o = labelled("c");
        o.get<Label>()->text = "before";
        o.add<LeggiTestiControlli>("Partita", c.first, c.last);
        EXPECT_EQ(text(o), c.expected) << c.first << ".." << c.last;
    }
    // An upside-down range reads nothing, so it cannot fail even on a missing section.
    GameObject& none = labelled("none");
    none.add<LeggiTestiControlli>("NoSuchSection", 5, 4);
    EXPECT_EQ(text(none), "");
    EXPECT_TRUE(errors.empty());
}

TEST_F(Binders, MenuFillsItsSixEntriesFromLinesOneToSix) {
    GameObject& menu = e.create_object("menu");
    // The menu is put together while inactive and switched on at the end, so its entries and their
    // labels are in place when it becomes active.
    menu.set_active(false);
    for (const char* name : LeggiTestiMenu::voci) {
        // The label may sit below the entry, as inside a button.
        menu.add_child(name).add_child("caption").add<Label>();
    }
    menu.add<LeggiTestiMenu>();
    menu.set_active(true);

    std::vector<std::string> shown;
    for (const char* name : LeggiTestiMenu::voci)
        shown.push_back(menu.find(std::string(name) + "/caption")->get<Label>()->text);
    EXPECT_EQ(shown, (std::vector<std::string>{"New game", "Load game", "Resume", "Treasures",
                                               "Settings", "Quit"}))
        << "line 0 (the title) is never shown";
    change_language("ITALIANO");
    // "Esci" in the path is the name of the object, which stays the same in all languages; only
    // the caption below it is translated.
    EXPECT_EQ(menu.find("Esci/caption")->get<Label>()->text, "Esci");
}

TEST_F(Binders, ADestroyedBinderLeavesTheEventAndIsNeverCalledAgain) {
    // The event already holds handlers of its own, such as the initial no-op, so the test compares
    // with this count and not with a fixed number.
    const auto before = LeggiTesti::cambia_testi().size();
    GameObject& screen = e.create_object("screen");
    GameObject& a = screen.add_child("a");
    a.add<Label>();
    a.add<LeggiTestiGenerici>("Partita", 0);
    GameObject& b = screen.add_child("b");
    b.add<RichLabel>();
    b.add<LeggiNomeUtenteRicco>(false);
    GameObject& c = screen.add_child("c");
    c.add<Label>();
    c.add<LeggiNomeUtente>(false);
    EXPECT_EQ(LeggiTesti::cambia_testi().size(), before + 2)
        << "LeggiNomeUtente does not subscribe";

    // Destroying the parent has to take the three children with it. The count is read after a
    // frame step, and both subscriptions must be gone by then; a handler left behind would be
    // called on a destroyed component by the raise below.
    e.destroy(screen);
    e.step(kFrame);
    EXPECT_EQ(LeggiTesti::cambia_testi().size(), before);
    EXPECT_NO_THROW(change_language("FRENCH"));
}

TEST_F(Binders, RichUserNameBindersShowANewUserNameAtOnce) {
    std::string name = "anna";
    // The name is captured by reference, so the assignment further down is seen at the next read
    // without installing the source again.
    pig::texts::UserNameSource::install([&] { return name; });
    GameObject& o = e.create_object("name");
    o.add<RichLabel>();
    o.add<LeggiNomeUtenteRicco>(false);
    GameObject& plain = labelled("plain");
    plain.add<LeggiNomeUtente>(false);
    EXPECT_EQ(o.get<RichLabel>()->text, "anna");

    name = "bruno";  // the server sets the name, then the texts are told
    // The language is the same as before: the event only tells the binders to read again, which is
    // how a new name reaches the label.
    LeggiTesti::cambia_lingua();
    EXPECT_EQ(o.get<RichLabel>()->text, "bruno");
    EXPECT_EQ(text(plain), "anna");
}

TEST_F(Binders, AMissingLineAbandonsOnlyThatRefreshAndIsLogged) {
    make_scratch();
    write_resource("Lingue/Corta_ENGLISH.txt", "zero\none");
    write_resource("Lingue/Corta_FRENCH.txt", "zéro");
    write_resource("Lingue/Altra_ENGLISH.txt", "en");
    write_resource("Lingue/Altra_FRENCH.txt", "fr");

    GameObject& shortline = labelled("shortline");
    auto& binder = shortline.add<LeggiTestiGenerici>("Corta", 1);
    GameObject& other = labelled("other");
    other.add<LeggiTestiGenerici>("Altra", 0);
    EXPECT_EQ(text(shortline), "one");

    change_language("FRENCH");
    EXPECT_EQ(text(shortline), "one") << "the label keeps its text";
    EXPECT_EQ(text(other), "fr") << "the other binders still refresh";
    EXPECT_TRUE(logged("shortline")) << "the failure names the object";
    // The same failure has two outcomes: raised through the event it is caught and logged for that
    // binder, while a direct call lets the exception through to the caller.
    EXPECT_THROW(binder.cambia_testi(), std::out_of_range) << "the operation itself fails";

    // A binder created on a missing line still follows the event, and recovers.
    errors.clear();
    GameObject& late = labelled("late");
    late.add<LeggiTestiGenerici>("Corta", 1);
    EXPECT_EQ(text(late), "");
    EXPECT_FALSE(errors.empty());
    // The first read of this binder failed, yet it was subscribed all the same, so going back to
    // English fills its label.
    change_language("ENGLISH");
    EXPECT_EQ(text(late), "one");
}

TEST_F(Binders, BindersWithoutTheirLabelLogAndTheGameGoesOn) {
    GameObject& bare = e.create_object("bare");
    EXPECT_NO_THROW(bare.add<LeggiTestiGenerici>("Partita", 0));
    EXPECT_TRUE(logged("no label on bare"));
    GameObject& menu = e.create_object("menu_without_entries");
    EXPECT_NO_THROW(menu.add<LeggiTestiMenu>());
    // The log line has to name the entry that was not found, so that a renamed menu object can be
    // traced.
    EXPECT_TRUE(logged("NuovaPartita"));
}

TEST_F(Binders, PathCompletoNamesTheObjectFromTheOutermostParent) {
    GameObject& root = e.create_object("Canvas");
    GameObject& leaf = root.add_child("Pannello").add_child("Titolo");
    EXPECT_EQ(LeggiTestiGenerici::path_completo(leaf), "Canvas/Pannello/Titolo");
    EXPECT_EQ(LeggiTestiGenerici::path_completo(root), "Canvas");
}

TEST_F(Binders, TheGenericBinderWritesItsPathAsADebugLineOnlyWhenDebugLinesAreOn) {
    std::vector<std::pair<pig::log::LogLevel, std::string>> lines;
    // This capture takes the place of the fixture's, so errors collects nothing in the rest of the
    // test.
    pig::log::set_log_capture(
        [&](pig::log::LogLevel level, std::string_view line) { lines.emplace_back(level, line); });
    GameObject& root = e.create_object("Canvas");
    GameObject& title = root.add_child("Titolo");
    title.add<Label>();
    title.add<LeggiTestiGenerici>(pig::texts::lines::match_your_turn);
    change_language("GERMAN");
    EXPECT_TRUE(lines.empty()) << "nothing per object at the default levels";
    // Debug lines are on for this one change only, so the single binder must give exactly one
    // line.
    pig::log::set_debug(true);
    change_language("ENGLISH");
    pig::log::set_debug(false);
    using Line = std::pair<pig::log::LogLevel, std::string>;
    EXPECT_EQ(lines, (std::vector<Line>{{pig::log::LogLevel::debug, "Canvas/Titolo"}}));
}

TEST_F(Binders, ConfiguredFieldsCanBeSetBeforeTheObjectIsFirstActive) {
    GameObject& o = e.create_object("late_config");
    o.set_active(false);
    o.add<Label>();
    // Created without arguments on an inactive object, the binder reads nothing yet; the two
    // fields set next are used when the object is activated.
    auto& b = o.add<LeggiTestiGenerici>();
    b.nomeFile = "Terminale";
    b.numeroRiga = 7;
    EXPECT_EQ(text(o), "") << "nothing happens before the object is active";
    o.set_active(true);
    EXPECT_EQ(text(o), "Single player");
}

}  // namespace
