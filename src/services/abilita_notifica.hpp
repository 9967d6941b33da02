// Push notifications: registering with the push service (topic, token, the token to the game
// server) and acting on the game server's notifications. AbilitaNotifica holds the general
// steps, AbilitaNotificaD the game's decisions; one AbilitaNotificaD sits in every scene.
//
// Registration runs once per run, by the first AbilitaNotificaD created. The message handler it
// subscribes then serves every later instance: it acts on the live one (`questo`), so a
// notification that arrives after a scene switch is handled by the new scene's object.
//
// Threads: service completions are posted to a class-wide main-thread queue, which the live
// instance runs once a frame, together with the service's poll().
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/game_object.hpp"
#include "engine/routine.hpp"
#include "services/push_service.hpp"

namespace pig::services {

class AbilitaNotifica : public engine::Behaviour {
  public:
    using Gestore = std::function<void(const MessaggioPush&)>;
    using InviaToken = std::function<void(const std::string&)>;

    // Configured: the topic every device subscribes to.
    std::string nomeNotificaCanale = "pig/all";

    static inline engine::Handle<AbilitaNotifica> questo;

    // Calls `fai`, then subscribes `evento` to message-received.
    static void start(Gestore evento, const std::function<void()>& fai);
    static void PutFirebaseActionNotification(Gestore evento);
    static void GetToken(bool b, const std::string& canale, InviaToken inviaToken);
    static void SettaNotificaE(bool b, const std::string& canale, InviaToken inviaToken);
    static void IE_GetToken(const std::string& canale, InviaToken inviaToken);
    static void iniscrivitiAlCanale(const std::string& nomeCanale);
    static bool LogTaskCompletion(const PushTask& task, const std::string& operation);
    virtual void FirebaseMessaging_MessageReceived(const void* sender, const MessaggioPush& e);
    static void DebugLog(const std::string&) {}

    // The queue that brings completions to the main thread.
    static MainThreadQueue& principale();
    static void reset_class_state();

  protected:
    void update() override;

  private:
    static inline engine::Event<const MessaggioPush&>::Token iscrizione_ = 0;
};

class AbilitaNotificaD : public AbilitaNotifica {
  public:
    std::string id_push_token;
    static inline bool prima = true;

    static constexpr const char* chiave_token = "id_push_token";

    // Set by the app: a session controller is live in this scene, so a friend's invitation is
    // left to the in-app request the server also sends. Unset: never.
    static inline std::function<bool()> sessione_viva;

    // What a friend's invitation waits for: the connection up with its number from the server.
    // connessione_pronta, when set (tests), answers instead of the connection.
    static inline std::function<bool()> connessione_pronta;
    static bool connesso();

    void FirebaseMessaging_MessageReceived(const void* sender, const MessaggioPush& e) override;

    // The token receiver and the stored-token sender of the registration.
    static void ricevi_token(const std::string& token);
    static void invia_token_salvato(std::uint64_t id);

    static void reset_class_state();

  protected:
    void awake() override;

  private:
    engine::Routine messaggio(DatiMessaggio data);
    static inline std::uint64_t login_token_ = 0;
    static inline bool login_iscritto_ = false;
};

}  // namespace pig::services
