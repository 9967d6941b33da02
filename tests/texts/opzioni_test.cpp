/*
 * Exercises the option components against a settings store: what they load, show in widgets, save
 * and apply. A test prepares the stored strings and the device locale first and adds the component
 * afterwards, because adding it already runs the load. From there control goes either through the
 * widgets, whose change events end in SalvaOpzioni, or through direct calls. Results are read back
 * from the component's fields, the widgets and the store, so a value that reached just one of them
 * shows up.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/widgets.hpp"
#include "fixture.hpp"
#include "texts/binders.hpp"
#include "texts/lingue.hpp"
#include "texts/sfondi.hpp"
#include "texts/text_utils.hpp"

using namespace texts_test;
using pig::engine::Dropdown;
using pig::engine::GameObject;
using pig::engine::Image;
using pig::engine::Label;
using pig::engine::Toggle;

namespace {

// A store whose reads or writes fail, as a broken settings file would.
class FailingStore : public pig::engine::MemorySettingsStore {
  public:
    // Both switches start off, so a test can seed the store through set_string before it turns a
    // failure on.
    bool fail_reads = false;
    bool fail_writes = false;
    // The throw comes before the base lookup. Seeded values stay in the store and can be read
    // again once the switch is cleared.
    std::optional<std::string> find_string(const std::string& key) const override {
        if (fail_reads) throw std::runtime_error("settings: disk I/O error");
        return MemorySettingsStore::find_string(key);
    }
    // Throwing before the base call leaves the old value of the key in place.
    void set_string(const std::string& key, const std::string& value) override {
        if (fail_writes) throw std::runtime_error("settings: readonly database");
        MemorySettingsStore::set_string(key, value);
    }
};

// The widget pointers are null until options_screen() fills them. They point into objects of the
// engine, so after e.clear() they must not be used until options_screen() has run again.
class Options : public TextsTest {
  protected:
    // The options screen: watermark writing, table image and the three option widgets, with
    // the widgets bound to SalvaOpzioni as the scene binds them.
    template <class T = OpzioniBase>
    T& options_screen() {
        // The order of the steps below matters: option lists, counter, component, save binding. T
        // is the component kind under test and must accept the same Widgets as OpzioniBase.
        GameObject& screen = e.create_object("opzioni");
        GameObject& table = screen.add_child("tavolo");
        im = &table.add<Image>();
        writing = &screen.add_child("scritta");
        sfondi = &screen.add_child("sfondo").add<Dropdown>();
        // The lists have to be filled before the component is added, since its load selects
        // entries by their text and a text without a match leaves the selection as it was.
        sfondi->options = pig::texts::background_names();
        lingue = &screen.add_child("lingua").add<Dropdown>();
        for (const auto& l : pig::texts::languages) lingue->options.emplace_back(l.display_name);
        filigrana = &screen.add_child("filigrana").add<Toggle>();
        // The counter is subscribed before the component exists, so a load that raised a change
        // event would be counted.
        for (auto* d : {sfondi, lingue})
            d->on_value_changed.subscribe([this](int) { ++player_changes; });
        filigrana->on_value_changed.subscribe([this](bool) { ++player_changes; });
        // The widgets are matched by position. The two drop-downs have the same type, so swapping
        // them would still compile and mix backgrounds with languages.
        T& o = screen.add<T>(OpzioniBase::Widgets{sfondi, filigrana, lingue, writing, im});
        // Saving is bound after the load has finished, so that showing stored values cannot start
        // a save halfway through. The lambdas hold a reference to the component and rely on it
        // living as long as the widgets.
        for (auto* d : {sfondi, lingue})
            d->on_value_changed.subscribe([&o](int) { o.SalvaOpzioni(); });
        filigrana->on_value_changed.subscribe([&o](bool) { o.SalvaOpzioni(); });
        return o;
    }
    // The default text keeps an absent key apart from a key stored as an empty string, which is
    // what idLogin is after a first start.
    std::string stored(const char* key) const { return store->get_string(key, "<missing>"); }
    // Compares the option text exactly and leaves set_value's notification on, so on a bound
    // screen a choice ends in SalvaOpzioni. A text that is not in the list changes nothing.
    void select(Dropdown& d, const std::string& option) {
        for (std::size_t i = 0; i < d.options.size(); ++i)
            if (d.options[i] == option) d.set_value(static_cast<int>(i));
    }

    Image* im = nullptr;
    GameObject* writing = nullptr;
    Dropdown* sfondi = nullptr;
    Dropdown* lingue = nullptr;
    Toggle* filigrana = nullptr;
    int player_changes = 0;
};

TEST_F(Options, FirstStartOnAGermanDevice) {
    // The locale has to be set before the component is added, because the load picks the language
    // from it when none is stored.
    LocaleGuard::set("de_DE.UTF-8");
    auto& o = e.create_object("scena0").add<OpzioniBase>();
    auto& music = e.create_object("musica").add<MusicaCasuale>();

    EXPECT_EQ(OpzioniBase::questoBase.get(), &o);
    EXPECT_TRUE(o.caricato);
    EXPECT_EQ(o.lingua, "GERMAN");
    EXPECT_EQ(o.sfondo, "rovere-naturale");
    EXPECT_TRUE(o.scritta);
    EXPECT_FALSE(music.musicaSuona);
    EXPECT_EQ(stored("lingua"), "GERMAN");
    // The ranks 0 to 5 of the language table and rank 6 for other devices make 7, the count that
    // every load in DeviceLanguage writes back as well.
    EXPECT_EQ(stored("numero_lingue"), "7");
    EXPECT_EQ(stored("scritta"), "True");
    EXPECT_EQ(stored("sfondo"), "rovere-naturale");
    EXPECT_EQ(stored("idLogin"), "");
    EXPECT_EQ(stored("loggato_con"), "none");
    EXPECT_TRUE(logged("language count")) << "a missing count is logged";
    // Reading a German line shows that text lookup follows the language the load has just chosen.
    EXPECT_EQ(LeggiTesti::leggiRiga(pig::texts::lines::local_player_name), "Du");
}

struct LanguageCase {
    const char* stored_language;  // nullptr: key absent
    const char* stored_count;     // nullptr: key absent
    const char* device_locale;
    const char* expected;
};

// Readable test names in CTest's list.
void PrintTo(const LanguageCase& c, std::ostream* os) {
    *os << (c.stored_language ? c.stored_language : "(none)") << "/"
        << (c.stored_count ? c.stored_count : "(none)") << "/" << c.device_locale;
}

class DeviceLanguage : public TextsTest, public ::testing::WithParamInterface<LanguageCase> {};

// The device language wins when its rank is at least the stored count. With count 5, Portuguese
// (rank 5) replaces ENGLISH, while French (rank 2) does not; with count 2, French does.
TEST_P(DeviceLanguage, StoredLanguageAndCountAgainstTheDevice) {
    const auto& c = GetParam();
    if (c.stored_language) store->set_string("lingua", c.stored_language);
    if (c.stored_count) store->set_string("numero_lingue", c.stored_count);
    LocaleGuard::set(c.device_locale);
    auto& o = e.create_object("o").add<OpzioniBase>();
    EXPECT_EQ(o.lingua, c.expected);
    // The count ends at 7 whatever was stored. No rank reaches 7, so the next start keeps the
    // stored language.
    EXPECT_EQ(o.numero_lingue, 7);
    // The store gets the upper-cased name even where the field keeps its spelling: the last row
    // leaves lingua as french and stores FRENCH.
    EXPECT_EQ(store->get_string("lingua"), pig::texts::to_upper(c.expected));
    EXPECT_EQ(store->get_string("numero_lingue"), "7");
}

// The rows with an empty or unknown name carry count 7, which would keep a valid language, so the
// name alone is what sends them to the device.
INSTANTIATE_TEST_SUITE_P(
    Texts, DeviceLanguage,
    ::testing::Values(
        // A count of 5 predates rank 5: a Portuguese device replaces the language.
        LanguageCase{"ENGLISH", "5", "pt_BR.UTF-8", "PORTUGUESE"},
        LanguageCase{"ENGLISH", "5", "fr_FR.UTF-8", "ENGLISH"},
        // French came before German: rank 2 against rank 3.
        LanguageCase{"ENGLISH", "3", "fr_FR.UTF-8", "ENGLISH"},
        LanguageCase{"ENGLISH", "2", "fr_FR.UTF-8", "FRENCH"},
        LanguageCase{"ENGLISH", "3", "de_DE.UTF-8", "GERMAN"},
        // A count of 7 keeps the stored language on every device.
        LanguageCase{"ENGLISH", "7", "it_IT.UTF-8", "ENGLISH"},
        LanguageCase{"ENGLISH", "7", "ja_JP.UTF-8", "ENGLISH"},
        LanguageCase{"SPANISH", "7", "de_DE", "SPANISH"},
        // Every other device language has rank 6 and means English.
        LanguageCase{"ITALIANO", "6", "ja_JP.UTF-8", "ENGLISH"},
        LanguageCase{"ITALIANO", "0", "C", "ENGLISH"},
        // Unreadable counts fall back to the device.
        LanguageCase{"ITALIANO", "sette", "de_DE.UTF-8", "GERMAN"},
        LanguageCase{"ITALIANO", nullptr, "es_ES.UTF-8", "SPANISH"},
        // Empty and unknown languages count as missing.
        LanguageCase{"", "7", "es_ES.UTF-8", "SPANISH"},
        LanguageCase{"KLINGON", "7", "it_IT.UTF-8", "ITALIANO"},
        LanguageCase{"../../x", "7", "fr_FR.UTF-8", "FRENCH"},
        // A known name in another case is the same language.
        LanguageCase{"french", "7", "de_DE.UTF-8", "french"}));

// The one language table: ranks 0 to 5 once each, found again from the device language, and
// display names that survive the upper-casing of the drop-down lookup.
TEST(Languages, EachRankOnceFoundFromItsDeviceLanguage) {
    // A set would hide a rank used twice, but language_of_rank gives one name per rank, so the
    // loop below fails for one of two languages sharing it.
    std::set<std::int32_t> ranks;
    for (const auto& l : pig::texts::languages) {
        SCOPED_TRACE(std::string(l.name));
        ranks.insert(l.rank);
        EXPECT_EQ(pig::texts::rank_of(l.device), l.rank);
        EXPECT_EQ(pig::texts::language_of_rank(l.rank), l.name);
        EXPECT_TRUE(pig::texts::is_language_name(l.name));
        // Upper-casing must leave the display names as they are, including letters outside ASCII
        // as in ESPAÑOL; otherwise the lookup by display name would miss them.
        EXPECT_EQ(pig::texts::to_upper(l.display_name), l.display_name);
    }
    EXPECT_EQ(ranks, (std::set<std::int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(pig::texts::rank_of(pig::engine::SystemLanguage::Other), pig::texts::other_rank);
    EXPECT_EQ(pig::texts::rank_of(pig::engine::SystemLanguage::Unknown), pig::texts::other_rank);
    // The way back is not one to one: other_rank gives ENGLISH, which also has a rank of its own
    // in the table.
    EXPECT_EQ(pig::texts::language_of_rank(pig::texts::other_rank), "ENGLISH");
}

// A background name is judged by its form: non-esiste passes unchanged, while a name made of path
// parts gives way to the default.
TEST_F(Options, StoredBackgroundWatermarkAndIdLogin) {
    struct Case {
        const char* sfondo;  // nullptr: absent
        const char* scritta;
        std::string expected_sfondo;
        bool expected_scritta;
    } cases[] = {{"", "True", "rovere-naturale", true},
                 {nullptr, nullptr, "rovere-naturale", true},
                 {"panno-verde", "False", "panno-verde", false},
                 {"ardesia", "false", "ardesia", true},  // only "False" clears it
                 {"non-esiste", "", "non-esiste", true},
                 {"../../../etc/passwd", "True", "rovere-naturale", true}};
    for (const auto& c : cases) {
        // The previous row's load wrote its keys back, so without this the row with absent keys
        // would find them.
        store->delete_all();
        if (c.sfondo) store->set_string("sfondo", c.sfondo);
        if (c.scritta) store->set_string("scritta", c.scritta);
        store->set_string("idLogin", "abc123");
        store->set_string("loggato_con", "google");
        auto& o = e.create_object("o").add<OpzioniBase>();
        EXPECT_EQ(o.sfondo, c.expected_sfondo) << (c.sfondo ? c.sfondo : "<absent>");
        EXPECT_EQ(o.scritta, c.expected_scritta) << (c.scritta ? c.scritta : "<absent>");
        EXPECT_EQ(o.idLogin, "abc123");
        EXPECT_EQ(o.loggato_con, login_con::none) << "loggato_con is written, never read";
        EXPECT_EQ(stored("loggato_con"), "none");
        // The value the load settled on is stored too, so a replaced name does not come back at
        // the next start.
        EXPECT_EQ(stored("sfondo"), c.expected_sfondo);
    }
}

TEST_F(Options, LoadShowsTheStoredValuesInTheWidgetsWithoutReportingAChange) {
    store->set_string("sfondo", "noce-scuro");
    store->set_string("lingua", "SPANISH");
    // Count 7 keeps SPANISH on whatever device the test runs; a missing count would let the locale
    // decide.
    store->set_string("numero_lingue", "7");
    store->set_string("scritta", "False");
    auto& o = options_screen<OpzioniBase>();

    EXPECT_EQ(player_changes, 0) << "loading must not look like the player changing values";
    EXPECT_EQ(*sfondi->selected(), "noce-scuro");
    // The store holds the language name and the widget the display name; the load translates
    // SPANISH to ESPAÑOL through the table.
    EXPECT_EQ(*lingue->selected(), "ESPAÑOL");
    EXPECT_FALSE(filigrana->is_on());
    EXPECT_FALSE(writing->active_self()) << "the watermark writing is hidden";
    EXPECT_EQ(im->sprite, "Sfondi/noce-scuro");
    EXPECT_EQ(o.lingua, "SPANISH");
}

TEST_F(Options, ChoosingFrancaisStoresFrenchAndRefreshesEveryText) {
    auto& o = options_screen<Opzioni>();
    GameObject& label = e.create_object("label");
    label.add<Label>();
    // The test never writes this label again, so the later change from Language to Langue can come
    // only from the reader following the language.
    label.add<LeggiTestiGenerici>("Terminale", 2);
    EXPECT_EQ(label.get<Label>()->text, "Language");

    // The choice raises the change event, the bound lambda calls SalvaOpzioni, and that maps the
    // display name to FRENCH, stores it and has the texts read again.
    select(*lingue, "FRANÇAIS");
    EXPECT_EQ(o.lingua, "FRENCH");
    EXPECT_EQ(stored("lingua"), "FRENCH");
    EXPECT_EQ(label.get<Label>()->text, "Langue");

    select(*sfondi, "ardesia");
    filigrana->click();
    EXPECT_EQ(stored("sfondo"), "ardesia");
    EXPECT_EQ(im->sprite, "Sfondi/ardesia");
    // A click flips whatever state was loaded, so the expected string is taken from the toggle
    // itself.
    EXPECT_EQ(stored("scritta"), filigrana->is_on() ? "True" : "False");
    EXPECT_EQ(writing->active_self(), filigrana->is_on());
}

TEST_F(Options, SaveAndLoadRoundTripThroughTheStore) {
    auto& first = options_screen<Opzioni>();
    select(*lingue, "PORTUGUÊS");
    select(*sfondi, "panno-verde");
    // A click flips the toggle, so it is made only when the toggle is on; the test then continues
    // with it off.
    if (filigrana->is_on()) filigrana->click();
    // No widget stands for idLogin, so changing it needs the explicit save that follows.
    first.idLogin = "42";
    first.SalvaOpzioni();
    // With the first screen gone, the store is the one way the values can reach the second.
    e.clear();

    auto& second = options_screen<Opzioni>();
    EXPECT_EQ(Opzioni::questo.get(), &second);
    EXPECT_EQ(OpzioniBase::questoBase.get(), &second);
    EXPECT_EQ(second.lingua, "PORTUGUESE");
    EXPECT_EQ(second.sfondo, "panno-verde");
    EXPECT_FALSE(second.scritta);
    EXPECT_EQ(second.idLogin, "42");
    EXPECT_EQ(*lingue->selected(), "PORTUGUÊS");
    EXPECT_EQ(*sfondi->selected(), "panno-verde");
    EXPECT_FALSE(filigrana->is_on());
}

TEST_F(Options, LanguageDropDownMatchingGoesThroughTheTable) {
    auto& o = e.create_object("o").add<OpzioniBase>();
    auto& d = e.create_object("d").add<Dropdown>();
    // Mixed spellings make the two comparisons differ: the language lookup upper-cases and goes
    // through the table, the plain lookup does not.
    d.options = {"Italiano", "deutsch", "Français"};

    // french becomes FRENCH, and Français becomes FRANÇAIS, whose table entry is FRENCH too, so
    // index 2 is chosen.
    o.seleziona_valore_lingua(d, "french");
    EXPECT_EQ(d.value(), 2) << "display names and value compare upper-cased through the table";
    EXPECT_EQ(o.get_valore_opzioni_lingua(d), "FRENCH");
    o.seleziona_valore_lingua(d, "GERMAN");
    EXPECT_EQ(d.value(), 1);
    o.seleziona_valore_lingua(d, "SPANISH");
    EXPECT_EQ(d.value(), 1) << "no match leaves the selection";

    o.seleziona_valore_ddw(d, "deutsch");
    EXPECT_EQ(d.value(), 1);
    o.seleziona_valore_ddw(d, "ITALIANO");
    EXPECT_EQ(d.value(), 1) << "the base compares exactly";

    auto& opz = e.create_object("opz").add<Opzioni>();
    opz.seleziona_valore_ddw(d, "ITALIANO");
    EXPECT_EQ(d.value(), 0) << "Opzioni compares case-insensitively";
    opz.seleziona_valore_ddw(d, "GERMAN");
    EXPECT_EQ(d.value(), 0) << "Opzioni matches display names, not language names";

    // The unknown name stands before ENGLISH, so the search meets it first and throws instead of
    // skipping it.
    d.options = {"KLINGON", "ENGLISH"};
    EXPECT_THROW(o.seleziona_valore_lingua(d, "ENGLISH"), pig::texts::MissingKeyError);
    d.set_value(0, false);
    EXPECT_THROW(o.get_valore_opzioni_lingua(d), pig::texts::MissingKeyError);
}

TEST_F(Options, AnUnknownDisplayNameFailsTheSaveAndStoresNothing) {
    auto& o = options_screen<OpzioniBase>();
    select(*sfondi, "ardesia");  // saves once with a valid language
    lingue->options.push_back("KLINGON");
    // The event is suppressed, since a notified change would run the bound save and throw here,
    // outside the check below.
    lingue->set_value(static_cast<int>(lingue->options.size()) - 1, false);
    const auto before = stored("sfondo");
    // A second silent change gives the save something new to write, so a save that failed halfway
    // would be visible.
    sfondi->set_value(1, false);
    // If entry 1 were ardesia too, the final checks would hold even after a partial save.
    ASSERT_NE(*sfondi->selected(), "ardesia");
    // The language lookup has to fail before a field or key is written, which is why the
    // background is still the old one in both places.
    EXPECT_THROW(o.SalvaOpzioni(), pig::texts::MissingKeyError);
    EXPECT_EQ(o.sfondo, "ardesia");
    EXPECT_EQ(stored("sfondo"), before);
}

TEST_F(Options, ApplyRaisesTheChangeOfTextsAsEachKindSays) {
    int raises = 0;
    LeggiTesti::subscribe([&] { ++raises; });

    auto& base = e.create_object("base").add<OpzioniBase>();
    // Creation applies the options once by itself, which is why the counts further down rise
    // before applica() is called.
    EXPECT_EQ(raises, 0) << "without watermark writing the base applies nothing at all";
    base.applica();
    EXPECT_EQ(raises, 0);

    auto& opz = e.create_object("opz").add<Opzioni>();
    EXPECT_EQ(raises, 1) << "Opzioni raises also without the writing";
    opz.applica();
    EXPECT_EQ(raises, 2);

    GameObject& w = e.create_object("w");
    auto& im_only = e.create_object("im").add<Image>();
    // Only the writing and the image are given, so loading and applying must also work without
    // drop-downs and toggle.
    auto& with_writing =
        e.create_object("ww").add<OpzioniBase>(OpzioniBase::Widgets{{}, {}, {}, &w, &im_only});
    EXPECT_EQ(raises, 3);
    // The fields are set directly, past the checks of the load, so that applica() itself meets the
    // bad name.
    with_writing.scritta = false;
    with_writing.sfondo = "bad/../name";
    with_writing.applica();
    EXPECT_FALSE(w.active_self());
    EXPECT_EQ(im_only.sprite, "") << "a name that is not plain never becomes a path";
}

TEST_F(Options, BrokenStoreReadsGiveDefaultsAndFalse) {
    auto failing = std::make_unique<FailingStore>();
    // install_settings takes ownership. This pointer stays usable only while that store is the
    // installed one.
    FailingStore* fs = failing.get();
    fs->set_string("lingua", "SPANISH");
    fs->set_string("sfondo", "ardesia");
    fs->fail_reads = true;
    pig::engine::install_settings(std::move(failing));
    LocaleGuard::set("it_IT.UTF-8");

    auto& o = e.create_object("o").add<OpzioniBase>();
    // Created, it loaded once already; load again to see the result.
    EXPECT_FALSE(o.CaricaOpzioni());
    EXPECT_EQ(o.lingua, "ITALIANO");
    EXPECT_EQ(o.sfondo, "rovere-naturale");
    EXPECT_TRUE(o.scritta);
    // caricato says that loading has been done, even if it fell back to defaults; the return value
    // tells whether it succeeded.
    EXPECT_TRUE(o.caricato);
    EXPECT_TRUE(logged("disk I/O error"));
    // Writes worked all the time, so the defaults have replaced the seeded SPANISH.
    fs->fail_reads = false;
    EXPECT_EQ(fs->get_string("lingua"), "ITALIANO") << "the defaults were stored";
}

TEST_F(Options, OpzioniFallsBackWhenTheBaseLoadFails) {
    auto failing = std::make_unique<FailingStore>();
    // Reads succeed here; the load breaks when it writes its values back.
    failing->fail_writes = true;
    pig::engine::install_settings(std::move(failing));
    // The fallback uses the mixed-case names Italiano and English, and the German device gets
    // English, unlike a load that works.
    for (const auto& [locale, expected] : std::vector<std::pair<const char*, const char*>>{
             {"it_IT.UTF-8", "Italiano"}, {"de_DE.UTF-8", "English"}}) {
        LocaleGuard::set(locale);
        auto& o = e.create_object("o").add<Opzioni>();
        EXPECT_EQ(o.lingua, expected);
        EXPECT_TRUE(o.caricato);
        EXPECT_FALSE(o.CaricaOpzioni());
        EXPECT_TRUE(logged("readonly database"));
    }
    // The fallback name still reads texts.
    EXPECT_EQ(LeggiTesti::leggiRiga(pig::texts::lines::computer_name), "Computer");
}

}  // namespace
