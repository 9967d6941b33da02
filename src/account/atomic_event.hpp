// A class-wide event whose handler list is replaced as a whole: subscribing and unsubscribing
// build a new list and install it with a compare-and-swap, repeated until no other thread got
// in between, so they are safe from any thread. A raise calls the list as it was when the raise
// began, in subscription order, so a handler may (un)subscribe from inside a raise. The list
// starts with one do-nothing handler, so a raise never finds it empty.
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
    AtomicEvent(const AtomicEvent&) = delete;
    AtomicEvent& operator=(const AtomicEvent&) = delete;

    Token subscribe(Handler h) {
        const Token t = ++last_token_;
        replace([&](List& l) { l.emplace_back(t, h); });
        return t;
    }

    // An unknown token changes nothing.
    void unsubscribe(Token t) {
        replace([&](List& l) { std::erase_if(l, [t](const Entry& e) { return e.first == t; }); });
    }

    void raise(Args... args) const {
        const std::shared_ptr<const List> list = list_.load();
        for (const auto& e : *list) e.second(args...);
    }

    // Handlers in the list, the do-nothing one included.
    std::size_t size() const { return list_.load()->size(); }

    // Back to the one do-nothing handler (tests, a new run).
    void reset() { list_.store(initial()); }

  private:
    using Entry = std::pair<Token, Handler>;
    using List = std::vector<Entry>;

    static std::shared_ptr<const List> initial() {
        return std::make_shared<const List>(List{Entry{0, [](Args...) {}}});
    }

    template <class Change>
    void replace(Change change) {
        std::shared_ptr<const List> seen = list_.load();
        for (;;) {
            auto next = std::make_shared<List>(*seen);
            change(*next);
            std::shared_ptr<const List> fresh = std::move(next);
            if (list_.compare_exchange_weak(seen, fresh)) return;
        }
    }

    std::atomic<std::shared_ptr<const List>> list_;
    std::atomic<Token> last_token_{0};
};

}  // namespace pig::account
