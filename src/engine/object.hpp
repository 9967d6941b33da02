// Weak handles: an object registers itself in a slot table on construction; a handle keeps the
// slot index and its generation, so it reads empty once the object is gone, and never reaches a
// destroyed object. Main thread only.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

namespace pig::engine {

struct ObjectId {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;  // 0 never names a live object
    bool operator==(const ObjectId&) const = default;
};

class Object;

namespace detail {
struct ObjectSlot {
    Object* object = nullptr;
    std::uint32_t generation = 1;  // never 0, so an empty id matches no slot
};
// Every handle dereference reads this table, every frame: it is a plain global (constant
// initialised, so no guard on each read) and the lookup is inline.
struct ObjectTable {
    std::vector<ObjectSlot> slots;  // slot 0 is never used
    std::vector<std::uint32_t> free;
    std::size_t live = 0;
};
constinit inline ObjectTable object_table;
}  // namespace detail

class Object {
  public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ObjectId id() const { return id_; }

    // The live object registered under `id`, or null.
    static Object* lookup(ObjectId id) {
        const auto& slots = detail::object_table.slots;
        if (id.index >= slots.size()) return nullptr;
        const detail::ObjectSlot& s = slots[id.index];
        return s.generation == id.generation ? s.object : nullptr;
    }
    // How many objects are alive (tests use it to check nothing leaks).
    static std::size_t live_count() { return detail::object_table.live; }

  protected:
    Object();
    virtual ~Object();

  private:
    ObjectId id_;
};

// Non-owning reference that reads empty after its target is destroyed.
template <class T>
class Handle {
  public:
    Handle() = default;
    Handle(T* target) : id_(target ? target->id() : ObjectId{}) {}  // NOLINT: implicit by design
    Handle(T& target) : id_(target.id()) {}                         // NOLINT

    template <class U>
    requires std::is_convertible_v<U*, T*> Handle(const Handle<U>& other)
        : Handle(other.get()) {}  // NOLINT

    T* get() const { return static_cast<T*>(Object::lookup(id_)); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Handle& o) const { return id_ == o.id_; }
    ObjectId id() const { return id_; }
    void reset() { id_ = {}; }

  private:
    ObjectId id_;
};

}  // namespace pig::engine
