// A class-wide event: subscribing and unsubscribing replace the handler list as a whole, and a
// raise works on the list as it was when the raise began, so handlers may (un)subscribe freely
// from inside a raise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pig::engine {

template <class... Args>
class Event {
  public:
    using Handler = std::function<void(Args...)>;
    using Token = std::uint64_t;

    Token subscribe(Handler h) {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<List>(*list_);
        const Token t = ++last_token_;
        next->emplace_back(t, std::move(h));
        list_ = std::move(next);
        return t;
    }

    void unsubscribe(Token t) {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<List>();
        for (const auto& e : *list_)
            if (e.first != t) next->push_back(e);
        list_ = std::move(next);
    }

    void clear() {
        std::lock_guard lock(mutex_);
        list_ = std::make_shared<List>();
    }

    std::size_t size() const { return snapshot()->size(); }

    void raise(Args... args) const {
        const auto list = snapshot();
        for (const auto& e : *list) e.second(args...);
    }

  private:
    using List = std::vector<std::pair<Token, Handler>>;

    std::shared_ptr<const List> snapshot() const {
        std::lock_guard lock(mutex_);
        return list_;
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const List> list_ = std::make_shared<List>();
    Token last_token_ = 0;
};

}  // namespace pig::engine
