// The sign-in screen's partner of LoginSchermataBase: it wires the base's handlers to the session
// controller and sends the identity token to the game server once the connection is ready.
// It goes on the same object as the base, after it (the base's creation step runs first).
#pragma once

#include <cstdint>
#include <string>

#include "account/atomic_event.hpp"
#include "engine/game_object.hpp"
#include "engine/routine.hpp"

class ParametriComunicazioneBase;

namespace pig::account {

class LoginSchermata : public engine::Behaviour {
  public:
    engine::Handle<ParametriComunicazioneBase> parametriBase;  // configured
    std::uint64_t id = 0;                                      // configured; 0: no push channel

    // A Behaviour handle, as the identity store's: the field `id` hides Object::id().
    static inline engine::Handle<engine::Behaviour> questo;
    static LoginSchermata* vivo() { return static_cast<LoginSchermata*>(questo.get()); }

    void login(const std::string& ext_id);
    engine::Routine login_ye(std::string ext_id);
    void login_no();
    void testOk(const std::string& id);
    void testAnnulla() {}

    static void reset_class_state() { questo = {}; }

  protected:
    void start() override;
    void on_destroy() override;

  private:
    AtomicEvent<>::Token canale_ = 0;
};

// The sign-out's push-channel step of both screens: with an id, a protocol object and a stored
// push token, ask the server to remove the channel.
void rimuovi_canale_push(std::uint64_t id_schermata);
inline constexpr const char* kChiavePushToken = "id_push_token";

// The connection is ready to send.
bool pronto_a_inviare();

}  // namespace pig::account
