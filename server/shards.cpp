#include "shards.hpp"

namespace pig::server {

thread_local int Shards::index_ = -1;
thread_local bool Shards::partial_ = false;

Shards::Shards(std::size_t count) {
    for (std::size_t i = 0; i < (count < 1 ? 1 : count); ++i) {
        locks_.push_back(std::make_unique<std::mutex>());
    }
}

int Shards::current() const {
    return index_ >= 0 && static_cast<std::size_t>(index_) < locks_.size() ? index_ : -1;
}

void Shards::enter(int index) {
    index_ = index;
}

void Shards::lock() {
    for (auto& l : locks_) l->lock();
}

void Shards::unlock() {
    for (auto it = locks_.rbegin(); it != locks_.rend(); ++it) (*it)->unlock();
}

void Shards::lock(const std::vector<int>& shards) {
    for (const int i : shards) locks_[static_cast<std::size_t>(i)]->lock();
    partial_ = true;
}

void Shards::unlock(const std::vector<int>& shards) {
    partial_ = false;
    for (auto it = shards.rbegin(); it != shards.rend(); ++it) {
        locks_[static_cast<std::size_t>(*it)]->unlock();
    }
}

}  // namespace pig::server
