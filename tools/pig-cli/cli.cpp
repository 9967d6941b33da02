/*
 * Runs text lines as game requests over one connection and prints what the server sends back.
 * Lines are queued by feed_line and executed in order by step, which then lets the connection do
 * its work once. Each line is split into words and looked up in a table built mostly from the
 * protocol's schemas; a request waits at the head of the queue until a session is granted, and
 * holds back the lines behind it. Incoming messages are printed before the game logic handles
 * them, and a watcher in place of the match screen remembers whose turn it is, so that roll and
 * hold can be refused locally.
 */
#include "cli.hpp"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>

#include "protocol/headless.hpp"

namespace pig::cli {

using protocol::analizza_valore;

// ---- words and addresses -------------------------------------------------------------------

std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::string cur;
    // Kept apart from cur so that a quoted empty string still counts: '' gives one empty word,
    // while plain blanks give none.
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
            // The index is left on the closing quote and the loop's own increment steps past it.
            // Text that follows directly joins the same word, so a'b c'd becomes "ab cd".
            i = end;
        } else if (c == '"') {
            in_word = true;
            for (++i;; ++i) {
                if (i >= line.size()) throw std::invalid_argument("unterminated double quote");
                if (line[i] == '"') break;
                // Inside double quotes a backslash escapes only a quote or another backslash;
                // before other characters it is kept as it stands.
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
    // The last colon separates the port, so an IPv6 host may contain colons itself: "[::1]:4000"
    // gives "::1" and 4000, with the brackets removed below.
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
        // Text that is no number becomes 0, which the range check refuses, so both kinds of bad
        // port give the same message. Parsing as 32 bits lets 70000 reach that check as 70000.
        port = 0;
    }
    if (port < 1 || port > 65535) throw std::invalid_argument("bad port in '" + text + "'");
    return {host, port};
}

// ---- requests ------------------------------------------------------------------------------

namespace {

using Args = std::vector<std::string>;
using C = protocol::Comunicazione;

// Prints every message before the game's own dispatch handles it.
class Printing : public C {
  public:
    Printing(const Options& o, std::function<void(const std::string&)> print)
        : Comunicazione(o.host, o.port, o.connection), print_(std::move(print)) {}
    // Called here because print_ and the override of analizza still exist at this point; by the
    // time the base destructor runs, both are gone.
    ~Printing() override { ferma(); }
    void analizza(const net::Bytes& cmd, const net::Parametri& p) override {
        print_(protocol::descrivi_messaggio(cmd, p));
        Comunicazione::analizza(cmd, p);
    }

  private:
    std::function<void(const std::string&)> print_;
};

// What the server has said about the match, so that a roll or hold out of turn is refused here
// (the server ignores it without a word).
class TurnWatch : public protocol::HeadlessMatchScreen {
  public:
    void inizia_partita(Pig::IGiocatorePigCmd*, Pig::PartitaPig*) override { start(); }
    void tuo_turno_di_gioco(std::uint8_t seat) override {
        // A running match is not started again, since start() would forget which seat is to move.
        // After a finished match, this call begins a new one.
        if (state_ != State::running) start();
        own_ = seat;
    }
    void turno(std::uint8_t seat, bool) override { to_move_ = seat; }
    void risultato1(Stato_Vittoria) override { state_ = State::over; }
    void fine_partita() override { state_ = State::over; }
    void rimosso(Pig::motivo_rimozione, const std::string&, std::uint8_t seat) override {
        // The removal of another seat leaves the match running; only the tool's own seat ends it.
        if (own_ && seat == *own_) state_ = State::over;
    }

    // Why a move cannot be made now; empty when it can, or when nothing is known of a match.
    std::string refusal() const {
        if (state_ == State::over) return "the match is over";
        // Refuses only when both seats are known and differ, for example own seat 1 while seat 0
        // is to move. If either is unknown, the move goes out and the server decides.
        if (state_ == State::running && own_ && to_move_ && *own_ != *to_move_) {
            return "not your turn (seat " + std::to_string(*to_move_) + " is to move, yours is " +
                   std::to_string(*own_) + ")";
        }
        return {};
    }

  private:
    enum class State { none, running, over };
    void start() {
        state_ = State::running;
        own_.reset();
        to_move_.reset();
    }
    State state_ = State::none;
    std::optional<std::uint8_t> own_;
    std::optional<std::uint8_t> to_move_;
};

// "wait SECONDS": a plain non-negative number of seconds.
std::chrono::steady_clock::duration wait_time(const Args& a) {
    if (a.size() != 1) throw std::invalid_argument("usage: wait SECONDS");
    const std::string& text = a[0];
    char* end = nullptr;
    errno = 0;
    const double s = text.empty() ? -1 : std::strtod(text.c_str(), &end);
    // The end pointer rejects trailing text such as "5x", and !(s >= 0) also catches NaN, which s
    // < 0 would let through. The limit of 1e6 shuts out infinity and keeps the conversion below
    // within the clock's range.
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !(s >= 0) ||
        s > 1e6) {
        throw std::invalid_argument("expected a number of seconds, got '" + text + "'");
    }
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(s));
}

// The arity is checked by the caller before send runs, so the senders can rely on the number of
// words.
struct Request {
    std::size_t arity;
    std::string usage;
    std::function<void(C&, const Args&)> send;
};

template <class R>
std::string usage_of() {
    std::string usage;
    for (auto word : R::parole) {
        if (!usage.empty()) usage += ' ';
        usage += word;
    }
    return usage;
}

// The words parsed as the schema's field types, left to right (the first bad one is reported).
template <class R, std::size_t... I>
typename R::Valori parse(const Args& a, std::index_sequence<I...>) {
    using V = typename R::Valori;
    // Braces guarantee left-to-right evaluation, which the arguments of an ordinary function call
    // would not.
    return V{analizza_valore<std::tuple_element_t<I, V>>(a.at(I))...};
}

// A request of the catalogue: its name, arity and usage words are its schema's, and it is sent
// as the game's operation of that name sends it.
template <class R>
Request from_schema() {
    return {R::arieta, usage_of<R>(), [](C& c, const Args& a) {
                // All words are parsed into the tuple before invia is called, so a bad word throws
                // and nothing is sent.
                std::apply([&c](const auto&... v) { c.invia<R>(v...); },
                           parse<R>(a, std::make_index_sequence<R::arieta>{}));
            }};
}

// emplace keeps the first entry for a name, so the entries added by hand after the schemas can
// extend the table but not replace a schema's request.
template <class... R>
void add_schemas(std::map<std::string, Request>& table, protocol::Elenco<R...>) {
    (table.emplace(std::string(R::nome), from_schema<R>()), ...);
}

const std::map<std::string, Request>& requests() {
    namespace richiesta = protocol::richiesta;
    // Built once, on first use, and constant afterwards, so iterators and references into it stay
    // valid while the program runs.
    static const std::map<std::string, Request> table = [] {
        std::map<std::string, Request> t;
        add_schemas(t, richiesta::DellaSessione{});
        // The game's operations that are not one schema: a fixed text, the composites, and the
        // match commands as the match screen gives them (with their log lines).
        t.emplace("abbandona_invita",
                  Request{0, "", [](C& c, const Args&) { c.abbandona_invita(); }});
        t.emplace("login_comune", Request{0, "", [](C& c, const Args&) { c.login_comune(); }});
        t.emplace("StartGuest",
                  Request{richiesta::login_guest::arieta, usage_of<richiesta::login_guest>(),
                          [](C& c, const Args& a) { c.StartGuest(a.at(0)); }});
        t.emplace("roll", Request{0, "", [](C& c, const Args&) { c.roll(); }});
        t.emplace("hold", Request{0, "", [](C& c, const Args&) { c.hold(); }});
        return t;
    }();
    return table;
}

// Maps a typed word to its name in the table. The help text lists the alias by hand, because it
// prints only the table's own names.
const std::map<std::string, std::string> kAliases = {{"leave_match", "lascia_partita_iniziata"}};

// "send G,C HEX...": the command bytes in decimal, then one word per parameter in hex ("-" or
// an empty word for an empty parameter).
void send_raw(protocol::Comunicazione& c, const Args& a) {
    if (a.empty()) throw std::invalid_argument("send needs a command, e.g. send 1,29");
    net::Bytes cmd;
    std::stringstream parts(a[0]);
    std::string part;
    // "1,29" becomes the two bytes 0x01 and 0x1d. Command and parameters are complete before Invia
    // is called, so an error in a later word sends nothing.
    while (std::getline(parts, part, ',')) {
        auto b = analizza_valore<std::uint8_t>(part);
        if (b == 0) throw std::invalid_argument("command bytes must not be 0");
        cmd.push_back(b);
    }
    if (cmd.empty()) throw std::invalid_argument("empty command");
    std::vector<net::Bytes> params;
    for (std::size_t i = 1; i < a.size(); ++i) {
        // An empty word can arrive here because split_words keeps quoted empty strings.
        params.push_back(a[i] == "-" ? net::Bytes{} : net::from_hex(a[i]));
    }
    c.Invia(cmd, params);
}

}  // namespace

std::string requests_help() {
    std::string s = "Requests (one a line on standard input, words split as by a shell):\n";
    for (const auto& [name, r] : requests()) {
        s += "  " + name + (r.usage.empty() ? "" : " " + r.usage) + "\n";
    }
    s += "  leave_match             (1,48, the same as lascia_partita_iniziata)\n";
    s += "  send G,C [HEX|-]...     any command, one hex word per parameter\n";
    s += "  wait SECONDS            pause reading the input\n";
    s += "  help                    this list\n";
    s += "  quit                    write the closing frame and exit\n";
    s += "Requests wait until the server has granted a session.\n";
    return s;
}

// ---- the tool ------------------------------------------------------------------------------

struct Cli::Impl {
    // The order of the members matters: headless is built from options, and session takes the
    // address of watch. comm comes after the mutex, the streams and these parts, so it is
    // destroyed before the things it calls into.
    Options options;
    std::ostream& out;
    std::ostream& err;
    std::mutex print_mutex;
    protocol::Headless headless;
    TurnWatch watch;
    protocol::HeadlessSession session{&watch};
    std::unique_ptr<Printing> comm;
    std::deque<std::string> lines;
    bool input_ended = false;
    bool finished = false;
    // Set by the first error and never cleared, so later successful requests do not hide it from
    // the exit status.
    bool failed = false;
    std::optional<std::chrono::steady_clock::time_point> waiting_until;
    std::optional<std::chrono::steady_clock::time_point> linger_until;

    Impl(Options o, std::ostream& out_, std::ostream& err_)
        : options(std::move(o)), out(out_), err(err_), headless(options.language) {
        comm = std::make_unique<Printing>(options, [this](const std::string& l) { print(l); });
        auto parts = headless.parts();
        // The headless parts serve as they are except for these two, which let the watcher see the
        // match events. They are attached before the observer is set.
        parts.screen = &watch;
        parts.session = &session;
        protocol::attach(*comm, parts);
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
        // Messages, connection events and the tool's own lines share this lock with error(), so
        // lines from different threads cannot mix.
        std::lock_guard g(print_mutex);
        out << l << '\n' << std::flush;
    }
    void error(const std::string& l) {
        failed = true;
        std::lock_guard g(print_mutex);
        err << "pig-cli: " << l << '\n' << std::flush;
    }

    // Input has ended with requests still waiting for a session: they get the linger time,
    // then the tool says what was not sent and stops.
    void linger() {
        const auto now = std::chrono::steady_clock::now();
        // The deadline is fixed on the first call and kept, so repeated steps count towards the
        // same wait.
        if (!linger_until) linger_until = now + options.linger;
        if (now < *linger_until) return;
        std::string unsent;
        for (const auto& l : lines) unsent += (unsent.empty() ? "" : "; ") + l;
        const auto ms = options.linger.count();
        // The time is shown with one decimal, cut and not rounded: 2500 ms reads "2.5" and 1250 ms
        // reads "1.2".
        error("no session with " + options.host + ":" + std::to_string(options.port) + " within " +
              std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) +
              " s; not sent: " + unsent);
        lines.clear();
        quit();
    }

    void quit() {
        comm->Termina();
        finished = true;
    }

    // Runs the first waiting line if it can run now; false when it has to wait.
    bool run_one() {
        // A pause blocks the queue but not the connection, because step still updates it after
        // false is returned. It is tested before the end of the input, so a final "wait 5" keeps
        // the connection open for five seconds.
        if (waiting_until) {
            if (std::chrono::steady_clock::now() < *waiting_until) return false;
            waiting_until.reset();
        }
        if (lines.empty()) {
            if (input_ended) quit();
            return false;
        }
        // This refers into the queue, so the line may be removed only after its last use,
        // including in error messages.
        const std::string& line = lines.front();
        Args words;
        try {
            words = split_words(line);
        } catch (const std::exception& e) {
            error(e.what() + std::string(": ") + line);
            lines.pop_front();
            return true;
        }
        // A quoted empty first word is no problem here: index 0 of an empty string yields the
        // terminating zero, and the line is later reported as unknown.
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
                waiting_until = std::chrono::steady_clock::now() + wait_time(args);
            } catch (const std::exception& e) {
                error(std::string("wait: ") + e.what());
            }
            lines.pop_front();
            return true;
        }
        if (name == "help") {
            auto help = requests_help();
            help.pop_back();  // print ends the line
            print(help);
            lines.pop_front();
            return true;
        }
        auto r = requests().find(name);
        // Unknown names are reported before the session is checked, so a typing error shows at
        // once even without a connection.
        if (name != "send" && r == requests().end()) {
            error("unknown request: " + words[0]);
            lines.pop_front();
            return true;
        }
        // The line stays at the head of the queue and is tried again on the next step. Only when
        // no more input can come does the linger deadline apply; before that the wait is
        // unlimited.
        if (!TieniConnessione::Connessione::pronto_a_inviare) {  // as sign-in does
            if (input_ended) linger();
            return false;
        }
        if (name == "roll" || name == "hold") {
            // Asked at the moment of sending and not when the line was read, since earlier
            // messages may have changed the turn while it was queued.
            if (auto why = watch.refusal(); !why.empty()) {
                error(name + ": " + why + "; not sent");
                lines.pop_front();
                return true;
            }
        }
        try {
            if (name == "send") {
                send_raw(*comm, args);
            } else {
                if (args.size() != r->second.arity) {
                    throw std::invalid_argument("usage: " + name + " " + r->second.usage);
                }
                r->second.send(*comm, args);
            }
        } catch (const std::exception& e) {
            // A failed request is reported and dropped like a sent one, so the lines after it
            // still run.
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
    // The queue has no lock, so lines have to be fed from the thread that calls step.
    impl_->lines.push_back(std::move(line));
}
void Cli::feed_end() {
    impl_->input_ended = true;
}

bool Cli::step() {
    if (impl_->finished) return false;
    // Runs lines until one has to wait, the queue is empty or the tool has finished. Update then
    // runs once per step, and not at all after quit has ended the connection.
    while (!impl_->finished && impl_->run_one()) {
    }
    if (!impl_->finished) impl_->comm->Update();  // also writes what the lines just queued
    return !impl_->finished;
}

int Cli::exit_status() const {
    return impl_->failed ? 1 : 0;
}

void Cli::interrupt() {
    // Requests still queued are dropped without being sent or reported. The check below keeps the
    // connection from being ended twice.
    impl_->lines.clear();
    if (!impl_->finished) impl_->quit();
}

}  // namespace pig::cli
