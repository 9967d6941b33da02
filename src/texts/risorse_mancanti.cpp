/*
 * Looks up resource paths with the engine and collects the ones not found in a class-wide list
 * without duplicates. controlla() builds the paths and passes them to cerca(), which hands a
 * missing one to segnala(); avviso() turns the list into one line of text. The list is kept
 * between calls until reset(), so an entry stays even if its resource turns up later.
 */
#include "texts/risorse_mancanti.hpp"

#include <algorithm>
#include <exception>

#include "engine/resources.hpp"
#include "log/log.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/lingue.hpp"
#include "texts/righe.hpp"

namespace pig::texts {

namespace {

constexpr std::string_view kFallback = "ENGLISH";

void cerca(std::string_view path) {
    if (!pig::engine::Resources::exists(path)) RisorseMancanti::segnala(path);
}

}  // namespace

bool RisorseMancanti::segnala(std::string_view path) {
    if (std::find(elenco_.begin(), elenco_.end(), path) != elenco_.end()) return false;
    elenco_.emplace_back(path);
    pig::log::log_error("resource {} is missing", path);
    return true;
}

const std::vector<std::string>& RisorseMancanti::controlla() {
    std::string lingua(kFallback);
    try {
        lingua = LeggiTesti::lingua_corrente();
    } catch (const std::exception&) {
        // No options object yet: the fallback language is what the screens would read.
    }
    for (const auto section : sections::all) {
        cerca(LeggiTesti::percorso(section, kFallback));
        // An unknown language name never gets into a path. When lingua is the fallback itself the
        // same path is checked twice, and segnala() drops the repeat.
        if (is_language_name(lingua)) cerca(LeggiTesti::percorso(section, lingua));
    }
    cerca("Terminale/terminale");
    cerca("Terminale/immagini");
    for (const char* s : {"tiene", "lancia", "vince", "perde", "clackson", "din"})
        cerca(std::string("Suoni/") + s);
    // The backgrounds have no fixed file names to look for, so an empty listing is recorded under
    // the folder's own path.
    if (pig::engine::Resources::list("Sfondi").empty()) segnala("Sfondi/");
    for (int n = 4; n <= 7; ++n) cerca("Musica/" + std::to_string(n));
    return elenco_;
}

std::string RisorseMancanti::avviso() {
    if (elenco_.empty()) return {};
    std::string parole = "Missing resource:";
    try {
        parole = LeggiTesti::leggiRiga(lines::missing_resource);
    } catch (const std::exception&) {
        // The line itself is among the missing ones: English.
    }
    std::string testo = parole + " " + elenco_.front();
    // With three entries the first is named and the text ends in "(+2)".
    if (elenco_.size() > 1) testo += " (+" + std::to_string(elenco_.size() - 1) + ")";
    return testo;
}

}  // namespace pig::texts
