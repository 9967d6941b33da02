// A class-wide event whose handler list is replaced as a whole: subscribing and unsubscribing
// build a new list and install it with a compare-and-swap, repeated until no other thread got
// in between, so they are safe from any thread. A raise calls the list as it was when the raise
// began, in subscription order, so a handler may (un)subscribe from inside a raise. The list
// starts with one do-nothing handler, so a raise never finds it empty.
//
// Ownership: the event owns every list it ever installed, chained newest first, and frees them
// when it goes (or on reset). A list is never freed while the event lives, so a raise on another
// thread can go on reading the list it took without any lock. Subscriptions are few (a handful
// a scene), so the chain stays small. (std::atomic<std::shared_ptr> would free old lists, but
// libstdc++ 12 releases its internal lock after a load with relaxed order: a data race.)
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace pig::account {

template <class... Args>
class AtomicEvent {
  public:
    using Handler = std::function<void(Args...)>;
    using Token = std::uint64_t;

    AtomicEvent() : list_(initial()) {}
    ~AtomicEvent() { free_chain(list_.load()); }
    AtomicEvent(const AtomicEvent&) = delete;
    AtomicEvent& operator=(const AtomicEvent&) = delete;

    Token subscribe(Handler h) {
        const Token t = ++last_token_;
        replace([&](Entries& l) { l.emplace_back(t, h); });
        return t;
    }

    // An unknown token changes nothing.
    void unsubscribe(Token t) {
        replace(
            [&](Entries& l) { std::erase_if(l, [t](const Entry& e) { return e.first == t; }); });
    }

    void raise(Args... args) const {
        const List* list = list_.load(std::memory_order_acquire);
        for (const auto& e : list->entries) e.second(args...);
    }

    // Handlers in the list, the do-nothing one included.
    std::size_t size() const { return list_.load(std::memory_order_acquire)->entries.size(); }

    // Back to the one do-nothing handler, freeing the old lists (tests, a new run): only while no
    // other thread uses the event.
    void reset() { free_chain(list_.exchange(initial())); }

  private:
    using Entry = std::pair<Token, Handler>;
    using Entries = std::vector<Entry>;
    struct List {
        Entries entries;
        const List* previous = nullptr;  // owned by the event, see the top of the file
    };

    static const List* initial() {
        auto l = std::make_unique<List>();
        l->entries.emplace_back(0, [](Args...) {});
        return l.release();
    }

    static void free_chain(const List* l) {
        while (l) {
            std::unique_ptr<const List> owned(l);
            l = l->previous;
        }
    }

    template <class Change>
    void replace(Change change) {
        const List* seen = list_.load(std::memory_order_acquire);
        auto next = std::make_unique<List>();
        for (;;) {
            next->entries = seen->entries;
            change(next->entries);
            next->previous = seen;
            if (list_.compare_exchange_weak(seen, next.get(), std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
                next.release();  // now the head of the chain the event owns
                return;
            }
        }
    }

    std::atomic<const List*> list_;
    std::atomic<Token> last_token_{0};
};

}  // namespace pig::account
