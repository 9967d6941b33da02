// Connessione: one server session kept alive across broken TCP connections.
//
//  - connecting: one short-lived thread per attempt (TentaConnessione_TH) resolves, connects and
//    queues the session request or resume frame; everything else runs on the main thread inside
//    Update, once per displayed frame.
//  - numbering: data messages are numbered both ways (NumeroMessaggio); every fifth message from
//    the server is acknowledged; out-of-sequence ones are dropped; sent ones stay in the resend
//    list until the server acknowledges them and go out again after a resumed connection.
//  - checks: the socket is checked at growing then fixed intervals and a new attempt is started
//    when it is broken. A connection that is closed, reset or broken before the server grants
//    the session ends its attempt like a refused connect, and the next check tries again; a
//    name that does not resolve waits for the next check too.
//
// Abstract: the protocol derives from it and supplies the hooks. The hooks towards the identity
// store and the session controller are protected virtuals with empty defaults, so this layer
// does not depend on them. Derived classes must call ferma() in their destructor, before their
// own parts go, because a running connect thread calls connessione_in_corso().
//
// Threads: the flags the connect thread and the main thread share are atomic; the three queues
// lock themselves; the counters and the connection id have their own lock; the current handler
// is shared (std::shared_ptr) between the two threads and replaced under a lock.
#pragma once

#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/handler_connection.hpp"
#include "net/message.hpp"
#include "net/numbering.hpp"
#include "net/synchronized.hpp"

namespace pig::net {

// Name resolution of the server: end points for a host and port, or an exception. Tests inject
// one; the default asks the system.
using Resolver =
    std::function<std::vector<asio::ip::tcp::endpoint>(const std::string& host, std::int32_t port)>;
std::vector<asio::ip::tcp::endpoint> resolve_by_name(const std::string& host, std::int32_t port);

// Timings; the defaults are the game's. Tests shorten them.
struct ConnectionSettings {
    float check_interval_s = 5.0f;        // between checks once the first attempt has ended
    float first_interval_step_s = 15.0f;  // growth per check before that
    float first_interval_max_s = 60.0f;
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds frame_timeout{5000};  // bound on reading one frame
    std::chrono::milliseconds close_pause{10};      // after writing the closing frame
    Resolver resolve = resolve_by_name;
};

enum class ConnectionEvent {
    connecting,       // an attempt starts (connect thread)
    connected,        // TCP connected, request or resume queued (connect thread)
    connect_failed,   // the attempt failed (connect thread); detail: why
    session_granted,  // a new session; detail: its id
    session_resumed,  // the same id granted again; detail: the id
    session_reset,    // the server dropped the session
    connection_lost,  // a check or a read found the connection broken
    closed,           // closed from the client
};

std::string_view to_string(ConnectionEvent e);

// Observation for tools and tests; set before the first Update. on_event may run on the connect
// thread. on_frame gets every frame as it travels (length, payload, end marker).
struct ConnectionObserver {
    std::function<void(ConnectionEvent, std::string_view detail)> on_event;
    std::function<void(bool outgoing, ByteView frame)> on_frame;
};

}  // namespace pig::net

namespace TieniConnessione {

class Connessione {
  public:
    using Clock = std::chrono::steady_clock;
    using Orologio = std::function<Clock::time_point()>;

    Connessione(std::string indirizzo, std::int32_t porta,
                pig::net::ConnectionSettings settings = {}, Orologio orologio = {});
    virtual ~Connessione();
    Connessione(const Connessione&) = delete;
    Connessione& operator=(const Connessione&) = delete;

    void StartConnessione(std::string indirizzo, std::int32_t porta);

    // Virtual operations, in their declaration order.
    virtual void DatoRicevuto(const pig::net::Bytes& cmd, const pig::net::Parametri& data) = 0;
    virtual void connessione_in_corso() = 0;
    virtual void connssione_effettuata() = 0;
    virtual void reseted();
    virtual void Update();
    virtual std::string GetExtId() = 0;
    virtual void Loop() = 0;
    virtual void analizza(const pig::net::Bytes& cmd, const pig::net::Parametri& token) = 0;

    // Numbers a data message and queues it, also while the connection is down.
    void Invia(pig::net::ByteView cmd, std::span<const pig::net::Bytes> tokens = {});
    // Queues a ready frame; an empty payload is dropped.
    void Invia(const Frame& dato);
    // Closes the session from the client and requests a new one at once; b also signs out.
    void ChiudiConnessione(bool b);
    // Leaving for good (a tool's exit): writes the closing frame, closes, starts nothing again.
    void Termina();
    // Stops and joins every connect thread; afterwards no attempt starts. Idempotent.
    void ferma();

    static void InviaChiave(pig::net::Stream& stream) { pig::net::write_end_marker(stream); }
    static void ControllaChiave(pig::net::Stream& stream) { pig::net::check_end_marker(stream); }

    // Class-wide state: there is only ever one connection.
    static std::atomic<bool> disconnesso;
    static std::atomic<bool> pronto_a_inviare;
    static NumeroMessaggio mex_inviato();
    static NumeroMessaggio mex_ricevuto();
    // Back to the initial class-wide state (tests).
    static void reset_class_state();
    // Puts the counters anywhere (tests of the wrap after 1,000,000).
    static void set_class_counters(NumeroMessaggio inviato, NumeroMessaggio ricevuto);

    // Read-only views for the other layers and tests.
    std::string str_numero_connessione() const;
    std::shared_ptr<TCPHandlerConnessione> tcpHandlerConnessione() const;
    bool nuovaConnessione() const { return nuovaConnessione_.load(); }
    bool tentando() const { return tentando_.load(); }
    bool appenaConnesso() const { return appenaConnesso_.load(); }
    bool connesso_1_volta() const { return connesso_1_volta_.load(); }
    // Connected, request or resume queued, no grant yet.
    bool in_attesa_di_concessione() const { return attesa_concessione_.load(); }
    float secondiDaUltimoValido() const { return secondiDaUltimoValido_.load(); }
    std::vector<NumeroDato> resend_list() const { return messaggiInUscita2.ToList(); }
    std::size_t outgoing_queued() const { return messaggiInUscita.size(); }
    std::size_t incoming_queued() const { return messaggiInIngresso.size(); }
    const std::string& indirizzo() const { return indirizzo_; }
    std::int32_t porta() const { return porta_; }

    void set_observer(pig::net::ConnectionObserver o) { observer_ = std::move(o); }
    const pig::net::ConnectionSettings& settings() const { return settings_; }

    // TCPHandlerConnessione::setDisconnesso: the next step runs a connection check.
    void controlla_al_prossimo_passo() {
        secondiDaUltimoControlloConnessione_.store(secondiDaUltimoValido_.load());
    }

  protected:
    // Seams towards the upper layers; empty here.
    virtual void riconnettiti_identita() {}         // DatiOnline.riconnettiti(): sign in again
    virtual void logout_identita() {}               // DatiOnline.logout()
    virtual void abbassa_cartello_connessione() {}  // clear the session controller's sign flag

    void event(pig::net::ConnectionEvent e, std::string_view detail = {});

  private:
    // Update's steps.
    void Update2();
    void LeggiMessaggio();
    void dopo_connessione();
    void connessioneInviaThread();
    void InviaMessaggio(TCPHandlerConnessione& h);
    void timer_controllo();
    void LeggiDato();

    void UltimoMessaggioRicevuto(std::uint32_t n);
    void InviaMessaggiVecchi();
    void controllaConnessione();
    void CreaConnessione();
    void TentaConnessione(std::function<void(bool)> callback);
    void TentaConnessione_TH(DataConnessione data);
    void connessioneEffettuata(bool b);
    void riconnettiti();
    // A connection that breaks before the session is granted ends its attempt as a failed
    // connect would: the next check starts the next one.
    bool concessione_mancata(std::string_view why);
    void azzera_sessione_locale();  // fresh counters, empty queues

    // Writes one frame straight to the handler, telling the observer.
    bool scrivi(TCPHandlerConnessione& h, const Frame& f);
    void set_handler(std::shared_ptr<TCPHandlerConnessione> h);
    std::shared_ptr<TCPHandlerConnessione> take_handler();
    void set_str_numero_connessione(std::string id);
    void reap_threads(bool all);

    std::string indirizzo_;
    std::int32_t porta_ = 0;
    pig::net::ConnectionSettings settings_;
    Orologio orologio_;
    pig::net::ConnectionObserver observer_;

    mutable std::mutex handler_mutex_;
    std::shared_ptr<TCPHandlerConnessione> tcpHandlerConnessione_;
    mutable std::mutex id_mutex_;
    std::string str_numero_connessione_;

    std::atomic<bool> nuovaConnessione_{true};
    std::atomic<bool> tentando_{false};
    std::atomic<bool> tentanto_th_{false};
    std::atomic<bool> appenaConnesso_{true};
    std::atomic<bool> connesso_1_volta_{false};
    std::atomic<bool> attesa_concessione_{false};
    std::atomic<float> secondiDaUltimoControlloConnessione_{0.0f};
    std::atomic<float> secondiDaUltimoValido_{0.0f};
    Clock::time_point d_;
    std::optional<Frame> ret_str_;

    CodaSincronizzata<Frame> messaggiInUscita;
    CodaSincronizzata<NumeroDato> messaggiInUscita2;
    CodaSincronizzata<Frame> messaggiInIngresso;

    struct Attempt {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex threads_mutex_;
    std::vector<Attempt> threads_;
    std::atomic<bool> stopping_{false};
    bool terminated_ = false;
};

}  // namespace TieniConnessione
