/*
 * Keeps one seat's view of a match from the events it receives and answers its own turn events by
 * rolling or holding. The Match sends the next event before that call returns, so the calls nest
 * and the stack deepens with each roll until the match ends. Hand and total must therefore arrive
 * before the turn event that relies on them.
 */
#include "lean_match.hpp"

namespace lean {
namespace {

class Player : public Participant {
  public:
    Player(Rng& dice, Counts& counts) : dice_(dice), counts_(counts) {}

    void admitted(Match& m, std::uint8_t seat) override {
        match_ = &m;
        seat_ = seat;
        hand_ = total_ = 0;
    }
    void players(const Pig::Classifica&, std::uint8_t seat) override { seat_ = seat; }
    void die(std::uint8_t, std::uint8_t) override {}
    void hand(std::uint8_t v, std::uint8_t seat) override {
        if (seat == seat_) hand_ = v;
    }
    void total(std::uint8_t v, std::uint8_t seat) override {
        if (seat == seat_) total_ = v;
    }
    // A roll that loses the turn counts as a roll too, since only Tiene is tallied as a hold.
    void action(Pig::Azione a, std::uint8_t seat) override {
        if (seat != seat_) return;
        if (a == Pig::Azione::Tiene)
            ++counts_.holds[seat_];
        else
            ++counts_.rolls[seat_];
    }
    void faces(const std::array<std::uint8_t, 2>&, std::uint8_t) override {}
    void lead() override {}
    void result(Stato_Vittoria v, const Pig::Classifica&) override {
        if (v == Stato_Vittoria::vinto) ++counts_.wins[seat_];
    }
    void turn(std::uint8_t seat, bool start) override {
        if (seat != seat_) return;
        if (start) {
            hand_ = 0;
            // Counts the roll made just below, so the rolls_ <= 2 test gives at least three rolls
            // a turn unless a 1 or a score of 100 ends it sooner.
            rolls_ = 1;
            top_ = match_->top();
            match_->roll(seat_);
            return;
        }
        const int m = hand_, s = m + total_;
        bool roll = s < 100 && (rolls_ <= 2 || m <= 14 || top_ >= 86 || (m < 20 && s < top_ - 15));
        if (!roll && s < 100) {
            const int c = top_ - s + 10 > 0 ? top_ - s + 10 : 0;
            roll = static_cast<int>(dice_.below(static_cast<std::uint64_t>(2 * c + 2 * m + 2))) <
                   2 * c + 2;
        }
        if (roll) {
            // Counted before the call, because the next decision is taken inside it.
            ++rolls_;
            match_->roll(seat_);
        } else {
            match_->hold(seat_);
        }
    }

  private:
    Rng& dice_;
    Counts& counts_;
    Match* match_ = nullptr;
    std::uint8_t seat_ = 0;
    int hand_ = 0, total_ = 0, rolls_ = 0, top_ = 0;
};

}  // namespace

std::unique_ptr<Participant> make_player(Rng& dice, Counts& counts) {
    return std::make_unique<Player>(dice, counts);
}

}  // namespace lean
