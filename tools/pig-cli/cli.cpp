#include "cli.hpp"

#include <map>
#include <ostream>
#include <sstream>

#include "protocol/comunicazione.hpp"

namespace pig::cli {

using protocol::analizza_valore;

// ---- words and addresses -------------------------------------------------------------------

std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::string cur;
    bool in_word = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (in_word) words.push_back(std::exchange(cur, {}));
            in_word = false;
        } else if (c == '\'') {
            in_word = true;
            auto end = line.find('\'', i + 1);
            if (end == std::string::npos) throw std::invalid_argument("unterminated single quote");
            cur.append(line, i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            in_word = true;
            for (++i;; ++i) {
                if (i >= line.size()) throw std::invalid_argument("unterminated double quote");
                if (line[i] == '"') break;
                if (line[i] == '\\' && i + 1 < line.size() &&
                    (line[i + 1] == '"' || line[i + 1] == '\\')) {
                    ++i;
                }
                cur += line[i];
            }
        } else if (c == '\\') {
            if (i + 1 >= line.size()) throw std::invalid_argument("trailing backslash");
            in_word = true;
            cur += line[++i];
        } else {
            in_word = true;
            cur += c;
        }
    }
    if (in_word) words.push_back(cur);
    return words;
}

std::pair<std::string, int> parse_server(const std::string& text) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        throw std::invalid_argument("expected HOST:PORT, got '" + text + "'");
    }
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    int port = 0;
    try {
        port = analizza_valore<std::int32_t>(text.substr(colon + 1));
    } catch (const std::invalid_argument&) {
        port = 0;
    }
    if (port < 1 || port > 65535) throw std::invalid_argument("bad port in '" + text + "'");
    return {host, port};
}

// ---- the objects the protocol reaches: a tool has no screens -------------------------------

namespace {

using Args = std::vector<std::string>;

class NoScreen : public protocol::IGiocatoreMain {
  public:
    void valore_dado(std::uint8_t, std::uint8_t) override {}
    void valore_mano(std::uint8_t, std::uint8_t) override {}
    void valore_totale(std::uint8_t, std::uint8_t) override {}
    void valore_azione(Pig::Azione, std::uint8_t) override {}
    void valore_rotolo_dado(const std::vector<std::uint8_t>&, std::uint8_t) override {}
    void risultato(Stato_Vittoria, const Pig::Classifica&) override {}
    void rimosso(Pig::motivo_rimozione, const std::string&, std::uint8_t) override {}
    void turno(std::uint8_t, bool) override {}
    void inizia_partita(Pig::IGiocatorePigCmd*, Pig::PartitaPig*) override {}
    void fine_partita() override {}
    void lista_giocatori(const Pig::Classifica&, std::uint8_t) override {}
    void supero() override {}
    void setta_nome_utente(const std::string&) override {}
    void valore_rotolo_dado1(std::uint8_t, std::uint8_t) override {}
    void punti_giocatore_finale(const std::string&, std::uint8_t, std::uint8_t, bool,
                                std::uint8_t) override {}
    void giocatore_f(const std::string&, std::uint8_t) override {}
    void tuo_turno_di_gioco(std::uint8_t) override {}
    void risultato1(Stato_Vittoria) override {}
};

class NoSession : public protocol::IParametriComunicazione {
  public:
    explicit NoSession(protocol::IGiocatoreMain& g) : giocatore_(g) {}
    bool multiplayer() const override { return false; }
    bool sceltaBase() const override { return false; }
    void connessione_in_corso() override {}
    void connessione_effettuata() override {}
    void set_cartello_connessione_in_corso_attivo(bool) override {}
    void numeroConnessioniAttive(std::int32_t) override {}
    void numeroGiocatoriScatto(std::int32_t) override {}
    void GiocareConOk(std::uint64_t, bool) override {}
    void InvitoNonValido(std::uint64_t, const std::string&) override {}
    void InvitoValido(std::uint64_t, const std::string&) override {}
    void LiberoAmico(std::uint64_t) override {}
    void ListaAmico(std::uint64_t, const std::string&, bool, std::uint8_t, bool) override {}
    void LoginAmico(std::uint64_t) override {}
    void LogoutAmico(std::uint64_t) override {}
    void login_ok(bool) override {}
    void PutIdPinAuthAuthLink(std::uint64_t, std::int32_t, std::int32_t, std::uint64_t) override {}
    void PutNome(const std::string&) override {}
    void OccupatoAmico(std::uint64_t) override {}
    void sign_up_required() override {}
    void VuoiGiocareCon(std::uint64_t, const std::string&, const std::string&) override {}
    void NomeGiaScelto() override {}
    void inizia_partita_richiesta() override {}
    void end_partita() override {}
    void giocatore_abbandona(const std::string&) override {}
    void codice_invito_ok(const std::string&) override {}
    void msg(const std::string&) override {}
    void apri_scelta_partita() override {}
    protocol::IGiocatoreMain* giocatore() override { return &giocatore_; }

  private:
    protocol::IGiocatoreMain& giocatore_;
};

// The user types the sign-in; nothing is stored.
class NoIdentity : public protocol::IDatiOnline {
  public:
    void set_nome_utente(const std::string&) override {}
    void salva() override {}
    void riconnettiti() override {}
    void logout() override {}
};

class NoNavigation : public protocol::INavigazione {
  public:
    void vaiAPrima() override {}
    void multi() override {}
};

class Language : public protocol::IOpzioni {
  public:
    explicit Language(std::string l) : l_(std::move(l)) {}
    std::string lingua() const override { return l_; }

  private:
    std::string l_;
};

// Prints every message before the game's own dispatch handles it.
class Printing : public protocol::Comunicazione {
  public:
    Printing(const Options& o, std::function<void(const std::string&)> print)
        : Comunicazione(o.host, o.port, o.connection), print_(std::move(print)) {}
    ~Printing() override { ferma(); }
    void analizza(const net::Bytes& cmd, const net::Parametri& p) override {
        print_(protocol::descrivi_messaggio(cmd, p));
        Comunicazione::analizza(cmd, p);
    }

  private:
    std::function<void(const std::string&)> print_;
};

struct Request {
    std::size_t min_args, max_args;
    const char* usage;
    std::function<void(protocol::Comunicazione&, const Args&)> send;
};

template <class T>
T arg(const Args& a, std::size_t i) {
    return analizza_valore<T>(a.at(i));
}

const std::map<std::string, Request>& requests() {
    using C = protocol::Comunicazione;
    using std::string;
    using std::uint64_t;
    static const std::map<std::string, Request> table = {
        {"logout", {0, 0, "", [](C& c, const Args&) { c.logout(); }}},
        {"vuoi_giocare_con",
         {2, 2, "ID DATO",
          [](C& c, const Args& a) { c.vuoi_giocare_con(arg<uint64_t>(a, 0), a[1]); }}},
        {"add_channel_id",
         {2, 2, "ID TOKEN",
          [](C& c, const Args& a) { c.add_channel_id(arg<uint64_t>(a, 0), a[1]); }}},
        {"cambia_stato",
         {2, 2, "ID STATO",
          [](C& c, const Args& a) {
              c.cambia_stato(arg<uint64_t>(a, 0), arg<std::uint8_t>(a, 1));
          }}},
        {"eliminaNickAuto", {0, 0, "", [](C& c, const Args&) { c.eliminaNickAuto(); }}},
        {"entra_in_scatto", {0, 0, "", [](C& c, const Args&) { c.entra_in_scatto(); }}},
        {"esce_da_scatto", {0, 0, "", [](C& c, const Args&) { c.esce_da_scatto(); }}},
        {"gioco_numero",
         {1, 1, "NUMBER", [](C& c, const Args& a) { c.gioco_numero(arg<uint64_t>(a, 0)); }}},
        {"invita", {1, 1, "TEXT", [](C& c, const Args& a) { c.invita(a[0]); }}},
        {"abbandona_invita", {0, 0, "", [](C& c, const Args&) { c.abbandona_invita(); }}},
        {"lingua", {1, 1, "LANGUAGE", [](C& c, const Args& a) { c.lingua(a[0]); }}},
        {"linking_by_link",
         {2, 2, "ID LINK_AUTH",
          [](C& c, const Args& a) {
              c.linking_by_link(arg<uint64_t>(a, 0), arg<uint64_t>(a, 1));
          }}},
        {"linking_by_name", {1, 1, "NAME", [](C& c, const Args& a) { c.linking_by_name(a[0]); }}},
        {"login_ext", {1, 1, "TOKEN", [](C& c, const Args& a) { c.login_ext(a[0]); }}},
        {"login_id_pin",
         {2, 2, "ID PIN",
          [](C& c, const Args& a) {
              c.login_id_pin(arg<uint64_t>(a, 0), arg<std::int32_t>(a, 1));
          }}},
        {"login_guest", {1, 1, "NAME", [](C& c, const Args& a) { c.login_guest(a[0]); }}},
        {"signUp", {1, 1, "NAME", [](C& c, const Args& a) { c.signUp(a[0]); }}},
        {"giocare_con",
         {4, 4, "ID DATO OK CONNESSIONE",
          [](C& c, const Args& a) {
              c.giocare_con(arg<uint64_t>(a, 0), a[1], arg<bool>(a, 2), a[3]);
          }}},
        {"remove_channel_id",
         {2, 2, "ID TOKEN",
          [](C& c, const Args& a) { c.remove_channel_id(arg<uint64_t>(a, 0), a[1]); }}},
        {"lascia_partita_iniziata",
         {0, 0, "", [](C& c, const Args&) { c.lascia_partita_iniziata(); }}},
        {"login_comune", {0, 0, "", [](C& c, const Args&) { c.login_comune(); }}},
        {"StartGuest", {1, 1, "NAME", [](C& c, const Args& a) { c.StartGuest(a[0]); }}},
        {"roll", {0, 0, "", [](C& c, const Args&) { c.roll(); }}},
        {"hold", {0, 0, "", [](C& c, const Args&) { c.hold(); }}},
    };
    return table;
}

const std::map<std::string, std::string> kAliases = {{"leave_match", "lascia_partita_iniziata"}};

// "send G,C HEX...": the command bytes in decimal, then one word per parameter in hex ("-" or
// an empty word for an empty parameter).
void send_raw(protocol::Comunicazione& c, const Args& a) {
    if (a.empty()) throw std::invalid_argument("send needs a command, e.g. send 1,29");
    net::Bytes cmd;
    std::stringstream parts(a[0]);
    std::string part;
    while (std::getline(parts, part, ',')) {
        auto b = analizza_valore<std::uint8_t>(part);
        if (b == 0) throw std::invalid_argument("command bytes must not be 0");
        cmd.push_back(b);
    }
    if (cmd.empty()) throw std::invalid_argument("empty command");
    std::vector<net::Bytes> params;
    for (std::size_t i = 1; i < a.size(); ++i) {
        params.push_back(a[i] == "-" ? net::Bytes{} : net::from_hex(a[i]));
    }
    c.Invia(cmd, params);
}

}  // namespace

std::string requests_help() {
    std::string s = "Requests (one a line on standard input, words split as by a shell):\n";
    for (const auto& [name, r] : requests()) {
        s += "  " + name + (r.usage[0] ? std::string(" ") + r.usage : "") + "\n";
    }
    s += "  leave_match             (1,48, the same as lascia_partita_iniziata)\n";
    s += "  send G,C [HEX|-]...     any command, one hex word per parameter\n";
    s += "  wait SECONDS            pause reading the input\n";
    s += "  quit                    write the closing frame and exit\n";
    s += "Requests wait until the server has granted a session.\n";
    return s;
}

// ---- the tool ------------------------------------------------------------------------------

struct Cli::Impl {
    Options options;
    std::ostream& out;
    std::ostream& err;
    std::mutex print_mutex;
    NoScreen screen;
    NoSession session{screen};
    NoIdentity identity;
    NoNavigation navigation;
    Language language;
    std::unique_ptr<Printing> comm;
    std::deque<std::string> lines;
    bool input_ended = false;
    bool finished = false;
    std::optional<std::chrono::steady_clock::time_point> waiting_until;

    Impl(Options o, std::ostream& out_, std::ostream& err_)
        : options(std::move(o)), out(out_), err(err_), language(options.language) {
        comm = std::make_unique<Printing>(options, [this](const std::string& l) { print(l); });
        comm->collegamenti.questoBase = &session;
        comm->collegamenti.questo = &session;
        comm->collegamenti.dati_online = &identity;
        comm->collegamenti.navigazione = &navigation;
        comm->collegamenti.opzioni = &language;
        comm->set_giocatore(&screen);
        comm->set_parametriComunicazione(&session);
        net::ConnectionObserver obs;
        obs.on_event = [this](net::ConnectionEvent e, std::string_view detail) {
            if (e == net::ConnectionEvent::connected) return;  // "connecting" says enough
            std::string l = "* " + std::string(net::to_string(e));
            if (!detail.empty()) l += " " + std::string(detail);
            print(l);
        };
        if (options.raw) {
            obs.on_frame = [this](bool outgoing, net::ByteView f) {
                print(std::string(outgoing ? "> " : "< ") + net::to_hex(f));
            };
        }
        comm->set_observer(std::move(obs));
    }

    void print(const std::string& l) {
        std::lock_guard g(print_mutex);
        out << l << '\n' << std::flush;
    }
    void error(const std::string& l) {
        std::lock_guard g(print_mutex);
        err << "pig-cli: " << l << '\n' << std::flush;
    }

    void quit() {
        comm->Termina();
        finished = true;
    }

    // Runs the first waiting line if it can run now; false when it has to wait.
    bool run_one() {
        if (waiting_until) {
            if (std::chrono::steady_clock::now() < *waiting_until) return false;
            waiting_until.reset();
        }
        if (lines.empty()) {
            if (input_ended) quit();
            return false;
        }
        const std::string& line = lines.front();
        Args words;
        try {
            words = split_words(line);
        } catch (const std::exception& e) {
            error(e.what() + std::string(": ") + line);
            lines.pop_front();
            return true;
        }
        if (words.empty() || words[0][0] == '#') {
            lines.pop_front();
            return true;
        }
        std::string name = words[0];
        if (auto a = kAliases.find(name); a != kAliases.end()) name = a->second;
        Args args(words.begin() + 1, words.end());
        if (name == "quit") {
            lines.clear();
            quit();
            return false;
        }
        if (name == "wait") {
            try {
                if (args.size() != 1) throw std::invalid_argument("usage: wait SECONDS");
                double s = std::stod(args[0]);
                if (!(s >= 0)) throw std::invalid_argument("negative wait");
                waiting_until = std::chrono::steady_clock::now() +
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(s));
            } catch (const std::exception& e) {
                error(std::string("wait: ") + e.what());
            }
            lines.pop_front();
            return true;
        }
        auto r = requests().find(name);
        if (name != "send" && r == requests().end()) {
            error("unknown request: " + words[0]);
            lines.pop_front();
            return true;
        }
        if (!TieniConnessione::Connessione::pronto_a_inviare) return false;  // as sign-in does
        try {
            if (name == "send") {
                send_raw(*comm, args);
            } else {
                if (args.size() < r->second.min_args || args.size() > r->second.max_args) {
                    throw std::invalid_argument("usage: " + name + " " + r->second.usage);
                }
                r->second.send(*comm, args);
            }
        } catch (const std::exception& e) {
            error(words[0] + ": " + e.what());
        }
        lines.pop_front();
        return true;
    }
};

Cli::Cli(Options options, std::ostream& out, std::ostream& err)
    : impl_(std::make_unique<Impl>(std::move(options), out, err)) {}

Cli::~Cli() = default;

void Cli::feed_line(std::string line) {
    impl_->lines.push_back(std::move(line));
}
void Cli::feed_end() {
    impl_->input_ended = true;
}

bool Cli::step() {
    if (impl_->finished) return false;
    while (!impl_->finished && impl_->run_one()) {
    }
    if (!impl_->finished) impl_->comm->Update();  // also writes what the lines just queued
    return !impl_->finished;
}

void Cli::interrupt() {
    impl_->lines.clear();
    if (!impl_->finished) impl_->quit();
}

}  // namespace pig::cli
