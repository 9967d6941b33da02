/*
 * Builds scene objects in one pattern: create a child or root, give it a rectangle, then attach
 * behaviours. A behaviour that works on another one gets a pointer or handle to it, so the label,
 * audio source or action list is added first. Texts and captions are passed on as a section and
 * line.
 */
#include "app/kit.hpp"

#include "app/comportamenti.hpp"
#include "app/servizi.hpp"
#include "engine/audio.hpp"
#include "texts/binders.hpp"
#include "texts/musica_casuale.hpp"
#include "texts/principale.hpp"

namespace pig::app::kit {

using engine::GameObject;
using engine::RectTransform;

RectTransform top_left(float x, float y, float width, float height) {
    RectTransform r;
    r.anchor_min = {0, 1};
    r.anchor_max = {0, 1};
    r.pivot = {0, 1};
    // Anchored y grows upward, so the distance down is negated: y = 40 puts the top edge 40 below
    // the parent's top.
    r.anchored_position = {x, -y};
    r.size_delta = {width, height};
    return r;
}

RectTransform stretched() {
    RectTransform r;
    r.anchor_min = {0, 0};
    r.anchor_max = {1, 1};
    // With the anchors at opposite corners this is added to the parent's size, so zero matches it
    // exactly.
    r.size_delta = {0, 0};
    return r;
}

VariabiliGlobali& global_state(engine::Engine& e) {
    GameObject& o = e.create_object("VariabiliGlobali");
    o.rect() = stretched();
    auto& lista = o.add<ElencoAnimazioni>();
    auto& globali = o.add<VariabiliGlobali>();
    globali.elencoGlobale = &lista;
    o.add<Principale>();
    servizi(e);
    return globali;
}

engine::Label& text(GameObject& parent, std::string name, const RectTransform& rect,
                    texts::TextLine line, engine::Color color) {
    GameObject& o = parent.add_child(std::move(name));
    o.rect() = rect;
    auto& label = o.add<engine::Label>();
    label.color = color;
    // The label gets no text here; the binder beside it is told which line to read.
    o.add<LeggiTestiGenerici>(std::string(line.section), line.line);
    return label;
}

engine::Button& button(GameObject& parent, std::string name, const RectTransform& rect,
                       texts::TextLine caption, std::function<void()> on_click) {
    GameObject& o = parent.add_child(std::move(name));
    o.rect() = rect;
    o.add<engine::Label>();
    o.add<LeggiTestiGenerici>(std::string(caption.section), caption.line);
    auto& b = o.add<engine::Button>();
    b.on_click.subscribe(std::move(on_click));
    return b;
}

void avviso_risorse(GameObject& parent, float y) {
    GameObject& o = parent.add_child("AvvisoRisorse");
    // From x = 40, a width of 720 ends at 760, leaving equal margins on the 800-wide canvas.
    o.rect() = top_left(40, y, 720, 40);
    auto& label = o.add<engine::Label>();
    label.color = engine::Color::yellow();
    o.add<AvvisoRisorse>(engine::Handle<engine::Label>(label));
}

void musica(engine::Engine& e) {
    engine::GameObject& o = e.create_object("Sottofondo");
    auto& sorgente = o.add<engine::AudioSource>();
    // With looping on, the track starts over at its end instead of falling silent.
    sorgente.loop = true;
    o.add<MusicaCasuale>(engine::Handle<engine::AudioSource>(sorgente),
                         engine::Handle<engine::Image>(), "", "");
}

}  // namespace pig::app::kit
