// Missing resources: a text section missing in the player's language is read in English and
// reported once; the check of everything the screens need names what a partial assets folder
// lacks, and the notice says it in the player's language.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fixture.hpp"
#include "texts/righe.hpp"
#include "texts/risorse_mancanti.hpp"

using namespace texts_test;
using pig::texts::MissingObjectError;
using pig::texts::RisorseMancanti;

namespace {

// Paths in the list are folder and name without the file extension, so callers must leave it out
// too.
bool missing(const std::string& path) {
    const auto& l = RisorseMancanti::elenco();
    return std::find(l.begin(), l.end(), path) != l.end();
}

TEST_F(TextsTest, ASectionMissingInTheLanguageIsReadInEnglishAndReportedOnce) {
    // From here on resources come from the scratch folder, so Solo exists in just the two
    // languages written below.
    make_scratch();
    write_resource("Lingue/Solo_ENGLISH.txt", "hello\nworld");
    write_resource("Lingue/Solo_GERMAN.txt", "hallo\nwelt");
    auto& o = options_in("ITALIANO");
    EXPECT_EQ(LeggiTesti::leggiRiga("Solo", 1), "world");
    EXPECT_EQ(LeggiTesti::leggiTesto("Solo"), "hello\nworld");
    // Two reads give one entry, and it names the Italian section that was asked for, not the
    // English one that was read instead.
    EXPECT_EQ(RisorseMancanti::elenco(), std::vector<std::string>{"Lingue/Solo_ITALIANO"});
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const auto& l) {
                                return l.find("Lingue/Solo_ITALIANO") != std::string::npos;
                            }),
              1)
        << "said once, however often it is read";

    o.lingua = "GERMAN";
    EXPECT_EQ(LeggiTesti::leggiRiga("Solo", 0), "hallo") << "a language that has it reads it";
    // Lines count from 0, so 2 is past the end of a two-line section. That is a range error, not a
    // missing resource.
    EXPECT_THROW(LeggiTesti::leggiRiga("Solo", 2), std::out_of_range);

    // Missing in English too: nothing to fall back on.
    o.lingua = "FRENCH";
    EXPECT_THROW(LeggiTesti::leggiRiga("Altro", 0), MissingObjectError);
    EXPECT_TRUE(missing("Lingue/Altro_FRENCH"));
}

// A copy of the shipped assets with some files taken away.
class PartialAssets : public TextsTest {
  protected:
    void SetUp() override {
        TextsTest::SetUp();
        make_scratch();
        // Overwriting keeps the copy from failing on a file that is already in the scratch folder.
        std::filesystem::copy(assets_dir(), scratch,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
    // Removing a path that does not exist returns false without throwing, so a misspelt name shows
    // only in a later expectation.
    void remove(const char* relative) { std::filesystem::remove(scratch / relative); }
};

TEST_F(PartialAssets, TheCheckNamesWhatIsMissingAndNothingElse) {
    options_in("GERMAN");
    // The clean result before the removals means that what is found afterwards comes from them.
    EXPECT_TRUE(RisorseMancanti::controlla().empty()) << "the shipped assets are whole";
    EXPECT_EQ(RisorseMancanti::avviso(), "");

    remove("Lingue/Partita_GERMAN.txt");
    remove("Lingue/Azioni_ENGLISH.txt");
    remove("Suoni/din.clip");
    remove("Terminale/terminale.json");
    std::filesystem::remove_all(scratch / "Musica");
    const auto& found = RisorseMancanti::controlla();
    // Vectors compare in order, so the sequence of the check counts as well: texts, terminal,
    // sound, music.
    const std::vector<std::string> expected = {"Lingue/Azioni_ENGLISH",
                                               "Lingue/Partita_GERMAN",
                                               "Terminale/terminale",
                                               "Suoni/din",
                                               "Musica/4",
                                               "Musica/5",
                                               "Musica/6",
                                               "Musica/7"};
    EXPECT_EQ(found, expected);
    // Eight are missing: the first is named and the other seven are counted. The notice is still
    // German because its own text was not removed.
    EXPECT_EQ(RisorseMancanti::avviso(), "Fehlende Ressource: Lingue/Azioni_ENGLISH (+7)");
    RisorseMancanti::controlla();
    EXPECT_EQ(RisorseMancanti::elenco().size(), expected.size()) << "each is named once";
}

TEST_F(PartialAssets, WithNoTextsAtAllTheNoticeIsInEnglish) {
    std::filesystem::remove_all(scratch / "Lingue");
    options_in("SPANISH");
    const auto& found = RisorseMancanti::controlla();
    ASSERT_FALSE(found.empty());
    // The English sections are checked before the player's language.
    EXPECT_EQ(found.front(), "Lingue/Menu_ENGLISH");
    EXPECT_TRUE(missing("Lingue/Avvisi_SPANISH"));
    // Searching backwards from position 0 matches only at the start, which leaves the count open.
    EXPECT_EQ(RisorseMancanti::avviso().rfind("Missing resource: Lingue/Menu_ENGLISH (+", 0), 0u)
        << RisorseMancanti::avviso();
}

}  // namespace
