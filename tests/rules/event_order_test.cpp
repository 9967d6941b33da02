// The order of events of a match, one row per situation: forced dice, a script of commands, and
// what every seat must have been told (optionally only the events with given prefixes).

#include <gtest/gtest.h>

#include "match_fixture.hpp"

namespace pig::test {
namespace {

using Events = std::vector<std::string>;

// One scripted command, sent to the seat whether or not it is on move, so a row can also try
// commands out of turn.
struct Step {
    char cmd;  // 'r' roll, 'h' hold, 'a' abandon
    std::uint8_t seat;
};

// Makes a seat roll from inside the delivery of an event, while later seats may not have heard
// that event yet. This is how the rows produce nested rounds.
struct Reaction {
    std::uint8_t seat;
    std::string on{};  // the event text that triggers it
    int times = 1;     // how many rolls it issues in all
};

// One row of the table. Rows use designated initializers, so a row names just the fields it needs,
// in the order declared here, and the rest keep their defaults.
struct Case {
    std::string name{};
    int n = 2;
    std::uint8_t first = 0;
    std::vector<std::uint8_t> dice{};
    std::vector<Step> steps{};
    std::vector<std::vector<std::string>> expected{};  // one list per seat
    std::vector<std::string> filter{};                 // empty: every event
    // May be shorter than n; seats beyond its end keep the total they have.
    std::vector<std::uint8_t> totals{};                // running totals before the start
    std::vector<Reaction> reactions{};
    bool from_start = false;  // record the start too (after admission)
    bool over = false;        // the match is over at the end
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of dumping the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Events> same(int n, const Events& e) {
    return std::vector<Events>(n, e);
}

std::vector<Step> rolls(std::uint8_t seat, int k) {
    return std::vector<Step>(k, Step{'r', seat});
}

// Joins step lists into one script. A lone command is written as a one-element list, so {{'h', 0}}
// can stand between two calls of rolls.
std::vector<Step> cat(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// In mano, dado and tot the value comes first and the seat second; in turno the seat comes first,
// then 1 for a new turn or 0 for one that goes on. After a 1 the roller's hand goes to 0, then the
// next seat's hand is cleared before its turn is announced.
const Events kRoll1 = {"rot(0)",      "dado(1,0)", "mano(0,0)",
                       "az(Perde,0)", "mano(0,1)", "turno(1,1)"};

std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({.name = "roll_of_1_passes_the_turn",
                 .dice = {1},
                 .steps = {{'r', 0}},
                 .expected = same(2, kRoll1)});
    c.push_back(
        {.name = "roll_of_2_to_6_goes_on",
         .dice = {4},
         .steps = {{'r', 0}},
         .expected = same(2, {"rot(0)", "dado(4,0)", "mano(4,0)", "az(Tira,0)", "turno(0,0)"})});
    c.push_back(
        {.name = "hold_banks_and_passes",
         .dice = {5},
         .steps = {{'r', 0}, {'h', 0}},
         .expected = same(2, {"rot(0)", "dado(5,0)", "mano(5,0)", "az(Tira,0)", "turno(0,0)",
                              "az(Tiene,0)", "supero", "tot(5,0)", "mano(0,1)", "turno(1,1)"})});
    // With no leader yet, even a total of 0 takes the lead, so supero is sent before tot. No die
    // is forced, since a hold draws none.
    c.push_back(
        {.name = "first_hold_of_0_takes_the_lead",
         .steps = {{'h', 0}},
         .expected = same(2, {"az(Tiene,0)", "supero", "tot(0,0)", "mano(0,1)", "turno(1,1)"})});
    // The hand grows 6, 12, 18 and falls to 0 with no tot event, so nothing was banked. The prefix
    // "turno(1" leaves out the turno(0,0) sent after each 6.
    c.push_back({.name = "roll_of_1_after_three_6_loses_18",
                 .dice = {6, 6, 6, 1},
                 .steps = rolls(0, 4),
                 .expected = same(2, {"mano(6,0)", "mano(12,0)", "mano(18,0)", "mano(0,0)",
                                      "mano(0,1)", "turno(1,1)"}),
                 .filter = {"mano", "tot", "turno(1"}});
    // Seat 0 banks 30, and seat 1 takes the lead by merely equalling it. Seat 0 regains it with
    // 40; seat 1 then rolls a 1, and seat 0 goes on to 50 without supero because it already leads.
    // The dice add up: 5 + 5 + 2 + 1 + 2 = 15.
    c.push_back({.name = "tie_takes_the_lead_leader_holding_again_does_not",
                 .dice = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 5, 5, 1, 5, 5},
                 .steps = cat({rolls(0, 5),
                               {{'h', 0}},
                               rolls(1, 5),
                               {{'h', 1}},
                               rolls(0, 2),
                               {{'h', 0}},
                               rolls(1, 1),
                               rolls(0, 2),
                               {{'h', 0}}}),
                 .expected = same(2, {"supero", "tot(30,0)", "supero", "tot(30,1)", "supero",
                                      "tot(40,0)", "tot(50,0)"}),
                 .filter = {"supero", "tot"}});
    // Seat 1 banks 4 + 6 = 10 against 30, so its tot comes without supero.
    c.push_back({.name = "trailing_hold_takes_no_lead",
                 .dice = {6, 6, 6, 6, 6, 4, 6},
                 .steps = cat({rolls(0, 5), {{'h', 0}}, rolls(1, 2), {{'h', 1}}}),
                 .expected = same(2, {"supero", "tot(30,0)", "tot(10,1)"}),
                 .filter = {"supero", "tot"}});
    {
        // Both seats hear the same events up to the winning total, 95 + 5 = 100; just the result
        // differs. No mano or turno follows, since the turn is not passed on.
        const Events head = {"rot(0)",     "dado(5,0)",   "mano(5,0)", "az(Tira,0)",
                             "turno(0,0)", "az(Tiene,0)", "supero",    "tot(100,0)"};
        Events won = head, lost = head;
        won.push_back("ris(vinto)");
        lost.push_back("ris(perso)");
        // The three steps after the winning hold must add no event. They must draw no die either,
        // as the one forced value is already used.
        c.push_back({.name = "hold_from_95_to_exactly_100_wins",
                     .dice = {5},
                     .steps = {{'r', 0}, {'h', 0}, {'r', 1}, {'h', 1}, {'r', 0}},
                     .expected = {won, lost},
                     .totals = {95, 0},
                     .over = true});
    }
    // 95 + 4 = 99 is banked and the turn passes. The "ris" prefix is in the filter so that a
    // result sent too early would show up.
    c.push_back({.name = "hold_from_95_to_99_does_not_win",
                 .dice = {4},
                 .steps = {{'r', 0}, {'h', 0}},
                 .expected = same(2, {"turno(0,0)", "tot(99,0)", "turno(1,1)"}),
                 .filter = {"tot", "turno", "ris"},
                 .totals = {95, 0}});
    // 90 + 12 = 102 would be enough, but the points are still in hand: no tot, no ris, and the
    // match is not over.
    c.push_back({.name = "turn_total_past_100_does_not_win_without_a_hold",
                 .dice = {6, 6},
                 .steps = rolls(0, 2),
                 .expected = same(2, {"mano(6,0)", "mano(12,0)"}),
                 .filter = {"mano", "tot", "ris"},
                 .totals = {90, 0}});
    {
        // Seat 1 has left, so seat 0's roll of 1 passes the turn to seat 2.
        const Events play = {"rot(0)",      "dado(1,0)", "mano(0,0)",
                             "az(Perde,0)", "mano(0,2)", "turno(2,1)"};
        // A seat is not told of its own leaving, so s1 lacks rim(B,1) and s2 lacks rim(C,2). Seat
        // 1 still hears the play after it has left.
        Events s0 = {"rim(B,1)"}, s1, s2 = {"rim(B,1)"};
        for (auto* s : {&s0, &s1, &s2}) s->insert(s->end(), play.begin(), play.end());
        s0.insert(s0.end(), {"rim(C,2)", "ris(vinto_per_Abbandono)"});
        s1.push_back("rim(C,2)");
        // The last seat left is told it won by abandonment, yet over keeps its default false:
        // finita() does not turn true here.
        c.push_back({.name = "abandoned_seat_is_skipped_last_one_left_wins",
                     .n = 3,
                     .dice = {1},
                     .steps = {{'a', 1}, {'r', 0}, {'a', 2}},
                     .expected = {s0, s1, s2}});
    }
    {
        // Seat 0 leaves while on move and can still roll. Seat 1 hears of the leaving and of its
        // own win first, then the roll like any other.
        const Events play = {"rot(0)", "dado(3,0)", "mano(3,0)", "az(Tira,0)", "turno(0,0)"};
        Events s1 = {"rim(A,0)", "ris(vinto_per_Abbandono)"};
        s1.insert(s1.end(), play.begin(), play.end());
        c.push_back({.name = "contestant_on_move_that_abandons_keeps_its_turn",
                     .dice = {3},
                     .steps = {{'a', 0}, {'r', 0}},
                     .expected = {play, s1}});
    }
    // The turn wraps round: from seat 2 to 0, then to 1.
    c.push_back({.name = "three_contestants_after_seat_2_comes_seat_0",
                 .n = 3,
                 .first = 2,
                 .dice = {1, 1},
                 .steps = {{'r', 2}, {'r', 0}},
                 .expected = same(3, {"turno(0,1)", "turno(1,1)"}),
                 .filter = {"turno"}});
    c.push_back({.name = "two_contestants_roll_of_1_by_seat_1_gives_seat_0",
                 .first = 1,
                 .dice = {1},
                 .steps = {{'r', 1}},
                 .expected = same(2, {"turno(0,1)"}),
                 .filter = {"turno"}});
    // Both lists are empty but present, as the test wants one list per seat. With no dice forced,
    // a roll that got through would also fail in the draw.
    c.push_back({.name = "out_of_turn_commands_produce_no_event",
                 .steps = {{'r', 1}, {'h', 1}},
                 .expected = same(2, {})});
    c.push_back({.name = "start_lists_then_first_turn",
                 .first = 1,
                 .expected = {{"lista(0)", "mano(0,1)", "turno(1,1)"},
                              {"lista(1)", "mano(0,1)", "turno(1,1)"}},
                 .from_start = true});
    // Seat 1 is the last to hear turno(1,1), so seat 0 already has it when the nested roll begins
    // and both logs read alike.
    c.push_back({.name = "nested_roll_in_last_seat_keeps_the_plain_order",
                 .first = 1,
                 .dice = {2},
                 .expected = {{"lista(0)", "mano(0,1)", "turno(1,1)", "rot(1)", "dado(2,1)",
                               "mano(2,1)", "az(Tira,1)", "turno(1,0)"},
                              {"lista(1)", "mano(0,1)", "turno(1,1)", "rot(1)", "dado(2,1)",
                               "mano(2,1)", "az(Tira,1)", "turno(1,0)"}},
                 .reactions = {{1, "turno(1,1)"}},
                 .from_start = true});
    // Seat 0 rolls before seat 1 has heard turno(0,1). Seat 1 therefore gets the whole nested roll
    // first and the older turn event last.
    c.push_back({.name = "nested_roll_is_delivered_before_the_rest_of_the_round",
                 .dice = {3},
                 .expected = {{"lista(0)", "mano(0,0)", "turno(0,1)", "rot(0)", "dado(3,0)",
                               "mano(3,0)", "az(Tira,0)", "turno(0,0)"},
                              {"lista(1)", "mano(0,0)", "rot(0)", "dado(3,0)", "mano(3,0)",
                               "az(Tira,0)", "turno(0,0)", "turno(0,1)"}},
                 .reactions = {{0, "turno(0,1)"}},
                 .from_start = true});
    // The rest of the outer round reaches seat 1 after its own turn began; seat 1 must still
    // be able to move.
    c.push_back({.name = "nested_play_that_passes_the_turn_leaves_the_next_seat_on_move",
                 .dice = {1, 4},
                 .steps = {{'r', 1}},
                 .expected = {{"lista(0)", "mano(0,0)", "turno(0,1)", "rot(0)", "dado(1,0)",
                               "mano(0,0)", "az(Perde,0)", "mano(0,1)", "turno(1,1)", "rot(1)",
                               "dado(4,1)", "mano(4,1)", "az(Tira,1)", "turno(1,0)"},
                              {"lista(1)", "mano(0,0)", "rot(0)", "dado(1,0)", "mano(0,0)",
                               "az(Perde,0)", "mano(0,1)", "turno(1,1)", "turno(0,1)", "rot(1)",
                               "dado(4,1)", "mano(4,1)", "az(Tira,1)", "turno(1,0)"}},
                 .reactions = {{0, "turno(0,1)"}},
                 .from_start = true});
    return c;
}

class EventOrder : public ::testing::TestWithParam<Case> {};

Events filtered(const Events& log, const std::vector<std::string>& prefixes) {
    if (prefixes.empty()) return log;
    Events out;
    // Keeps the events that start with one of the prefixes, in their original order.
    for (const auto& e : log)
        for (const auto& p : prefixes)
            if (e.rfind(p, 0) == 0) {
                // Leaving the loop at the first match keeps an event once even if two prefixes fit
                // it.
                out.push_back(e);
                break;
            }
    return out;
}

TEST_P(EventOrder, EverySeatIsToldInOrder) {
    const Case& tc = GetParam();
    RecordedMatch m(tc.n, tc.first, tc.dice);
    // Set before the start, which leaves these totals as they are.
    for (std::size_t i = 0; i < tc.totals.size(); ++i) m.seat(i).punti_totali = tc.totals[i];
    for (const auto& r : tc.reactions) {
        // The closure owns copies of the trigger text and of the count; it is mutable so that the
        // count lasts from one event to the next.
        m.rec[r.seat]->react = [on = r.on, left = r.times](Recorder& self,
                                                           const std::string& e) mutable {
            if (left > 0 && e == on) {
                // Lowered before the roll, because roll() delivers its events at once and calls
                // this same reaction again before returning.
                --left;
                self.cmd->roll();
            }
        };
    }
    // Drops what admission logged, so that rows recording from the start begin with lista.
    m.clear_logs();
    if (!tc.from_start) {
        m.partita->inizia_partita();
        m.clear_logs();
    } else {
        m.partita->inizia_partita();
    }
    for (const Step& s : tc.steps) {
        auto& g = m.seat(s.seat);
        if (s.cmd == 'r') g.roll();
        if (s.cmd == 'h') g.hold();
        if (s.cmd == 'a') m.partita->abbandona(g);
    }
    // An ASSERT, since the loop below indexes expected by seat.
    ASSERT_EQ(tc.expected.size(), m.rec.size());
    for (std::size_t i = 0; i < m.rec.size(); ++i)
        EXPECT_EQ(filtered(m.rec[i]->log, tc.filter), tc.expected[i]) << "seat " << i;
    EXPECT_EQ(m.partita->finita(), tc.over);
    // Catches a script that rolled less often than planned; rolling too often fails in the
    // fixture's draw.
    EXPECT_TRUE(m.dice.empty()) << "forced dice left over";
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Match, EventOrder, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pig::test
