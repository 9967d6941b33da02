// A headless scene for the window tests: a global-state object with its action list, frames of
// 1/64 s (exact in binary, so slide positions compare exactly), the sounds that start and the
// error lines, and clean class-wide state before and after.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/device.hpp"
#include "engine/engine.hpp"
#include "log/log.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "ui/class_state.hpp"

namespace ui_test {

constexpr float kFrame = 1.0f / 64;

class WindowsFixture : public ::testing::Test {
  protected:
    WindowsFixture() {
        clean();
        pig::log::log_quiet();
        pig::log::set_log_capture([this](pig::log::LogLevel l, std::string_view line) {
            if (l == pig::log::LogLevel::error) errori.emplace_back(line);
        });
        engine.set_sound_sink([this](const pig::engine::AudioSource& s, pig::engine::SoundEvent e) {
            if (e == pig::engine::SoundEvent::play) suoni.push_back(s.game_object().name());
        });
    }
    ~WindowsFixture() override {
        engine.clear();
        pig::log::set_log_capture({});
        clean();
    }
    static void clean() {
        VariabiliGlobali::reset();
        pig::ui::reset_class_state();
        pig::engine::Device::reset();
    }

    // The scene's global-state object and its action list.
    ElencoAnimazioni& globali() {
        auto& root = engine.create_object("Globali");
        auto& lista = root.add<ElencoAnimazioni>();
        root.add<VariabiliGlobali>().elencoGlobale = lista;
        return lista;
    }

    void frames(int n) { engine.run_frames(static_cast<std::uint64_t>(n), kFrame); }
    // Frames until `p` holds, at most `limit`; how many ran (limit + 1 when it never held).
    template <class P>
    int frames_until(P p, int limit) {
        for (int i = 1; i <= limit; ++i) {
            frames(1);
            if (p()) return i;
        }
        return limit + 1;
    }

    std::vector<std::string> suoni;  // declared before the engine: sounds write into them
    std::vector<std::string> errori;
    pig::engine::Engine engine;
};

}  // namespace ui_test
