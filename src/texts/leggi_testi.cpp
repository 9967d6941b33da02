#include "texts/leggi_testi.hpp"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/resources.hpp"
#include "texts/opzioni.hpp"
#include "texts/risorse_mancanti.hpp"
#include "texts/text_utils.hpp"

namespace {
pig::engine::Event<>& make_event() {
    static pig::engine::Event<> event;
    return event;
}

// One section's text as read, with where each of its lines starts and ends.
struct Section {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> lines;

    explicit Section(std::string t) : text(std::move(t)) {
        std::size_t start = 0;
        for (;;) {
            const auto lf = text.find('\n', start);
            if (lf == std::string::npos) break;
            lines.emplace_back(start, lf);
            start = lf + 1;
        }
        lines.emplace_back(start, text.size());
    }
};

// Each section is read once per language and kept: screens ask for many lines of the same few
// sections. Keyed by the language as the options hold it and the section, so a change of
// language reads the other resource; everything is dropped when the resources' root changes.
struct SectionCache {
    std::mutex lock;  // a lookup off the main thread must not see a half-filled cache
    std::string root;
    std::unordered_map<std::string, Section> sections;
};

SectionCache& section_cache() {
    static SectionCache cache;
    return cache;
}

// A section missing in the player's language is read in English (reported once), so that a
// partial translation never leaves buttons blank.
std::string load_section(const std::string& path, std::string_view nomeFile) {
    if (auto text = pig::engine::Resources::load_text(path)) return std::move(*text);
    pig::texts::RisorseMancanti::segnala(path);
    const std::string fallback = LeggiTesti::percorso(nomeFile, "ENGLISH");
    if (fallback != path)
        if (auto text = pig::engine::Resources::load_text(fallback)) return std::move(*text);
    throw pig::texts::MissingObjectError("no text resource " + path);
}

// The caller holds the cache's lock while it uses the section.
const Section& section(std::string_view nomeFile) {
    const std::string lingua = LeggiTesti::lingua_corrente();
    SectionCache& cache = section_cache();
    const std::string& root = pig::engine::Resources::root().native();
    if (cache.root != root) {
        cache.sections.clear();
        cache.root = root;
    }
    std::string key = lingua;
    key += '/';
    key += nomeFile;
    if (auto it = cache.sections.find(key); it != cache.sections.end()) return it->second;
    // Only names that passed the checks of percorso ever become keys.
    const std::string path = LeggiTesti::percorso(nomeFile, lingua);
    return cache.sections.emplace(std::move(key), Section(load_section(path, nomeFile)))
        .first->second;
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
    std::lock_guard hold(section_cache().lock);
    const Section& s = section(nomeFile);
    if (linea < 0 || static_cast<std::size_t>(linea) >= s.lines.size())
        throw std::out_of_range("line " + std::to_string(linea) + " of " + std::string(nomeFile) +
                                " (it has " + std::to_string(s.lines.size()) + ")");
    const auto [begin, end] = s.lines[static_cast<std::size_t>(linea)];
    return s.text.substr(begin, end - begin);
}

std::string LeggiTesti::leggiTesto(std::string_view nomeFile) {
    std::lock_guard hold(section_cache().lock);
    return section(nomeFile).text;
}

pig::engine::Event<>& LeggiTesti::cambia_testi() {
    static const bool seeded = [] {
        make_event().subscribe(&LeggiTesti::cambia_void);
        return true;
    }();
    (void)seeded;
    return make_event();
}

void LeggiTesti::forget_texts() {
    std::lock_guard hold(section_cache().lock);
    section_cache().sections.clear();
    section_cache().root.clear();
}

void LeggiTesti::reset() {
    forget_texts();
    cambia_testi().clear();
    cambia_testi().subscribe(&LeggiTesti::cambia_void);
}
