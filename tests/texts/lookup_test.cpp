/*
 * Checks how LeggiTesti turns a section, a line number and the current language into a text. A
 * lookup takes the language from the live options object, or the last one known when that object
 * is gone, and reads Lingue/<section>_<LANGUAGE>.txt below the resources root. The text is kept
 * per language and root until it is forgotten or reset. A section or language that cannot be
 * resolved throws MissingObjectError, while a line outside the text throws std::out_of_range. The
 * change event and two text helpers are checked at the end.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "texts/righe.hpp"
#include "texts/text_utils.hpp"

using namespace texts_test;
using pig::texts::MissingObjectError;

namespace {

struct LookupCase {
    const char* lingua;
    pig::texts::TextLine riga;
    const char* expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of LookupCase. Without it a failed case would be printed as raw bytes.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.lingua << "/" << c.expected;
}

class LookupTable : public TextsTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LookupTable, ReadsTheLineOfTheSectionInTheCurrentLanguage) {
    const auto& c = GetParam();
    // The returned reference is not needed: the object stays alive in the engine, and the lookup
    // finds it there.
    options_in(c.lingua);
    EXPECT_EQ(LeggiTesti::leggiRiga(c.riga), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LookupTable,
    ::testing::Values(LookupCase{"ENGLISH", pig::texts::lines::local_player_name, "You"},
                      LookupCase{"ITALIANO", pig::texts::lines::local_player_name, "Tu"},
                      LookupCase{"GERMAN", pig::texts::lines::outcome_won, "Du hast gewonnen!"},
                      LookupCase{"FRENCH", pig::texts::lines::computer_name, "Ordinateur"},
                      LookupCase{"SPANISH", pig::texts::lines::action_turn_lost, "Pierde el turno"},
                      LookupCase{"PORTUGUESE", pig::texts::lines::multi_no, "Não"},
                      LookupCase{"ENGLISH", {"Menu", 6}, "Quit"},
                      // The lookup upper-cases the language name (a fallback stores "English").
                      LookupCase{"English", {"Azioni", 2}, "Rolls"}));

TEST_F(TextsTest, LinesSplitAtLineFeedsOnlyAndKeepEmptyPieces) {
    make_scratch();
    write_resource("Lingue/Prova_ENGLISH.txt", "uno\n\ndue");
    write_resource("Lingue/Crlf_ENGLISH.txt", "a\r\nb\r\n");
    options_in("ENGLISH");

    EXPECT_EQ(LeggiTesti::leggiRiga("Prova", 0), "uno");
    EXPECT_EQ(LeggiTesti::leggiRiga("Prova", 1), "");
    EXPECT_EQ(LeggiTesti::leggiRiga("Prova", 2), "due");
    // The text has three pieces, so 0 to 2 are the valid numbers. A negative number is refused in
    // the same way and does not count from the end.
    EXPECT_THROW(LeggiTesti::leggiRiga("Prova", 3), std::out_of_range);
    EXPECT_THROW(LeggiTesti::leggiRiga("Prova", -1), std::out_of_range);

    // Only the line feed is a separator: "a\r\nb\r\n" gives "a\r", "b\r" and an empty third piece.
    EXPECT_EQ(LeggiTesti::leggiRiga("Crlf", 0), "a\r");
    EXPECT_EQ(LeggiTesti::leggiRiga("Crlf", 1), "b\r");
    EXPECT_EQ(LeggiTesti::leggiRiga("Crlf", 2), "") << "a final line feed adds an empty line";
    EXPECT_EQ(LeggiTesti::leggiTesto("Crlf"), "a\r\nb\r\n") << "the whole text, unsplit";
}

TEST_F(TextsTest, NothingIsCachedAcrossAChangeOfLanguage) {
    auto& o = options_in("ENGLISH");
    EXPECT_EQ(LeggiTesti::leggiRiga(pig::texts::lines::computer_name), "Computer");
    // No event is raised here: a direct lookup follows the language without one.
    o.lingua = "SPANISH";
    EXPECT_EQ(LeggiTesti::leggiRiga(pig::texts::lines::computer_name), "Ordenador");
}

// Texts are read once per language and root and kept: every switch of language or root reads
// what belongs to it, and a switch back finds the first one's texts again.
TEST_F(TextsTest, KeptTextsFollowTheLanguageAndTheResourcesRoot) {
    const auto first = make_scratch();
    write_resource("Lingue/Prova_ENGLISH.txt", "one\ntwo");
    write_resource("Lingue/Prova_GERMAN.txt", "eins\nzwei");
    // The second call moves both the resources root and the folder that write_resource uses, so
    // the files of each folder have to be written before the next one is made.
    const auto second = make_scratch();
    write_resource("Lingue/Prova_ENGLISH.txt", "first\nsecond");
    write_resource("Lingue/Prova_GERMAN.txt", "erste\nzweite");
    auto& o = options_in("ENGLISH");

    struct Step {
        const std::filesystem::path* root;
        const char* lingua;
        const char* line1;
        const char* whole;
    } steps[] = {
        {&first, "ENGLISH", "two", "one\ntwo"},
        {&first, "GERMAN", "zwei", "eins\nzwei"},
        {&second, "GERMAN", "zweite", "erste\nzweite"},
        {&second, "ENGLISH", "second", "first\nsecond"},
        {&first, "ENGLISH", "two", "one\ntwo"},
        {&first, "GERMAN", "zwei", "eins\nzwei"},
    };
    // The steps change the language alone, then the root alone, and end with pairs already
    // visited. Texts kept by section only would show up as the wrong line: after "zwei" from the
    // first root, the second root must give "zweite" for the same section and language.
    for (const auto& st : steps) {
        SCOPED_TRACE(st.root->string() + " " + st.lingua);
        pig::engine::Resources::set_root(*st.root);
        o.lingua = st.lingua;
        EXPECT_EQ(LeggiTesti::leggiRiga("Prova", 1), st.line1);
        EXPECT_EQ(LeggiTesti::leggiTesto("Prova"), st.whole);
        EXPECT_THROW(LeggiTesti::leggiRiga("Prova", 2), std::out_of_range);
    }
    // The fixture remembers only the latest scratch folder and removes that one, so the first has
    // to be removed here.
    std::filesystem::remove_all(first);
}

// A section is read from disk once, not at every line: a change on disk under the same root and
// language shows only once the kept texts are dropped.
TEST_F(TextsTest, ASectionIsReadOnceAndKeptUntilForgotten) {
    make_scratch();
    write_resource("Lingue/Prova_ENGLISH.txt", "old\nlines");
    options_in("ENGLISH");
    EXPECT_EQ(LeggiTesti::leggiRiga("Prova", 0), "old");
    write_resource("Lingue/Prova_ENGLISH.txt", "new\nlines\nmore");
    EXPECT_EQ(LeggiTesti::leggiRiga("Prova", 0), "old");
    EXPECT_THROW(LeggiTesti::leggiRiga("Prova", 2), std::out_of_range);
    LeggiTesti::forget_texts();
    EXPECT_EQ(LeggiTesti::leggiRiga("Prova", 0), "new");
    EXPECT_EQ(LeggiTesti::leggiRiga("Prova", 2), "more");
    LeggiTesti::reset();
    write_resource("Lingue/Prova_ENGLISH.txt", "after reset");
    EXPECT_EQ(LeggiTesti::leggiTesto("Prova"), "after reset") << "a fresh run keeps nothing";
}

TEST_F(TextsTest, MissingResourceAndMissingOptionsFailWithoutFallback) {
    // The fixture has reset the class-wide state and this test has made no options object, so
    // there is no language to look up, not even a remembered one.
    EXPECT_THROW(LeggiTesti::leggiRiga("Menu", 1), MissingObjectError) << "no options object yet";

    make_scratch();
    write_resource("Lingue/Solo_ITALIANO.txt", "ciao");
    options_in("ENGLISH");
    EXPECT_THROW(LeggiTesti::leggiRiga("Solo", 0), MissingObjectError)
        << "no fallback to another language";
    EXPECT_THROW(LeggiTesti::leggiTesto("Nessuna"), MissingObjectError);
}

TEST_F(TextsTest, OutsideValuesCannotLeaveTheTextFolder) {
    // A file the lookup must never reach, next to the assets.
    make_scratch();
    // This is where "../Segreto" would lead from the Lingue folder, so the lookup would find a
    // real file if it followed the path.
    write_resource("Segreto_ENGLISH.txt", "secret");
    write_resource("Lingue/Menu_ENGLISH.txt", "m\nx");
    auto& o = options_in("ENGLISH");

    for (const char* section : {"../Segreto", "a/b", "..", "", "Menu\n", "/etc/passwd"})
        EXPECT_THROW(LeggiTesti::leggiRiga(section, 0), MissingObjectError) << section;

    for (const char* lingua : {"../../ENGLISH", "ENGLISH/..", "KLINGON", ""}) {
        o.lingua = lingua;
        EXPECT_THROW(LeggiTesti::leggiRiga("Menu", 0), MissingObjectError) << lingua;
    }
}

TEST_F(TextsTest, TheLastLanguageOutlivesTheOptionsObjectOfItsScene) {
    auto& holder = e.create_object("scena0");
    holder.add<OpzioniBase>().lingua = "GERMAN";
    e.destroy(holder);
    e.step(kFrame);
    // No lookup was made while the object was alive, so the remembered language cannot come from
    // an earlier read.
    EXPECT_FALSE(OpzioniBase::questoBase);
    EXPECT_EQ(LeggiTesti::leggiRiga(pig::texts::lines::local_player_name), "Du");

    options_in("FRENCH");
    EXPECT_EQ(LeggiTesti::leggiRiga(pig::texts::lines::local_player_name), "Vous")
        << "a new live object wins";
}

TEST_F(TextsTest, ChangeOfTextsEventStartsWithTheNoOpAndSnapshotsEachRaise) {
    // A reset event already holds one handler that does nothing, so raising it without subscribers
    // works.
    EXPECT_EQ(LeggiTesti::cambia_testi().size(), 1u);
    EXPECT_NO_THROW(LeggiTesti::cambia_lingua());

    std::vector<std::string> calls;
    std::optional<LeggiTesti::Subscription> late;
    // The returned Subscription is dropped, and the handler stays subscribed all the same. The
    // test on late makes it add the other handler once and not at every raise.
    LeggiTesti::subscribe([&] {
        calls.push_back("first");
        if (!late) late = LeggiTesti::subscribe([&] { calls.push_back("late"); });
    });
    LeggiTesti::subscribe([&] { calls.push_back("second"); });
    LeggiTesti::cambia_lingua();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}))
        << "a handler added during a raise waits for the next one";
    calls.clear();
    LeggiTesti::cambia_lingua();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "late"}));
}

// Accented letters take several bytes and must be converted as whole characters. The result can be
// longer than the input: "Straße" has six letters, "STRASSE" seven.
TEST(TextUtils, UpperCaseIsUnicodeAware) {
    EXPECT_EQ(pig::texts::to_upper("Français"), "FRANÇAIS");
    EXPECT_EQ(pig::texts::to_upper("português"), "PORTUGUÊS");
    EXPECT_EQ(pig::texts::to_upper("español"), "ESPAÑOL");
    EXPECT_EQ(pig::texts::to_upper("Straße"), "STRASSE");
    EXPECT_EQ(pig::texts::to_upper("italiano"), "ITALIANO") << "no Turkish dotted I";
}

// Blanks around the number and a single sign are accepted, but the rest has to be digits to the
// end. 99999999999 is above the 32-bit maximum of 2147483647 and gives no value instead of a
// clipped one.
TEST(TextUtils, StoredCountsParseOnlyAsWholeDecimalNumbers) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {{"7", 7},
                 {" 5 ", 5},
                 {"+3", 3},
                 {"-2", -2},
                 {"", std::nullopt},
                 {"7a", std::nullopt},
                 {"0x7", std::nullopt},
                 {"+-1", std::nullopt},
                 {"3.0", std::nullopt},
                 {"99999999999", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(pig::texts::parse_int32(c.text), c.value) << c.text;
}

}  // namespace
