// Weighted random ordering of choices (which provider to try first, for instance). Nothing in the
// game uses it yet; the mediator always takes AdmobAds.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace pig::services {

template <class T>
struct PercentualeScelta {
    float perc = 0;
    float perc_min = 0;
    float perc_max = 0;
    T data;
    PercentualeScelta(float perc, T data) : perc(perc), data(std::move(data)) {}
};

template <class T>
class ScegliCasualmente {
  public:
    std::vector<PercentualeScelta<T>> scelte;

    ScegliCasualmente() : rand_(std::random_device{}()) {}
    explicit ScegliCasualmente(std::uint64_t seed) : rand_(seed) {}

    // Draws without replacement, each item with a chance proportional to its weight. Stops early
    // when a draw falls exactly on a slice boundary or nothing is left to weigh.
    std::vector<T> scegli() {
        std::vector<T> risultato;
        std::vector<PercentualeScelta<T>> copia = scelte;
        while (!copia.empty()) {
            float totale = 0;
            for (auto& s : copia) {
                s.perc_min = totale;
                s.perc_max = totale + s.perc;
                totale = s.perc_max;
            }
            // Uniform over [0, totale], both ends included.
            std::uniform_real_distribution<float> d(
                0.f, std::nextafter(totale, std::numeric_limits<float>::max()));
            const float r = d(rand_);
            auto it = copia.begin();
            for (; it != copia.end(); ++it)
                if (it->perc_min < r && r < it->perc_max) break;
            if (it == copia.end()) break;
            risultato.push_back(it->data);
            copia.erase(it);
        }
        return risultato;
    }

  private:
    std::mt19937_64 rand_;
};

}  // namespace pig::services
