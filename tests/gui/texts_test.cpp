// Every text of the screens inside its widget's box, in each of the six languages: the menu, the
// options, the match and the questions the back key and Quit ask. Offenders are named by
// language, screen, object and text.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/navigazione.hpp"
#include "engine/settings.hpp"
#include "gui_fixture.hpp"
#include "texts/lingue.hpp"

namespace pig::gui::test {
namespace {

using app::Navigation;

class TextsTest : public GuiTest {
  protected:
    // The texts of the last frame that leave their box, one line each.
    std::vector<std::string> offenders() {
        std::vector<std::string> out;
        for (const auto& t : renderer().texts()) {
            if (t.text.empty()) continue;
            const bool inside = t.used.x >= t.box.x - 1 && t.used.y >= t.box.y - 1 &&
                                t.used.x + t.used.w <= t.box.x + t.box.w + 1 &&
                                t.used.y + t.used.h <= t.box.y + t.box.h + 1;
            if (t.fits && inside) continue;
            std::ostringstream line;
            line << t.object << " \"" << t.text << "\" needs " << t.used.w << "x" << t.used.h
                 << " in " << t.box.w << "x" << t.box.h
                 << (t.fits ? "" : " (too big at the smallest size)");
            out.push_back(line.str());
        }
        return out;
    }
};

TEST_F(TextsTest, EveryTextFitsItsBoxInEveryLanguage) {
    // Each from the menu just opened.
    const struct {
        const char* name;
        std::function<void()> go;
        int scene;
        bool asked;  // a question's window is up
    } screens[] = {
        {"menu", [] {}, app::scena::prima, false},
        {"menu, quit asked",
         [this] {
             app->controls().previous();  // from the first entry round to Quit
             app->controls().enter();
         },
         app::scena::prima, true},
        {"options", [] { Navigation::VaiAOpzioni(); }, app::scena::opzioni, false},
        {"match", [] { Navigation::mono(); }, app::scena::mono, false},
        {"match, leaving asked",
         [this] {
             Navigation::mono();
             frames(3);
             app->controls().back();
         },
         app::scena::mono, true},
    };
    open(800, 480);
    for (const auto& language : texts::languages) {
        for (const auto& screen : screens) {
            const std::string where = std::string(language.name) + ", " + screen.name;
            SCOPED_TRACE(where);
            e.clear();
            reset_class_state();
            engine::settings().set_string("lingua", std::string(language.name));
            engine::settings().set_string("numero_lingue", "7");
            start();
            screen.go();
            frames(4);
            ASSERT_EQ(e.scene_index(), screen.scene);
            ASSERT_EQ(renderer().top_window() != nullptr, screen.asked);
            ASSERT_FALSE(renderer().texts().empty());
            for (const auto& o : offenders()) ADD_FAILURE() << where << ": " << o;
        }
    }
}

// Screenshots to look at: each screen in English at 1280x720.
TEST_F(TextsTest, ScreensInEnglishAtTwelveEightyBySevenTwenty) {
    open(1280, 720);
    const struct {
        const char* file;
        std::function<void()> go;
    } screens[] = {
        {"screen-menu", [] {}},
        {"screen-options", [] { Navigation::VaiAOpzioni(); }},
        {"screen-match", [] { Navigation::mono(); }},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.file);
        e.clear();
        reset_class_state();
        engine::settings().set_string("lingua", "ENGLISH");
        engine::settings().set_string("numero_lingue", "7");
        start();
        s.go();
        frames(4);
        for (const auto& o : offenders()) ADD_FAILURE() << s.file << ": " << o;
        save(s.file);
    }
}

}  // namespace
}  // namespace pig::gui::test
