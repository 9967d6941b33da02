/*
 * Lets a provider's start take effect once and gives showing adverts empty defaults.
 */
#include "services/iads.hpp"

#include "services/main_ads.hpp"

namespace pig::services {

void IADS::start() {
    if (avviato_) return;
    // Set first, so a nested start() returns.
    avviato_ = true;
    avvia();
}

void IADS::showInt(MainAds&, engine::Event<>&, engine::Event<>&) {}

void IADS::showPrizeInt(MainAds&, engine::Event<>&, engine::Event<>&, engine::Event<>&,
                        engine::Event<>&) {}

}  // namespace pig::services
