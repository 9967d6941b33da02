// The single reader of the localised text resources, and its class-wide change-of-texts event.
//
// Use: LeggiTesti::leggiRiga("Fine_Partita", 4) (or leggiRiga(pig::texts::lines::...), see
// texts/righe.hpp) returns one line of a section in the current language, the language of the
// live options object (OpzioniBase, texts/opzioni.hpp). Each resource "Lingue/<section>_<LANGUAGE>"
// is read once per language and kept; the lookup takes the language at every call, so the first
// lookup after a change of language already answers in the new one, and a change of the
// resources' root (engine::Resources::set_root) drops what was kept.
//
// A section with no resource in the current language is read in English, and the missing
// resource is reported (texts/risorse_mancanti.hpp).
//
// Failures throw and are not caught here: no live options object, an unknown language or
// section name, or a resource missing in English too -> pig::texts::MissingObjectError; a line
// below 0 or past the last -> std::out_of_range. The asking operation is abandoned and its caller
// logs it.
//
// cambia_testi: screens subscribe a handler while they live (the binders of texts/binders.hpp
// do) and cambia_lingua() raises it after the language or the user name changed. From the first
// use on it holds the no-op cambia_void, so it is never empty.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/event.hpp"
#include "texts/lingue.hpp"
#include "texts/righe.hpp"

namespace pig::texts {

// What an operation needs is not there: no live options object, no resource for the section in
// the current language.
class MissingObjectError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A table was asked for a key it does not hold (a language display name not in the table).
class MissingKeyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace pig::texts

class LeggiTesti {
  public:
    using cambiaTesti = std::function<void()>;
    using Subscription = pig::engine::Event<>::Token;

    // Line `linea` of section `nomeFile` in the current language.
    static std::string leggiRiga(std::string_view nomeFile, std::int32_t linea);
    static std::string leggiRiga(pig::texts::TextLine riga) {
        return leggiRiga(riga.section, riga.line);
    }
    // The whole resource of section `nomeFile` in the current language, unsplit.
    static std::string leggiTesto(std::string_view nomeFile);

    // The current language name: `lingua` of the live options object.
    static std::string lingua_corrente();
    // The resource path of a section in a language ("Lingue/Menu_ENGLISH"); fails with
    // MissingObjectError when either is not a known, plain name, so nothing read from the
    // settings store can point outside the text folder.
    static std::string percorso(std::string_view nomeFile, std::string_view lingua);

    // The event; from the first use on it holds the no-op cambia_void, so it is never empty.
    static pig::engine::Event<>& cambia_testi();
    static Subscription subscribe(cambiaTesti handler) {
        return cambia_testi().subscribe(std::move(handler));
    }
    static void unsubscribe(Subscription s) { cambia_testi().unsubscribe(s); }
    // Tells every binder to read its text again.
    static void cambia_lingua() { cambia_testi().raise(); }
    static void cambia_void() {}

    // Drops the texts kept so far: the next lookups read the resources again (after they were
    // changed on disk under the same root).
    static void forget_texts();
    // Back to the state of a fresh run (tests).
    static void reset();
};
