#include "services/main_ads.hpp"

#include <exception>

#include "log/log.hpp"
#include "services/admob_ads.hpp"

namespace pig::services {

namespace {
// Runs the closing steps one frame plus 0.1 s of game time after a show, whatever the provider
// does; the mediator may be gone by then.
engine::Routine chiusura(engine::Handle<MainAds> mediatore, bool premio) {
    co_await engine::next_frame();
    co_await engine::wait_seconds(0.1f);
    if (MainAds* m = mediatore.get()) {
        if (premio) {
            m->allaChiusuraPrizeFnc();
        } else {
            m->allaChiusuraIntFnc();
        }
    }
}
}  // namespace

void MainAds::awake() {
    log::log_info("main");
    questo = this;
    selezionata = AdmobAds::questo_iads;
    if (IADS* p = selezionata.get()) {
        p->start();
    } else {
        log::log_error("advert mediator: no advert provider was created before it");
    }
}

void MainAds::requestInt() {
    if (IADS* p = selezionata.get()) p->requestInt();
}

void MainAds::requestPrizeInt() {
    if (IADS* p = selezionata.get()) p->requestPrizeInt();
}

void MainAds::showInt(engine::Behaviour& m, bool usa, AzioneFine action_fine) {
    if (usa) {
        actionFineInt = std::move(action_fine);
        m.start_routine(chiusura(this, false));
        try {
            if (IADS* p = selezionata.get()) p->showInt(*this, allaAperturaInt, allaApertura);
        } catch (...) {
            // A provider failure only means no advert this time.
        }
    }
    requestInt();
}

void MainAds::showPrizeInt(engine::Behaviour& m, AzioneFine action_fine) {
    actionFinePrize = std::move(action_fine);
    m.start_routine(chiusura(this, true));
    try {
        if (IADS* p = selezionata.get())
            p->showPrizeInt(*this, daiIlPremio, skippato, allaAperturaPrize, allaApertura);
    } catch (const std::exception& e) {
        log::log_error("rewarded advert failed: {}", e.what());
    } catch (...) {
        log::log_error("rewarded advert failed");
    }
    requestPrizeInt();
}

void MainAds::allaChiusuraIntFnc() {
    allaChiusura.raise();
    allaChiusuraInt.raise();
    // A copy: the end action may start another request that replaces it.
    if (const AzioneFine fine = actionFineInt) fine();
}

void MainAds::allaChiusuraPrizeFnc() {
    allaChiusura.raise();
    allaChiusuraPrize.raise();
    if (const AzioneFine fine = actionFinePrize) fine();
}

void MainAds::reset() {
    selezionata.reset();
    questo.reset();
}

}  // namespace pig::services
