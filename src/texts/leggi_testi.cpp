#include "texts/leggi_testi.hpp"

#include "engine/resources.hpp"
#include "texts/opzioni.hpp"
#include "texts/risorse_mancanti.hpp"
#include "texts/text_utils.hpp"

namespace {
pig::engine::Event<>& make_event() {
    static pig::engine::Event<> event;
    return event;
}

// A section missing in the player's language is read in English (reported once), so that a
// partial translation never leaves buttons blank.
std::string load_section(std::string_view nomeFile) {
    const std::string path = LeggiTesti::percorso(nomeFile, LeggiTesti::lingua_corrente());
    if (auto text = pig::engine::Resources::load_text(path)) return std::move(*text);
    pig::texts::RisorseMancanti::segnala(path);
    const std::string fallback = LeggiTesti::percorso(nomeFile, "ENGLISH");
    if (fallback != path)
        if (auto text = pig::engine::Resources::load_text(fallback)) return std::move(*text);
    throw pig::texts::MissingObjectError("no text resource " + path);
}
}  // namespace

std::string LeggiTesti::lingua_corrente() {
    auto lingua = OpzioniBase::lingua_attiva();
    if (!lingua) throw pig::texts::MissingObjectError("no options object: no current language");
    return std::move(*lingua);
}

std::string LeggiTesti::percorso(std::string_view nomeFile, std::string_view lingua) {
    if (!pig::texts::is_plain_name(nomeFile))
        throw pig::texts::MissingObjectError("no text section named '" + std::string(nomeFile) +
                                             "'");
    if (!pig::texts::is_language_name(lingua))
        throw pig::texts::MissingObjectError("no texts in the language '" + std::string(lingua) +
                                             "'");
    return "Lingue/" + std::string(nomeFile) + "_" + pig::texts::to_upper(lingua);
}

std::string LeggiTesti::leggiRiga(std::string_view nomeFile, std::int32_t linea) {
    const auto lines = pig::texts::split_lines(load_section(nomeFile));
    if (linea < 0 || static_cast<std::size_t>(linea) >= lines.size())
        throw std::out_of_range("line " + std::to_string(linea) + " of " + std::string(nomeFile) +
                                " (it has " + std::to_string(lines.size()) + ")");
    return lines[static_cast<std::size_t>(linea)];
}

std::string LeggiTesti::leggiTesto(std::string_view nomeFile) {
    return load_section(nomeFile);
}

pig::engine::Event<>& LeggiTesti::cambia_testi() {
    static const bool seeded = [] {
        make_event().subscribe(&LeggiTesti::cambia_void);
        return true;
    }();
    (void)seeded;
    return make_event();
}

void LeggiTesti::reset() {
    cambia_testi().clear();
    cambia_testi().subscribe(&LeggiTesti::cambia_void);
}
