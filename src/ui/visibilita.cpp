/*
 * Decides at creation whether an object stays active: awake applies visibile, which asks the
 * subclass's piattaforma only once age exceeds minAge, so exactly 12 is hidden by default.
 */
#include "ui/visibilita.hpp"

#include "ui/eta_e_adv.hpp"
#include "ui/piattaforma.hpp"

namespace pig::ui {

bool VisibileSeEta::visibile() const {
    return EtaEAdv::age > minAge && piattaforma();
}

void VisibileSeEta::awake() {
    game_object().set_active(visibile());
}

bool VisibileSeAndroid::piattaforma() const {
    return IsAndroid::isAndroid();
}

bool VisibileSeIOS::piattaforma() const {
    return IsIOS::isIOS();
}

bool VisibileSeIOSAndroid::piattaforma() const {
    return IsAndroid::isAndroid() || IsIOS::isIOS();
}

}  // namespace pig::ui
