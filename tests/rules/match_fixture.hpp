// A match among recording participants with forced dice and a chosen first seat.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "recorder.hpp"
#include "rules/partita_pig.hpp"

namespace pig::test {

// Builds a match whose draws come from a queue and whose participants log what they are told. The
// constructor admits every seat, so logs already hold the admission event; tests set totals, start
// the match and send commands through seat(). The draw function keeps a pointer to this object,
// which must therefore stay where it was built.
struct RecordedMatch {
    std::vector<std::unique_ptr<Recorder>> rec;
    std::unique_ptr<Pig::PartitaPig> partita = std::make_unique<Pig::PartitaPig>(false);
    std::deque<std::uint8_t> dice;

    // `n` contestants named A, B, C...; the match is not started.
    RecordedMatch(int n, std::uint8_t first_seat, std::vector<std::uint8_t> forced = {})
        : dice(forced.begin(), forced.end()) {
        Pig::PartitaPig::DrawOverride o;
        o.die = [this]() -> std::uint8_t {
            if (dice.empty()) {
                ADD_FAILURE() << "the test did not force enough die values";
                return 2;
            }
            const std::uint8_t d = dice.front();
            dice.pop_front();
            return d;
        };
        o.first_seat = [first_seat](std::uint8_t) { return first_seat; };
        partita->set_draw_override(std::move(o));
        for (int i = 0; i < n; ++i) {
            // Held by pointer so that a recorder keeps its address while rec grows; the contestant
            // takes it by reference.
            rec.push_back(std::make_unique<Recorder>());
            // Ids start at 100, so they cannot be mistaken for seat numbers.
            auto g = std::make_unique<Pig::GiocatorePig>(*rec.back(), 100 + i, false,
                                                         std::string(1, static_cast<char>('A' + i)),
                                                         static_cast<std::uint8_t>(i), *partita);
            partita->iscrizione(std::move(g));
        }
    }

    Pig::GiocatorePig& seat(std::size_t i) { return *partita->contendenti()[i]; }

    void clear_logs() {
        for (auto& r : rec) r->log.clear();
    }
};

}  // namespace pig::test
