/*
 * Keeps a numbered message session going over a TCP connection that may drop. Update reads a
 * frame, does the work due after a connect, writes what is queued, checks the connection at
 * intervals and then processes one received frame. Connecting runs on its own thread, which
 * installs a handler and queues a request or a resume; the grant, processed later by LeggiDato,
 * opens the way for resends. Data messages stay in a resend list until acknowledged. Flags, the
 * id, the handler and the counters are shared between the threads, the last three under mutexes.
 */
#include "net/connection.hpp"

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <cctype>
#include <system_error>

#include "log/log.hpp"

namespace pig::net {

std::string_view to_string(ConnectionEvent e) {
    switch (e) {
        case ConnectionEvent::connecting:
            return "connecting";
        case ConnectionEvent::connected:
            return "connected";
        case ConnectionEvent::connect_failed:
            return "connect failed";
        case ConnectionEvent::session_granted:
            return "session granted";
        case ConnectionEvent::session_resumed:
            return "session resumed";
        case ConnectionEvent::session_reset:
            return "session reset";
        case ConnectionEvent::connection_lost:
            return "connection lost";
        case ConnectionEvent::closed:
            return "closed";
    }
    return "?";
}

// Blocks until the lookup ends and throws when it fails; called on the connect thread, that
// becomes a failed attempt.
std::vector<asio::ip::tcp::endpoint> resolve_by_name(const std::string& host, std::int32_t port) {
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    std::vector<asio::ip::tcp::endpoint> out;
    for (const auto& r : resolver.resolve(host, std::to_string(port))) out.push_back(r.endpoint());
    return out;
}

}  // namespace pig::net

namespace TieniConnessione {

using pig::log::log_error;
using pig::log::log_info;
using namespace pig::net;

namespace {

// The class-wide counters, replaced as whole objects by the connect thread.
std::mutex& counters_mutex() {
    // A local static is built at the first call, so the mutex exists whatever the order of static
    // initialisation.
    static std::mutex m;
    return m;
}
NumeroMessaggio g_mex_inviato;
NumeroMessaggio g_mex_ricevuto;

// An empty string counts as blank too. The characters are taken as unsigned because isspace is
// undefined for negative values.
bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

std::atomic<bool> Connessione::disconnesso{true};
std::atomic<bool> Connessione::pronto_a_inviare{false};

NumeroMessaggio Connessione::mex_inviato() {
    std::lock_guard l(counters_mutex());
    return g_mex_inviato;
}
NumeroMessaggio Connessione::mex_ricevuto() {
    std::lock_guard l(counters_mutex());
    return g_mex_ricevuto;
}

void Connessione::reset_class_state() {
    disconnesso = true;
    pronto_a_inviare = false;
    TCPHandlerConnessione::connessione = nullptr;
    std::lock_guard l(counters_mutex());
    g_mex_inviato = {};
    g_mex_ricevuto = {};
}

void Connessione::set_class_counters(NumeroMessaggio inviato, NumeroMessaggio ricevuto) {
    std::lock_guard l(counters_mutex());
    g_mex_inviato = inviato;
    g_mex_ricevuto = ricevuto;
}

// Opens nothing: the address is stored, and an Update that finds no handler starts the attempt.
// The clock is read here so that the first elapsed time counts from construction.
Connessione::Connessione(std::string indirizzo, std::int32_t porta, ConnectionSettings settings,
                         Orologio orologio)
    : settings_(settings), orologio_(orologio ? std::move(orologio) : Orologio(&Clock::now)) {
    d_ = orologio_();
    StartConnessione(std::move(indirizzo), porta);
}

// The connect thread uses this object, so it is joined before anything else goes. The class-wide
// pointer is cleared only if it still refers to this object, since another one may have replaced
// it.
Connessione::~Connessione() {
    ferma();
    if (TCPHandlerConnessione::connessione == this) TCPHandlerConnessione::connessione = nullptr;
    if (auto h = take_handler()) h->Dispose();
}

void Connessione::StartConnessione(std::string indirizzo, std::int32_t porta) {
    indirizzo_ = std::move(indirizzo);
    porta_ = porta;
}

// Does nothing here; it is called when the session changes: a grant with a different id, a reset
// or a close.
void Connessione::reseted() {}

void Connessione::event(ConnectionEvent e, std::string_view detail) {
    if (observer_.on_event) observer_.on_event(e, detail);
}

std::string Connessione::str_numero_connessione() const {
    std::lock_guard l(id_mutex_);
    return str_numero_connessione_;
}

void Connessione::set_str_numero_connessione(std::string id) {
    std::lock_guard l(id_mutex_);
    str_numero_connessione_ = std::move(id);
}

// Hands out a shared pointer, so a caller's handler stays alive even if the connect thread
// installs another meanwhile.
std::shared_ptr<TCPHandlerConnessione> Connessione::tcpHandlerConnessione() const {
    std::lock_guard l(handler_mutex_);
    return tcpHandlerConnessione_;
}

void Connessione::set_handler(std::shared_ptr<TCPHandlerConnessione> h) {
    std::shared_ptr<TCPHandlerConnessione> old;
    {
        std::lock_guard l(handler_mutex_);
        old = std::exchange(tcpHandlerConnessione_, std::move(h));
    }
    // `old` goes here, outside the lock, closing its socket if nobody else holds it.
}

// Leaves no handler behind, which LeggiMessaggio takes as the sign to start over when no attempt
// is under way.
std::shared_ptr<TCPHandlerConnessione> Connessione::take_handler() {
    std::lock_guard l(handler_mutex_);
    return std::exchange(tcpHandlerConnessione_, nullptr);
}

// ---- sending -------------------------------------------------------------------------------

void Connessione::Invia(ByteView cmd, std::span<const Bytes> tokens) {
    // Held from reading the number to incrementing it, so two senders cannot get the same number,
    // and the queue order follows the numbers. azzera_sessione_locale takes the same lock and
    // cannot cut in between.
    std::lock_guard l(counters_mutex());
    std::uint32_t n = g_mex_inviato.numero;
    Frame f(encode_data_message(n, cmd, tokens));
    messaggiInUscita.accoda(f);
    messaggiInUscita2.accoda(NumeroDato{std::move(f), n});
    bool wrapped = false;
    g_mex_inviato.Incrementa(wrapped);
}

// For frames that are already encoded: they get no number and do not enter the resend list. Empty
// ones are dropped.
void Connessione::Invia(const Frame& dato) {
    if (dato.dato.empty()) return;
    messaggiInUscita.accoda(dato);
}

bool Connessione::scrivi(TCPHandlerConnessione& h, const Frame& f) {
    bool ok = h.Invia(f);
    if (ok && observer_.on_frame) observer_.on_frame(true, encode_frame(f));
    return ok;
}

// ---- the per-frame step --------------------------------------------------------------------

void Connessione::Update() {
    if (terminated_) return;
    try {
        Update2();
        LeggiDato();
    } catch (const std::exception& e) {
        log_error("Connessione.Update: {}", e.what());
    }
}

// The order spreads a grant over two steps: it is read here and processed by LeggiDato at the end
// of the step, then the next step queues the resends in dopo_connessione and writes them right
// after.
void Connessione::Update2() {
    LeggiMessaggio();
    dopo_connessione();
    connessioneInviaThread();
    timer_controllo();
}

void Connessione::LeggiMessaggio() {
    ret_str_.reset();
    auto h = tcpHandlerConnessione();
    if (!h) {
        if (!tentando_) riconnettiti();
        return;
    }
    // A handler without a socket is an attempt under way or one that failed before connecting
    // (the name did not resolve): the checks take care of both.
    if (!h->has_socket()) return;
    // If a grant was awaited, the attempt is closed as failed; otherwise the periodic check finds
    // the broken connection.
    if (!h->GetConnected()) {
        concessione_mancata("closed before the session was granted");
        return;
    }
    // With nothing waiting there is no read, so a quiet connection does not hold up the step.
    if (h->available() == 0) return;
    ret_str_ = h->ControllaMessaggiTcpComuneA();
    if (!ret_str_) {
        // A failure before the grant ends the attempt and leaves the next one to the check,
        // instead of retrying at once.
        if (concessione_mancata("read failed before the session was granted")) return;
        event(ConnectionEvent::connection_lost, "read failed");
        // What is left on this socket is the rest of a broken frame; read again, it would fail
        // again and start a second attempt that replaces the one just begun. Closing also marks
        // the handler broken, so when no attempt can start now (the last connect thread is still
        // ending) the check of the next step starts it.
        h->Close();
        // CreaConnessione returns at once while this flag is set.
        tentando_ = false;
        CreaConnessione();
        ret_str_.reset();
        return;
    }
    if (observer_.on_frame) observer_.on_frame(false, encode_frame(*ret_str_));
    // An empty frame reaches the observer but is not queued and does not touch the interval.
    if (!ret_str_->dato.empty()) {
        h->setDisconnesso(false);
        messaggiInIngresso.accoda(*ret_str_);
        secondiDaUltimoValido_ = settings_.check_interval_s;
    }
}

// Needs both a new connection and its grant. appenaConnesso_ is cleared last, so work that throws
// is tried again in the next step; the identity part is not repeated once it has succeeded.
void Connessione::dopo_connessione() {
    if (!tcpHandlerConnessione() || !pronto_a_inviare || !appenaConnesso_) return;
    try {
        if (nuovaConnessione_) {
            riconnettiti_identita();
            nuovaConnessione_ = false;
        }
        InviaMessaggiVecchi();
        appenaConnesso_ = false;
    } catch (const std::exception& e) {
        log_error("after-connect work: {}", e.what());
    }
}

void Connessione::connessioneInviaThread() {
    try {
        auto h = tcpHandlerConnessione();
        if (h) InviaMessaggio(*h);
    } catch (const std::exception& e) {
        log_error("connessioneInviaThread: {}", e.what());
    }
}

// Empties the queue. A frame whose write fails is not put back; a numbered one is still in the
// resend list.
void Connessione::InviaMessaggio(TCPHandlerConnessione& h) {
    Frame f;
    while (messaggiInUscita.leggi(f)) scrivi(h, f);
}

// Adds up the time between steps and runs the check when the current interval is reached.
void Connessione::timer_controllo() {
    auto now = orologio_();
    float elapsed = std::chrono::duration<float>(now - d_).count();
    d_ = now;
    secondiDaUltimoControlloConnessione_ = secondiDaUltimoControlloConnessione_ + elapsed;
    if (secondiDaUltimoControlloConnessione_ < secondiDaUltimoValido_) return;
    secondiDaUltimoControlloConnessione_ = 0.0f;
    if (connesso_1_volta_) {
        secondiDaUltimoValido_ = settings_.check_interval_s;
    } else {
        // Until connesso_1_volta_ is set the interval grows: starting at 1 s with a step of 2 s
        // and a maximum of 5 s, the waits would be 1, 3, 5, 5.
        secondiDaUltimoValido_ = std::min(secondiDaUltimoValido_ + settings_.first_interval_step_s,
                                          settings_.first_interval_max_s);
    }
    try {
        controllaConnessione();
    } catch (...) {
        // The check's own errors are ignored; the next one runs at the next interval.
    }
}

// ---- processing one received frame ---------------------------------------------------------

void Connessione::LeggiDato() {
    // One frame per step; the others wait in the queue, and unknown kinds are ignored.
    Frame f;
    if (!messaggiInIngresso.leggi(f)) return;
    Payload p = parse_server_payload(f.dato);
    switch (p.kind) {
        case kind::session_granted: {
            // The same id means the session was resumed and local state still holds; another id
            // means a new session.
            bool same = str_numero_connessione() == p.connection_id;
            if (!same) reseted();
            set_str_numero_connessione(p.connection_id);
            pronto_a_inviare = true;
            connessioneEffettuata(true);
            event(same ? ConnectionEvent::session_resumed : ConnectionEvent::session_granted,
                  p.connection_id);
            break;
        }
        case kind::session_reset:
        case kind::session_reset_alt:
            // Counters and queues start over, and the empty id makes the next connect ask for a
            // new session rather than resume.
            azzera_sessione_locale();
            set_str_numero_connessione({});
            nuovaConnessione_ = true;
            reseted();
            event(ConnectionEvent::session_reset);
            break;
        case kind::ack:
            UltimoMessaggioRicevuto(p.ack);
            break;
        case kind::data: {
            auto h = tcpHandlerConnessione();
            // Raised before the number is counted, so a message that cannot be acknowledged is not
            // recorded as received.
            if (!h) throw std::logic_error("no handler to acknowledge on");
            std::optional<Conferme> due;
            {
                std::lock_guard l(counters_mutex());
                due = ricevi(g_mex_ricevuto, p.message.number);
            }
            if (!due) return;  // out of sequence: dropped without a reply
            // Acknowledgements are written directly, ahead of queued frames and before the message
            // is handled, so an error in DatoRicevuto does not hold them back.
            for (std::uint32_t n : *due) scrivi(*h, frame_client_ack(n));
            DatoRicevuto(p.message.command, p.message.params);
            break;
        }
        default:
            break;
    }
}

void Connessione::UltimoMessaggioRicevuto(std::uint32_t n) {
    // Only the main thread removes from the resend list, so peek-then-remove is safe.
    while (auto first = messaggiInUscita2.GetPrimoElemento()) {
        // An acknowledgement of n covers the numbers below n: with 3, 4 and 5 in the list, 5
        // removes 3 and 4 and keeps 5.
        if (first->numero >= n) break;
        messaggiInUscita2.EliminaPrimoElemento();
    }
}

void Connessione::InviaMessaggiVecchi() {
    // Uses the overload for encoded frames: the messages keep their numbers and are not added to
    // the resend list again. ToList is walked, so the list itself stays as it is until
    // acknowledged.
    for (const auto& entry : messaggiInUscita2.ToList()) Invia(entry.dato);
}

void Connessione::azzera_sessione_locale() {
    // The lock Invia uses, so no message can be numbered by the old counter and queued after the
    // reset.
    std::lock_guard l(counters_mutex());
    g_mex_inviato = {};
    g_mex_ricevuto = {};
    messaggiInIngresso.clear();
    messaggiInUscita.clear();
    messaggiInUscita2.clear();
}

// ---- checks and attempts -------------------------------------------------------------------

void Connessione::controllaConnessione() {
    // Read before the check so that a loss is reported once, not at every interval while the
    // connection stays down.
    bool was_broken = disconnesso;
    bool healthy = false;
    try {
        auto h = tcpHandlerConnessione();
        healthy = h && h->has_socket() && h->GetConnected() && !disconnesso && !h->getDisconnesso();
    } catch (const std::system_error& e) {
        log_error("controllaConnessione: {}", e.what());
        healthy = false;
    } catch (const std::exception& e) {
        log_error("controllaConnessione: {}", e.what());
        // An error of another kind proves nothing about the socket, so the previous verdict
        // stands.
        healthy = !was_broken;
    }
    if (healthy) return;
    // A connection that breaks while the grant is awaited is a failed attempt; the next check
    // starts another.
    if (concessione_mancata("broken before the session was granted")) return;
    disconnesso = true;
    pronto_a_inviare = false;
    if (!was_broken) event(ConnectionEvent::connection_lost, "check failed");
    CreaConnessione();
}

void Connessione::CreaConnessione() {
    // While a connect thread is still ending, a new one would return at once and leave the
    // attempt under way for good; the next check starts it instead.
    if (stopping_ || tentando_ || tentanto_th_) return;
    // Stays set beyond the end of the thread, until the grant arrives or the attempt fails, and so
    // keeps a second attempt from starting.
    tentando_ = true;
    try {
        connessione_in_corso();
        TentaConnessione([this](bool b) {
            // The thread calls this only when the attempt fails; a successful one is completed by
            // the grant. The flag therefore also ends the growing interval after a failure.
            connesso_1_volta_ = true;
            connessioneEffettuata(b);
        });
    } catch (const std::exception& e) {
        log_error("CreaConnessione: {}", e.what());
    }
}

// Threads are moved out under the lock and joined after it is released. Without `all`, only those
// that have set their done flag are taken, so the join is brief; with it, the call waits for an
// attempt under way.
void Connessione::reap_threads(bool all) {
    std::vector<std::thread> finished;
    {
        std::lock_guard l(threads_mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (all || it->done->load()) {
                finished.push_back(std::move(it->thread));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& t : finished) t.join();
}

void Connessione::TentaConnessione(std::function<void(bool)> callback) {
    reap_threads(false);
    // Shared by the thread and its entry in the list, since the thread may finish before the entry
    // is stored.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([this, done, data = DataConnessione{std::move(callback)}]() mutable {
        TentaConnessione_TH(std::move(data));
        done->store(true);
    });
    std::lock_guard l(threads_mutex_);
    threads_.push_back(Attempt{std::move(t), std::move(done)});
}

void Connessione::TentaConnessione_TH(DataConnessione data) {
    // One attempt at a time: the exchange lets a single thread through and the others leave
    // without calling back.
    if (tentanto_th_.exchange(true)) return;
    try {
        connessione_in_corso();
    } catch (const std::exception& e) {
        // It only raises a flag; a failure there must not end the attempt (nor the program).
        log_error("connessione_in_corso: {}", e.what());
    }
    event(ConnectionEvent::connecting, indirizzo_ + ":" + std::to_string(porta_));
    if (blank(str_numero_connessione())) nuovaConnessione_ = true;
    try {
        auto h = std::make_shared<TCPHandlerConnessione>();
        h->set_frame_timeout(settings_.frame_timeout);
        // Installed before the lookup, so that LeggiMessaggio finds a handler without a socket and
        // does not start an attempt of its own.
        set_handler(h);

        auto results = settings_.resolve(indirizzo_, porta_);
        if (results.empty()) throw std::runtime_error("no address for " + indirizzo_);
        // Just the first address is tried; if it fails, so does the attempt.
        asio::ip::tcp::endpoint endpoint = results.front();

        TCPHandlerConnessione::connessione = this;
        h->mark_socket_created();
        h->install(SocketStream::connect(endpoint, settings_.connect_timeout, &stopping_));

        std::string id = str_numero_connessione();
        const bool resume = !blank(id) && !nuovaConnessione_;
        if (!resume) {
            // Must come before the request is queued, because it also empties the outgoing queue.
            azzera_sessione_locale();
            connesso_1_volta_ = true;
        }
        // Tells dopo_connessione whether the identity has to be sent again; a resumed session goes
        // straight to the resends.
        nuovaConnessione_ = !resume;
        // Set before the frame is queued: from then on the main thread may write it and get the
        // grant before this thread has ended. The resend list follows the frame.
        attesa_concessione_ = true;
        disconnesso = false;
        Invia(resume ? frame_session_resume(id) : frame_session_request());
        appenaConnesso_ = true;
        event(ConnectionEvent::connected, endpoint.address().to_string());
        tentanto_th_ = false;
    } catch (const std::exception& e) {
        log_error("TentaConnessione_TH: {}", e.what());
        event(ConnectionEvent::connect_failed, e.what());
        if (data.connessioneEffettuata) data.connessioneEffettuata(false);
        // Cleared after the callback has released tentando_: in between, CreaConnessione still
        // refuses, so no new thread can start and leave at the exchange.
        tentanto_th_ = false;
    }
}

// With true the session is granted: the interval returns to normal and the handler is marked as
// connected. With false only the wait and the attempt end.
void Connessione::connessioneEffettuata(bool b) {
    attesa_concessione_ = false;
    if (b) {
        secondiDaUltimoValido_ = settings_.check_interval_s;
        abbassa_cartello_connessione();
        if (auto h = tcpHandlerConnessione()) h->setDisconnesso(false);
    }
    tentando_ = false;
}

bool Connessione::concessione_mancata(std::string_view why) {
    // The exchange lets one caller report the failure. False means no grant was awaited, and the
    // caller treats the break as an ordinary loss.
    if (!attesa_concessione_.exchange(false)) return false;
    log_error("connection to {}:{} {}", indirizzo_, porta_, why);
    disconnesso = true;
    pronto_a_inviare = false;
    // The request or resume must not be written to the dead socket: a failed write would bring
    // a check, and a new attempt, at once. Data messages wait in the resend list.
    messaggiInUscita.clear();
    tentando_ = false;
    event(ConnectionEvent::connect_failed, why);
    return true;
}

// Starts from nothing: unacknowledged messages are dropped with the queues, and an id still stored
// is not resumed because nuovaConnessione_ is set. The attempt flags are cleared first, or
// CreaConnessione would return at once.
void Connessione::riconnettiti() {
    attesa_concessione_ = false;
    nuovaConnessione_ = true;
    messaggiInUscita.clear();
    messaggiInUscita2.clear();
    messaggiInIngresso.clear();
    tentanto_th_ = false;
    tentando_ = false;
    CreaConnessione();
}

// ---- closing -------------------------------------------------------------------------------

void Connessione::ChiudiConnessione(bool b) {
    if (auto h = tcpHandlerConnessione()) {
        // Requests made just before the close (a sign-out's logout, the push channel's removal,
        // an account's deletion) belong to the session that ends: they go out before it does.
        if (pronto_a_inviare) InviaMessaggio(*h);
        scrivi(*h, frame_closing());
    }
    // Blocks the caller, giving the closing frame time to leave before the socket is closed.
    std::this_thread::sleep_for(settings_.close_pause);
    auto aside = take_handler();
    if (b) logout_identita();
    nuovaConnessione_ = true;
    reseted();
    if (aside) aside->Close();
    // Emptied before reconnecting, so that the next grant counts as a new session.
    set_str_numero_connessione({});
    event(ConnectionEvent::closed);
    riconnettiti();
}

void Connessione::Termina() {
    if (terminated_) return;
    // Comes first so that no connect thread can replace the handler during the last writes.
    // stopping_ stays set, and no new attempt follows.
    ferma();
    if (auto h = tcpHandlerConnessione()) {
        InviaMessaggio(*h);  // what was queued before leaving
        scrivi(*h, frame_closing());
    }
    std::this_thread::sleep_for(settings_.close_pause);
    if (auto aside = take_handler()) aside->Close();
    terminated_ = true;
    event(ConnectionEvent::closed);
}

void Connessione::ferma() {
    // Set before the join, so that CreaConnessione starts no further thread while the present ones
    // are waited for.
    stopping_ = true;
    reap_threads(true);
}

}  // namespace TieniConnessione
