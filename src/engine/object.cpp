/*
 * Gives each new object a slot in the shared table and takes it back on destruction, changing the
 * slot's generation so that old ids stop matching.
 */
#include "engine/object.hpp"

namespace pig::engine {

Object::Object() {
    detail::ObjectTable& t = detail::object_table;
    if (t.slots.empty()) t.slots.emplace_back();  // slot 0 stays unused
    std::uint32_t index;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        index = static_cast<std::uint32_t>(t.slots.size());
        t.slots.emplace_back();
    }
    t.slots[index].object = this;
    id_ = ObjectId{index, t.slots[index].generation};
    ++t.live;
}

Object::~Object() {
    detail::ObjectTable& t = detail::object_table;
    detail::ObjectSlot& s = t.slots[id_.index];
    s.object = nullptr;
    // Slot 1 used first as {1, 1} is next handed out as {1, 2}; wrapping skips 0, which marks an
    // empty id.
    ++s.generation;
    if (s.generation == 0) s.generation = 1;
    t.free.push_back(id_.index);
    --t.live;
}

}  // namespace pig::engine
