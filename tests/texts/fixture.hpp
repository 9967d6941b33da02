// Headless fixture of the texts tests: a live engine, an in-memory settings store, resources
// from the source tree's assets, a chosen device locale, captured error lines and clean
// class-wide state before and after every test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/device.hpp"
#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "log/log.hpp"
#include "texts/class_state.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/musica_casuale.hpp"
#include "texts/nome_utente.hpp"
#include "texts/opzioni.hpp"

namespace texts_test {

constexpr float kFrame = 1.0f / 60;

inline const char* assets_dir() {
    return PIG_SOURCE_DIR "/assets";
}

// Sets the locale variables for one test and puts the old values back afterwards.
class LocaleGuard {
  public:
    LocaleGuard() {
        for (const char* v : kVars) {
            const char* old = std::getenv(v);
            saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
        }
    }
    ~LocaleGuard() {
        for (std::size_t i = 0; i < kVars.size(); ++i) {
            if (saved_[i])
                ::setenv(kVars[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kVars[i]);
        }
    }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

    static void set(const std::string& locale) {
        ::unsetenv("LC_MESSAGES");
        ::unsetenv("LANG");
        ::setenv("LC_ALL", locale.c_str(), 1);
    }

  private:
    static constexpr std::array<const char*, 3> kVars{"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

class TextsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_all();
        auto mem = std::make_unique<pig::engine::MemorySettingsStore>();
        store = mem.get();
        pig::engine::install_settings(std::move(mem));
        pig::engine::Resources::set_root(assets_dir());
        LocaleGuard::set("en_GB.UTF-8");
        pig::log::set_log_capture([this](pig::log::LogLevel level, std::string_view line) {
            if (level == pig::log::LogLevel::error) errors.emplace_back(line);
        });
        pig::log::log_quiet();
    }
    void TearDown() override {
        e.clear();
        pig::log::set_log_capture({});
        reset_all();
        if (!scratch.empty()) std::filesystem::remove_all(scratch);
    }

    static void reset_all() {
        pig::texts::reset_class_state();
        pig::engine::Device::reset();
    }

    // A live options object without widgets, set to a language, as after a load.
    OpzioniBase& options_in(const std::string& lingua) {
        auto& o = e.create_object("opzioni").add<OpzioniBase>();
        o.lingua = lingua;
        return o;
    }

    // A private assets folder for hand-made resources; becomes the resource root.
    std::filesystem::path make_scratch() {
        static std::atomic<int> n{0};
        scratch = std::filesystem::temp_directory_path() /
                  ("pig_texts_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        std::filesystem::create_directories(scratch / "Lingue");
        pig::engine::Resources::set_root(scratch);
        return scratch;
    }
    void write_resource(const std::string& relative, const std::string& content) {
        std::ofstream out(scratch / relative, std::ios::binary);
        out << content;
    }

    bool logged(std::string_view fragment) const {
        for (const auto& l : errors)
            if (l.find(fragment) != std::string::npos) return true;
        return false;
    }

    LocaleGuard locale;
    pig::engine::Engine e;
    pig::engine::MemorySettingsStore* store = nullptr;
    std::vector<std::string> errors;
    std::filesystem::path scratch;
};

}  // namespace texts_test
