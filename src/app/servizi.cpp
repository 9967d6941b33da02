#include "app/servizi.hpp"

#include "services/abilita_notifica.hpp"
#include "services/deep_linking.hpp"
#include "services/push_mqtt.hpp"
#include "session/parametri_comunicazione_base.hpp"

namespace pig::app {

void servizi(engine::Engine& e) {
    // A friend's invitation on a screen with a session controller is answered in its window.
    services::AbilitaNotificaD::sessione_viva = [] {
        return ParametriComunicazioneBase::questoBase.get() != nullptr;
    };
    engine::GameObject& o = e.create_object("Servizi");
    o.set_active(false);
    auto& push = o.add<services::AbilitaNotificaD>();
    push.nomeNotificaCanale = services::PushConfig::load().topic;
    o.add<services::DeepLinkingD>();
    o.set_active(true);
}

}  // namespace pig::app
