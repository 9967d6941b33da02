/*
 * Connects the rules engine to the clients of one match. A command enters through step(), the
 * engine calls back each Seat, and the seat turns the event into messages that deliver() collects
 * in told_. Once the outermost step is over, they go out through send_ in the order they arose.
 * The engine's callbacks also keep over_, on_move_ and serial_ up to date, which the public
 * methods consult.
 */
#include "match.hpp"

#include <exception>

namespace pig::server {

class Match::Seat final : public Pig::IGiocatorePig {
  public:
    Seat(Match& m, std::size_t index) : m_(m), index_(index) {}

    void valore_dado(std::uint8_t v, std::uint8_t tur) override { out(msg::die(v, tur)); }
    void valore_mano(std::uint8_t v, std::uint8_t tur) override { out(msg::turn_total(v, tur)); }
    void valore_totale(std::uint8_t v, std::uint8_t tur) override {
        out(msg::running_total(v, tur));
    }
    void valore_azione(Pig::Azione a, std::uint8_t tur) override { out(msg::action(a, tur)); }
    void valore_rotolo_dado(const std::vector<std::uint8_t>& valori, std::uint8_t tur) override {
        for (auto face : valori) out(msg::rolling_face(face, tur));
    }
    void risultato(Stato_Vittoria v, const Pig::Classifica& punti) override {
        // Set while the engine is still in its step, so a command arriving as the results are sent
        // is already ignored.
        m_.over_ = true;
        for (const auto& line : punti) out(msg::ranking_line(line));
        out(msg::outcome(v));
    }
    void rimosso(Pig::motivo_rimozione motivo, const std::string& nome,
                 std::uint8_t turno) override {
        out(msg::removed(motivo, turno, nome));
    }
    void turno(std::uint8_t turno, bool inizio_turno) override {
        m_.on_move_ = turno;
        // Raised once for each seat told, so one turn may add more than 1; callers may only
        // compare it for change.
        ++m_.serial_;
        out(msg::turn(turno, inizio_turno));
    }
    void inizia_partita(Pig::IGiocatorePigCmd*, Pig::PartitaPig*) override {
        out(msg::match_starts());
        out(msg::admitted());
    }
    void fine_partita() override {}
    void lista_giocatori(const Pig::Classifica& punti_giocatore, std::uint8_t turno) override {
        // The start ranking is in seat order; the client learns the table from it.
        for (const auto& line : punti_giocatore) out(msg::contestant(line.turno, line.nome));
        out(msg::own_seat(turno));
    }
    void supero() override { out(msg::lead_taken()); }

    // Once set, deliver() drops everything for this seat and its commands are ignored.
    bool abandoned = false;

  private:
    void out(OutMessage m) { m_.deliver(index_, std::move(m)); }

    Match& m_;
    std::size_t index_;
};

Match::Match(std::vector<std::string> names, Send send)
    : send_(std::move(send)),
      dice_(Pig::Random::from_random_device()),
      partita_(std::make_unique<Pig::PartitaPig>(false)),
      names_(std::move(names)) {
    partita_->use_generator(dice_);
    // The engine's players keep references to these seats, hence one heap object per seat, whose
    // address survives growth of the vector.
    for (std::size_t i = 0; i < names_.size(); ++i) {
        seats_.push_back(std::make_unique<Seat>(*this, i));
    }
}

Match::~Match() {
    partita_.reset();  // its contestants refer to the seats
}

void Match::deliver(std::size_t seat, OutMessage m) {
    if (seats_[seat]->abandoned) return;
    told_.emplace_back(seat, std::move(m));
}

template <class Step>
void Match::step(Step&& s) {
    if (stepping_) return s();  // a step the engine's events led to: told with the outer one
    stepping_ = true;
    // Held back so that events told before the failure still reach the seats; the caller gets the
    // exception afterwards.
    std::exception_ptr failed;
    try {
        s();
    } catch (...) {
        failed = std::current_exception();
    }
    stepping_ = false;
    // Emptied before sending: send_ may lead to another command, and with stepping_ already false
    // that one gathers and sends its own events.
    auto told = std::move(told_);
    told_.clear();
    for (auto& [seat, m] : told) send_(seat, std::move(m));
    if (failed) std::rethrow_exception(failed);
}

void Match::start() {
    if (started_) return;
    started_ = true;
    step([this] {
        // Everyone is enrolled before the match begins. The engine owns the players; players_
        // keeps plain pointers whose index is the seat number.
        for (std::size_t i = 0; i < seats_.size(); ++i) {
            auto g = std::make_unique<Pig::GiocatorePig>(*seats_[i], static_cast<std::int32_t>(i),
                                                         false, names_[i],
                                                         static_cast<std::uint8_t>(i), *partita_);
            players_.push_back(&partita_->iscrizione(std::move(g)));
        }
        partita_->inizia_partita();
    });
}

void Match::roll(std::size_t seat) {
    // Whose turn it is goes unchecked here: the command is passed on and the engine's player
    // decides.
    if (over_ || !started_ || seat >= players_.size() || seats_[seat]->abandoned) return;
    step([this, seat] { players_[seat]->roll(); });
}

void Match::hold(std::size_t seat) {
    if (over_ || !started_ || seat >= players_.size() || seats_[seat]->abandoned) return;
    step([this, seat] { players_[seat]->hold(); });
}

void Match::abandon(std::size_t seat) {
    if (over_ || !started_ || seat >= players_.size() || seats_[seat]->abandoned) return;
    // Marked before the engine step, so the one leaving is not told of its own removal or of the
    // result.
    seats_[seat]->abandoned = true;
    step([this, seat] { partita_->abbandona(*players_[seat]); });
    // Matches here have two seats, so the one left has just won. With more seats the engine
    // would keep a departed player on move; nobody would be left to play it out.
    std::size_t left = 0;
    for (const auto& s : seats_) left += s->abandoned ? 0 : 1;
    // With two seats and one gone, left is 1 and the match ends here, whether or not the engine
    // reported a result.
    if (left <= 1) over_ = true;
}

bool Match::abandoned(std::size_t seat) const {
    return seat < seats_.size() && seats_[seat]->abandoned;
}

std::optional<std::size_t> Match::on_move() const {
    // Also empty while the engine has announced no turn yet, since on_move_ starts without a
    // value.
    if (over_ || !started_) return std::nullopt;
    return on_move_;
}

}  // namespace pig::server
