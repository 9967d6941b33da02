// One online match: the rules engine (PartitaPig) with one participant per seat that turns every
// event into the group-2 messages that seat's client expects, in the engine's order:
//   1,43 and 2,15 on admission; 2,13 per contestant and 2,12 for the own seat; then per turn
//   2,7 and 2,4; per roll 2,8 per face, 2,6, 2,7, 2,10 (and 2,4 or the next turn); per hold
//   2,10, 2,3 on taking the lead, 2,9; at the end 2,11 per ranking line and 2,14.
// A seat that abandoned gets nothing more: its client has left the match.
// Not thread-safe: the hub calls it under its owner shard's lock (or every lock). Each match draws
// from a generator of its own, so matches on different shards share nothing; the events of an
// engine step are gathered and sent once the step is over, in the engine's order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messages.hpp"
#include "rules/partita_pig.hpp"

namespace pig::server {

class Match {
  public:
    using Send = std::function<void(std::size_t seat, OutMessage message)>;

    Match(std::vector<std::string> names, Send send);
    ~Match();
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;

    // Admission, players' list and the first turn.
    void start();
    // Commands of a seat; ignored (no message) unless that seat is on move and the match runs.
    void roll(std::size_t seat);
    void hold(std::size_t seat);
    // The seat leaves: 2,5 to the others; the last one left wins by abandonment.
    void abandon(std::size_t seat);

    bool over() const { return over_; }
    std::size_t seats() const { return seats_.size(); }
    bool abandoned(std::size_t seat) const;
    // Seat on move (while the match runs).
    std::optional<std::size_t> on_move() const;
    // Changes whenever a turn starts or goes on after a roll: the turn clock restarts then.
    std::uint64_t turn_serial() const { return serial_; }

    // Tests: forced dice and first seat.
    Pig::PartitaPig& engine() { return *partita_; }

  private:
    class Seat;
    void deliver(std::size_t seat, OutMessage m);
    // Runs one engine step, then sends what it told the seats.
    template <class Step>
    void step(Step&& s);

    Send send_;
    std::vector<std::unique_ptr<Seat>> seats_;  // outlive the engine's contestants
    Pig::Random dice_;                          // outlives the engine, which draws from it
    std::unique_ptr<Pig::PartitaPig> partita_;
    std::vector<Pig::GiocatorePig*> players_;  // owned by partita_
    std::vector<std::string> names_;
    bool over_ = false;
    bool started_ = false;
    std::optional<std::size_t> on_move_;
    std::uint64_t serial_ = 0;
    std::vector<std::pair<std::size_t, OutMessage>> told_;  // by the step running now
    bool stepping_ = false;
};

}  // namespace pig::server
