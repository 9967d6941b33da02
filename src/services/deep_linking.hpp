// Friend links: when a link of this game is opened, ask the server to make the two players
// friends (linking_by_link), at once when signed in, else at the next sign-in. DeepLinking
// follows the receiver's event while its object lives; DeepLinkingD holds the game's handling.
//
// The pending requests are class-wide rather than the object's: the app switches scenes right
// at sign-in, and a link opened on one screen must not be lost with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/game_object.hpp"
#include "services/deep_link.hpp"

namespace pig::services {

struct friend_id_auth {
    std::string link_Auth;
    std::string id_friend;
    friend_id_auth(std::string id, std::string auth)
        : link_Auth(std::move(auth)), id_friend(std::move(id)) {}
    // Fails (std::invalid_argument) on a value that is not a decimal number, or with no
    // server connection object (std::logic_error); nothing is sent then.
    void goAuth() const;
};

class DeepLinking : public engine::Behaviour {
  protected:
    void awake() override;
    virtual void Instance_LinkActivated(const AttivazioneLink& s);
    void on_destroy() override;
    void update() override;

  private:
    engine::Event<const AttivazioneLink&>::Token iscrizione_ = 0;
};

class DeepLinkingD : public DeepLinking {
  public:
    static inline std::vector<friend_id_auth> list_amici_auth;
    static void DatiOnline_onLogin(std::uint64_t id);
    static void reset_class_state();

  protected:
    void Instance_LinkActivated(const AttivazioneLink& s) override;

  private:
    static inline std::vector<std::uint64_t> iscrizioni_;
};

}  // namespace pig::services
