/*
 * Plays whole matches between two copies of one policy, either in nested loops or through a Match
 * that reports each event to its participants. Match::start returns only when play stops, because
 * a participant rolls or holds from inside the turn event and so re-enters the Match. Both ways
 * take the dice from one generator and one value per match from the other, which seeds the draw of
 * the first seat.
 */
#include "lean_match.hpp"

namespace lean {

void bare_loop(Rng& dice, Rng& seeds, std::uint64_t matches, Counts& c) {
    for (std::uint64_t k = 0; k < matches; ++k) {
        Rng first(seeds.next());
        int totals[2] = {0, 0};
        const int first_seat = static_cast<int>(first.below(2));
        int seat = first_seat;
        for (;;) {
            const int top = totals[0] > totals[1] ? totals[0] : totals[1];
            int hand = 0, rolls = 1;
            bool holds = false;
            for (;;) {
                ++c.rolls[seat];
                const int d = 1 + static_cast<int>(dice.below(6));
                if (d == 1) break;
                hand += d;
                const int s = hand + totals[seat];
                bool roll = s < 100 &&
                            (rolls <= 2 || hand <= 14 || top >= 86 || (hand < 20 && s < top - 15));
                // When the fixed rules don't call for a roll, chance decides: with top 50, total
                // 40 and hand 16 after four rolls, s is 56 and cc is 4, so a draw below 42 rolls
                // again if it is under 10.
                if (!roll && s < 100) {
                    const int cc = top - s + 10 > 0 ? top - s + 10 : 0;
                    roll = static_cast<int>(dice.below(
                               static_cast<std::uint64_t>(2 * cc + 2 * hand + 2))) < 2 * cc + 2;
                }
                if (!roll) {
                    holds = true;
                    break;
                }
                ++rolls;
            }
            if (holds) {
                ++c.holds[seat];
                totals[seat] += hand;
                // Leaves the match loop with seat still on the winner.
                if (totals[seat] >= 100) break;
            }
            seat = 1 - seat;
        }
        ++c.wins[seat];
        if (seat == first_seat) ++c.first_mover_wins;
    }
}

Match::Match(Rng& dice, std::uint64_t first_seat_seed, std::array<Participant*, 2> who,
             const std::array<std::string, 2>& names)
    : dice_(dice), first_seat_seed_(first_seat_seed), who_(who), names_(names) {
    for (std::uint8_t i = 0; i < 2; ++i) who_[i]->admitted(*this, i);
}

void Match::start() {
    const Pig::Classifica r = ranking();
    for (std::uint8_t i = 0; i < 2; ++i) who_[i]->players(r, i);
    Rng first(first_seat_seed_);
    first_seat_ = static_cast<std::uint8_t>(first.below(2));
    start_turn(first_seat_);
}

void Match::roll(std::uint8_t seat) {
    if (!on_move(seat)) return;
    const auto d = static_cast<std::uint8_t>(1 + dice_.below(6));
    std::array<std::uint8_t, 2> f{};
    // Redraws until both faces differ from the die and from each other, so the number of draws
    // varies: with d = 4, draws of 4, 2, 2, 5 give {2, 5}.
    for (int taken = 0; taken < 2;) {
        const auto v = static_cast<std::uint8_t>(1 + dice_.below(6));
        if (v != d && (taken == 0 || v != f[0])) f[taken++] = v;
    }
    for (auto* p : who_) p->faces(f, seat);
    for (auto* p : who_) p->die(d, seat);
    if (d == 1) {
        hand_ = 0;
        may_act_ = false;
        for (auto* p : who_) p->hand(0, seat);
        for (auto* p : who_) p->action(Pig::Azione::Perde, seat);
        start_turn(static_cast<std::uint8_t>(1 - seat));
    } else {
        // Needs no saturation with Player, which stops rolling at 100: total plus hand peaks at 99
        // + 6 = 105.
        hand_ = static_cast<std::uint8_t>(hand_ + d);
        for (auto* p : who_) p->hand(hand_, seat);
        for (auto* p : who_) p->action(Pig::Azione::Tira, seat);
        for (auto* p : who_) p->turn(seat, false);
    }
}

void Match::hold(std::uint8_t seat) {
    if (!on_move(seat)) return;
    may_act_ = false;
    totals_[seat] = static_cast<std::uint8_t>(totals_[seat] + hand_);
    for (auto* p : who_) p->action(Pig::Azione::Tiene, seat);
    // Drawing level is enough to take the lead, but a seat that already has it is not announced
    // again.
    if (totals_[seat] >= totals_[1 - seat] && leader_ != seat) {
        leader_ = seat;
        for (auto* p : who_) p->lead();
    }
    for (auto* p : who_) p->total(totals_[seat], seat);
    if (totals_[seat] < 100) {
        start_turn(static_cast<std::uint8_t>(1 - seat));
        return;
    }
    over_ = true;
    winner_ = seat;
    const Pig::Classifica r = ranking();
    for (std::uint8_t i = 0; i < 2; ++i)
        who_[i]->result(i == seat ? Stato_Vittoria::vinto : Stato_Vittoria::perso, r);
}

// The turn event goes last because the player on move acts inside it; by the time the loop reaches
// the next participant, later turns may already have been played.
void Match::start_turn(std::uint8_t seat) {
    for (auto* p : who_) p->hand(0, seat);
    hand_ = 0;
    seat_ = seat;
    may_act_ = true;
    for (auto* p : who_) p->turn(seat, true);
}

Pig::Classifica Match::ranking() const {
    Pig::Classifica r;
    r.reserve(2);
    for (std::uint8_t i = 0; i < 2; ++i) r.emplace_back(i, names_[i], totals_[i], false, 0);
    // On equal points seat 0 stays first.
    if (r[1].punti > r[0].punti) std::swap(r[0], r[1]);
    r[0].posizione = 1;
    r[1].posizione = 2;
    return r;
}

bool lean_matches(Rng& dice, Rng& seeds, std::uint64_t matches, Counts& c) {
    // Static because each Match holds a reference to the names.
    static const std::array<std::string, 2> names{"cmp0", "cmp1"};
    for (std::uint64_t k = 0; k < matches; ++k) {
        const auto a = make_player(dice, c), b = make_player(dice, c);
        Match m(dice, seeds.next(), {a.get(), b.get()}, names);
        m.start();
        if (!m.over()) return false;
        if (m.winner() == m.first_seat()) ++c.first_mover_wins;
    }
    return true;
}

}  // namespace lean
