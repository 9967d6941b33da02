// A headless scene with a global-state object and its action list, stepped at 1/64 s a frame.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "screen_actions/variabili_globali.hpp"

namespace testing_fixture {

constexpr float kFrame = 1.0f / 64;

class SceneFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        VariabiliGlobali::reset();
        root = &engine.create_object("Globali");
        lista = &root->add<ElencoAnimazioni>();
        globali = &root->add<VariabiliGlobali>();
        globali->elencoGlobale = lista;
    }
    void TearDown() override {
        engine.clear();
        VariabiliGlobali::reset();
    }
    void frames(int n) { engine.run_frames(static_cast<std::uint64_t>(n), kFrame); }
    // Appends a call that records `tag` when it runs.
    AzionePersonalizzata& note(const std::string& tag, pig::engine::GameObject* on = nullptr) {
        auto& a = lista->crea_animazione<AzionePersonalizzata>(on ? *on : *root);
        a.Set([this, tag] { log.push_back(tag); });
        return a;
    }

    std::vector<std::string> log;  // declared before the engine: actions write into it
    pig::engine::Engine engine;
    pig::engine::GameObject* root = nullptr;
    ElencoAnimazioni* lista = nullptr;
    VariabiliGlobali* globali = nullptr;
};

}  // namespace testing_fixture
