/*
 * Builds the player's friend link, joins it to a localised message and hands the text to the
 * installed share sheet. A share button enters through shareSocial, which looks up the message,
 * shares it and then reports the event to the screen's Analitics if that is still alive.
 */
#include "services/condividi.hpp"

#include <vector>

#include "account/dati_online.hpp"
#include "services/deep_link.hpp"
#include "services/share_sheet.hpp"
#include "texts/leggi_testi.hpp"

namespace pig::services {

namespace {
std::unique_ptr<ShareSheet>& live_sheet() {
    static std::unique_ptr<ShareSheet> sheet;
    return sheet;
}
}  // namespace

ShareSheet* ShareSheet::current() {
    return live_sheet().get();
}

void ShareSheet::install(std::unique_ptr<ShareSheet> sheet) {
    live_sheet() = std::move(sheet);
}

std::string Condividi::link_amico(const std::string& indirizzo, const std::string& url,
                                  std::uint64_t id, std::uint64_t link_auth) {
    // Id 7 and link_auth 9 end the link in "?id_friend=7&link_Auth=9". For analizza_link to accept
    // it, `url` must equal the configured path.
    return indirizzo + url + "?id_friend=" + std::to_string(id) +
           "&link_Auth=" + std::to_string(link_auth);
}

std::string Condividi::link_amico() const {
    return link_amico(LinkConfig::load().address, url, DatiOnline::id, DatiOnline::link_auth);
}

void Condividi::condividiTesto(const std::string& str, const std::string& str2) {
    ShareSheet* sheet = ShareSheet::current();
    if (!sheet || !sheet->supported()) return;
    const std::string testo = str + " " + str2;
    sheet->share(testo, testo);
}

void Condividi::shareSocial(std::int32_t i) {
    const std::string messaggio = LeggiTesti::leggiRiga(texts::sections::condividi, i);
    condividiTesto(messaggio, link_amico());
    // Reported whether or not a share sheet was there to take the text.
    if (auto* a = analitics_vivo())
        a->memorizzaEventoFinestra("share_social",
                                   Analitics::Parametri{{"shared", std::to_string(i)},
                                                        {"lingua", LeggiTesti::lingua_corrente()}});
}

}  // namespace pig::services
