// The share buttons: spread the player's friend link with a message of the "Condividi" texts.
//
// The friend link is the maker's web address (LinkConfig: Config/links "address"), then `url`, then
// "?id_friend=" + DatiOnline::id + "&link_Auth=" + DatiOnline::link_auth, both in decimal.
#pragma once

#include <cstdint>
#include <string>

#include "engine/game_object.hpp"
#include "engine/widgets.hpp"
#include "services/analitics.hpp"

namespace pig::services {

class Condividi : public engine::Behaviour {
  public:
    std::string url;
    engine::Handle<engine::Label> testo;
    // The screen's Analitics, held as a Behaviour handle: its `id` field hides the object id
    // that Handle<Analitics> would ask for.
    engine::Handle<engine::Behaviour> analitics;
    Analitics* analitics_vivo() const { return dynamic_cast<Analitics*>(analitics.get()); }

    // Share button `i`: line `i` of "Condividi" with the link, then the analytics event
    // "share_social". A missing line fails at the lookup, before anything is shared or sent.
    void shareSocial(std::int32_t i);
    // `str` + " " + `str2` through the share sheet, when there is one.
    static void condividiTesto(const std::string& str, const std::string& str2);

    std::string link_amico() const;
    static std::string link_amico(const std::string& indirizzo, const std::string& url,
                                  std::uint64_t id, std::uint64_t link_auth);
};

}  // namespace pig::services
