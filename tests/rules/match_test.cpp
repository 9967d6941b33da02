// Records, rankings and the edge cases of the match engine outside the plain order of events.

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "match_fixture.hpp"
#include "test_seed.hpp"

namespace pig::test {
namespace {

using Pig::Punti_Giocatore;

// The braces fill turno, nome, punti, a flag and posizione in that order. The text uses only
// position, name and points, so the seat number and the flag (true in the last row) must leave no
// trace in it.
TEST(PuntiGiocatore, ToStringPlacesNameAndPoints) {
    const struct {
        Punti_Giocatore p;
        const char* text;
    } rows[] = {
        {{1, "cmp1", 0, false, 2}, "2\u00b0cmp1 0pt"},
        {{0, "Anna", 57, false, 1}, "1\u00b0Anna 57pt"},
        {{3, "x y", 255, true, 10}, "10\u00b0x y 255pt"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.p.ToString(), r.text);
}

// A positive result means the second has more points: min(a, b) is 100 - 90 = 10. The -10 of the
// swapped call needs a signed result, as an unsigned byte would wrap to 246.
TEST(PuntiGiocatore, MinIsSecondMinusFirst) {
    const Punti_Giocatore a{0, "a", 90, false, 0}, b{1, "b", 100, false, 0};
    EXPECT_EQ(Punti_Giocatore::min(a, a), 0);
    EXPECT_EQ(Punti_Giocatore::min(a, b), 10);
    EXPECT_EQ(Punti_Giocatore::min(b, a), -10);
}

class LogCaptureFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The view is copied into a string of the fixture's own, since the text behind it need not
        // outlast the call.
        log::set_log_capture([this](log::LogLevel, std::string_view l) { lines.emplace_back(l); });
    }
    // The capture holds this fixture's pointer, so it is taken off before the fixture is
    // destroyed; otherwise the next logged line would write into a dead vector.
    void TearDown() override { log::set_log_capture({}); }
    std::vector<std::string> lines;
};

using Ranking = LogCaptureFixture;

// In the last row 255 puts seat 3 first, the two 90s follow as seats 1 and 4, the two 5s as seats
// 0 and 2, and the 0 of seat 5 closes. Equal totals still get different positions.
TEST_F(Ranking, BestFirstTiesKeepSeatOrderAndAreLogged) {
    const struct {
        std::vector<std::uint8_t> totals;
        std::vector<std::uint8_t> seats_in_order;
    } rows[] = {
        {{40, 100}, {1, 0}},
        {{0, 0}, {0, 1}},
        {{10, 50, 50}, {1, 2, 0}},
        {{7, 7, 7}, {0, 1, 2}},
        {{5, 90, 5, 255, 90, 0}, {3, 1, 4, 0, 2, 5}},
    };
    for (const auto& r : rows) {
        RecordedMatch m(static_cast<int>(r.totals.size()), 0);
        for (std::size_t i = 0; i < r.totals.size(); ++i) m.seat(i).punti_totali = r.totals[i];
        // Drops whatever was logged while the match was set up, so that the comparison below
        // covers get_punti() alone: one heading, then one line per entry in ranking order.
        lines.clear();
        const Pig::Classifica c = m.partita->get_punti();
        ASSERT_EQ(c.size(), r.seats_in_order.size());
        std::vector<std::string> expected_log = {"risultato:"};
        for (std::size_t k = 0; k < c.size(); ++k) {
            EXPECT_EQ(c[k].turno, r.seats_in_order[k]);
            EXPECT_EQ(c[k].posizione, k + 1);
            EXPECT_EQ(c[k].punti, r.totals[c[k].turno]);
            EXPECT_EQ(c[k].nome, std::string(1, static_cast<char>('A' + c[k].turno)));
            expected_log.push_back(c[k].ToString());
        }
        EXPECT_EQ(lines, expected_log);
    }
}

// With every total at 0 the whole table is one tie, so seat k stands at position k + 1 in the copy
// each participant receives.
TEST(Match, StartRankingHasZeroTotalsAndPositionsBySeat) {
    RecordedMatch m(3, 1);
    m.partita->inizia_partita();
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = m.rec[i]->last_ranking;
        ASSERT_EQ(c.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(c[k], Punti_Giocatore(static_cast<std::uint8_t>(k),
                                            std::string(1, static_cast<char>('A' + k)), 0, false,
                                            static_cast<std::uint8_t>(k + 1)));
        }
    }
}

TEST(Match, AdmissionHandsEachParticipantItsOwnHandle) {
    RecordedMatch m(2, 0);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(m.rec[i]->log, std::vector<std::string>{"inizia"});
        // Compares addresses: the handle a participant is given must be the very seat object the
        // match holds, since commands such as roll() go through it.
        EXPECT_EQ(m.rec[i]->cmd, &m.seat(i));
        EXPECT_EQ(m.rec[i]->partita, m.partita.get());
    }
}

TEST(Match, MaxPointsCountsAbandonedAndIsZeroWithoutContestants) {
    Pig::PartitaPig empty;
    EXPECT_EQ(empty.max_punti_giocatori(), 0);
    empty.inizia_partita();  // no one to start: nothing happens
    EXPECT_FALSE(empty.finita());

    RecordedMatch m(3, 0);
    // Totals written before the start survive inizia_partita(), which lets a test begin in
    // mid-match. Here 70 remains the maximum although its owner abandons.
    m.seat(0).punti_totali = 20;
    m.seat(2).punti_totali = 70;
    m.partita->inizia_partita();
    m.partita->abbandona(m.seat(2));
    EXPECT_EQ(m.partita->max_punti_giocatori(), 70);
}

TEST(Match, AfterAWinNoCommandHasAnyEffect) {
    RecordedMatch m(3, 0, {6});
    // 94 plus the forced 6 makes exactly 100, the lowest total that wins, and it counts only once
    // hold() has banked it.
    m.seat(0).punti_totali = 94;
    m.partita->inizia_partita();
    m.seat(0).roll();
    m.seat(0).hold();
    ASSERT_TRUE(m.partita->finita());
    // Once the match is over the current turn is the number of seats, one past the last valid
    // index, so check finita() before using it to index contendenti().
    EXPECT_EQ(m.partita->turno_corrente(), 3);
    EXPECT_EQ(m.rec[0]->log.back(), "ris(vinto)");
    EXPECT_EQ(m.rec[1]->log.back(), "ris(perso)");
    EXPECT_EQ(m.rec[0]->last_ranking.front().turno, 0);
    EXPECT_EQ(m.rec[0]->last_ranking.front().punti, 100);
    m.clear_logs();
    for (std::size_t i = 0; i < 3; ++i) {
        m.seat(i).roll();
        m.seat(i).hold();
        m.partita->abbandona(m.seat(i));
    }
    for (const auto& r : m.rec) EXPECT_TRUE(r->log.empty());
    EXPECT_EQ(m.seat(0).punti_totali, 100);
}

TEST(Match, TotalsSaturateAt255) {
    // 43 rolls of 6 would make 258 in hand.
    RecordedMatch m(2, 0, std::vector<std::uint8_t>(43, 6));
    m.partita->inizia_partita();
    // Points in hand do not end the match, however many there are. After 42 rolls the hand is 252;
    // the 43rd would make 258, which a byte would wrap to 2.
    for (int i = 0; i < 43; ++i) m.seat(0).roll();
    EXPECT_EQ(m.seat(0).punti_mano, 255);
    // Two more events follow the hand's points in each roll, hence the third entry from the end.
    EXPECT_EQ(m.rec[1]->log[m.rec[1]->log.size() - 3], "mano(255,0)");

    RecordedMatch w(2, 0, {6});
    // 250 + 6 is 256, which would wrap to 0 and lose a won match; held at 255 it still wins.
    w.seat(0).punti_totali = 250;
    w.partita->inizia_partita();
    w.seat(0).roll();
    w.seat(0).hold();
    EXPECT_EQ(w.seat(0).punti_totali, 255);
    EXPECT_TRUE(w.partita->finita());
}

TEST(Match, WhenEveryoneHasAbandonedTheSearchStopsAndNothingMoreIsSent) {
    RecordedMatch m(2, 0, {});
    m.partita->inizia_partita();
    m.partita->abbandona(m.seat(1));
    m.partita->abbandona(m.seat(0));
    m.clear_logs();
    m.seat(0).hold();  // still on move: the hold goes through, the turn finds nobody
    // Both participants have abandoned and still hear the hold. No turn event and no result event
    // follows, because no seat is left to take the turn.
    const std::vector<std::string> hold = {"az(Tiene,0)", "supero", "tot(0,0)"};
    EXPECT_EQ(m.rec[0]->log, hold);
    EXPECT_EQ(m.rec[1]->log, hold);
    EXPECT_TRUE(m.partita->finita());
    EXPECT_EQ(m.partita->turno_corrente(), 2);
    m.clear_logs();
    m.seat(0).roll();
    m.seat(1).roll();
    EXPECT_TRUE(m.rec[0]->log.empty());
    EXPECT_TRUE(m.rec[1]->log.empty());
}

TEST(Match, RollingFacesAreTwoDistinctValuesOtherThanTheResult) {
    const std::uint64_t seed = pig::test::test_seed(7321);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Pig::PartitaPig::seed(seed);
    // The recorders come before the match so that they are destroyed after it, as its participants
    // refer to them.
    Recorder a, b;
    Pig::PartitaPig p;
    // The empty die function leaves the dice to the seeded generator; only the first seat is
    // fixed.
    p.set_draw_override({.die = {}, .first_seat = [](std::uint8_t) { return std::uint8_t{0}; }});
    p.iscrizione(std::make_unique<Pig::GiocatorePig>(a, 0, false, "A", 0, p));
    p.iscrizione(std::make_unique<Pig::GiocatorePig>(b, 1, false, "B", 1, p));
    p.inizia_partita();
    // Seat 0 rolls, seat 1 rolls only to get the turn back, until 600 rolls are seen.
    for (int i = 0; i < 600 && !p.finita(); ++i) p.contendenti()[p.turno_corrente()]->roll();
    // Seat 0 is told of every roll, whoever makes it, so faces[i] and dice[i] belong to the same
    // roll.
    ASSERT_EQ(a.faces.size(), a.dice.size());
    ASSERT_GE(a.dice.size(), 100u);
    int seen[7] = {};
    for (std::size_t i = 0; i < a.dice.size(); ++i) {
        const auto& f = a.faces[i];
        ASSERT_EQ(f.size(), 2u);
        EXPECT_NE(f[0], f[1]);
        for (auto v : f) {
            EXPECT_GE(v, 1);
            EXPECT_LE(v, 6);
            EXPECT_NE(v, a.dice[i]);
        }
        // These two checks stop the test before a value outside 1 to 6 could index past the seven
        // counters; counter 0 stays unused.
        ASSERT_GE(a.dice[i], 1);
        ASSERT_LE(a.dice[i], 6);
        ++seen[a.dice[i]];
    }
    for (int v = 1; v <= 6; ++v) EXPECT_GT(seen[v], 0) << "face " << v << " never came up";
    // The generator is shared by the whole class, so a fixed seed left in place would carry over
    // into later tests of the same run.
    Pig::PartitaPig::seed_from_random_device();
}

// The engine hands one list of faces round for every roll; a participant that rolls again from
// inside that handing round must not change what the later seats are told of the first roll.
TEST(Match, ARollFromInsideTheFacesEventLeavesTheFirstRollsFacesAlone) {
    // The dice are forced, so the seed changes only the faces. The loop has no end condition of
    // its own: it stops at the break or at the assertion.
    for (std::uint64_t seed = 1;; ++seed) {
        ASSERT_LT(seed, 50u) << "no seed gave two rolls with different faces";
        Pig::PartitaPig::seed(seed);
        RecordedMatch m(2, 0, {3, 4});
        m.rec[0]->react = [](Recorder& r, const std::string& e) {
            // The size check lets only the first roll trigger another; during the nested one the
            // list already holds two entries, which ends the recursion.
            if (e == "rot(0)" && r.faces.size() == 1) r.cmd->roll();
        };
        m.partita->inizia_partita();
        m.seat(0).roll();
        const auto& a = m.rec[0]->faces;
        const auto& b = m.rec[1]->faces;
        ASSERT_EQ(a.size(), 2u);
        ASSERT_EQ(b.size(), 2u);
        if (a[0] == a[1]) continue;  // this seed cannot tell the two rolls apart
        // Seat 0 heard the first roll's faces, then the nested roll's; seat 1 the other way.
        EXPECT_EQ(b[0], a[1]);
        // Were the list overwritten by the nested roll, seat 1 would hear the second roll's faces
        // twice and b[1] would equal a[1].
        EXPECT_EQ(b[1], a[0]);
        break;
    }
    Pig::PartitaPig::seed_from_random_device();
}

// A match with a generator of its own draws everything from it (dice, faces, first seat) and
// nothing from the class-wide ones: the server plays such matches on several threads at once.
TEST(Match, AMatchWithItsOwnGeneratorDrawsOnlyFromIt) {
    struct Played {
        std::vector<std::uint8_t> dice, faces;
        std::uint8_t first = 0;
    };
    const auto play = [](std::uint64_t own_seed, std::uint64_t class_seed) {
        Pig::PartitaPig::seed(class_seed);
        Pig::Random own(own_seed);
        Recorder a, b;
        Pig::PartitaPig p;
        // Has to precede inizia_partita(), which already draws the first seat.
        p.use_generator(own);
        p.iscrizione(std::make_unique<Pig::GiocatorePig>(a, 0, false, "A", 0, p));
        p.iscrizione(std::make_unique<Pig::GiocatorePig>(b, 1, false, "B", 1, p));
        p.inizia_partita();
        Played out;
        out.first = p.turno_corrente();
        // Nobody holds, so no total grows and the match goes on for all 200 rolls.
        for (int i = 0; i < 200 && !p.finita(); ++i) p.contendenti()[p.turno_corrente()]->roll();
        out.dice = a.dice;
        for (const auto& f : a.faces) out.faces.insert(out.faces.end(), f.begin(), f.end());
        // The class-wide generator was not drawn from: it still gives what the seed gives.
        const std::uint64_t next = Pig::PartitaPig::rand().next_u64();
        Pig::PartitaPig::seed(class_seed);
        // A single draw taken by the match would have moved the class-wide sequence on, and next
        // would then be a later value than the first one after reseeding.
        EXPECT_EQ(next, Pig::PartitaPig::rand().next_u64());
        return out;
    };
    const Played first = play(11, 1);
    const Played again = play(11, 2);  // other class-wide state, same own generator
    // Keeps the comparisons meaningful: two empty lists would be equal, and very short ones could
    // agree by chance under different seeds.
    ASSERT_GE(first.dice.size(), 20u);
    EXPECT_EQ(first.dice, again.dice);
    EXPECT_EQ(first.faces, again.faces);
    EXPECT_EQ(first.first, again.first);
    const Played other = play(12, 1);
    // Only the dice are compared, because the first seat has just two possible values and may well
    // coincide for two seeds.
    EXPECT_NE(first.dice, other.dice);
    Pig::PartitaPig::seed_from_random_device();
}

}  // namespace
}  // namespace pig::test
