// CodaSincronizzata: a first-in first-out queue whose every operation is one critical section
// on the queue's own re-entrant lock, so the connect thread and the main thread can share it.
// SettaSincronizzata: the same for a single value. No operation calls out while locked.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace TieniConnessione {

template <class T>
class CodaSincronizzata {
  public:
    CodaSincronizzata() = default;
    explicit CodaSincronizzata(const CodaSincronizzata& listaMessaggi) {
        auto copy = listaMessaggi.ToList();
        messaggi.assign(copy.begin(), copy.end());
    }
    CodaSincronizzata& operator=(const CodaSincronizzata&) = delete;

    void accoda(T dato) {
        std::lock_guard lock(mutex_);
        messaggi.push_back(std::move(dato));
    }
    void accodaLista(const std::vector<T>& dato) {
        std::lock_guard lock(mutex_);
        messaggi.insert(messaggi.end(), dato.begin(), dato.end());
    }
    // Takes the first element; on an empty queue `dato` becomes the empty value.
    bool leggi(T& dato) {
        std::lock_guard lock(mutex_);
        if (messaggi.empty()) {
            dato = T{};
            return false;
        }
        dato = std::move(messaggi.front());
        messaggi.pop_front();
        return true;
    }
    std::optional<T> GetPrimoElemento() const {
        std::lock_guard lock(mutex_);
        if (messaggi.empty()) return std::nullopt;
        return messaggi.front();
    }
    bool EliminaPrimoElemento() {
        std::lock_guard lock(mutex_);
        if (messaggi.empty()) return false;
        messaggi.pop_front();
        return true;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        messaggi.clear();
    }
    std::vector<T> ToList() const {
        std::lock_guard lock(mutex_);
        return std::vector<T>(messaggi.begin(), messaggi.end());
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return messaggi.size();
    }

  private:
    mutable std::recursive_mutex mutex_;
    std::deque<T> messaggi;
};

template <class T>
class SettaSincronizzata {
  public:
    SettaSincronizzata() = default;
    explicit SettaSincronizzata(const SettaSincronizzata& listaMessaggi)
        : messaggio(listaMessaggi.Get()) {}
    SettaSincronizzata& operator=(const SettaSincronizzata&) = delete;

    void Set(T dato) {
        std::lock_guard lock(mutex_);
        messaggio = std::move(dato);
    }
    T Get() const {
        std::lock_guard lock(mutex_);
        return messaggio;
    }

  private:
    mutable std::recursive_mutex mutex_;
    T messaggio{};
};

}  // namespace TieniConnessione
