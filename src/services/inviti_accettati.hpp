// Friends' invitations already accepted from a notification. The server also sends the same
// invitation as an in-app request, which then must not ask the player a second time (the
// session controller looks here before it opens its window). Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace pig::services {

class InvitiAccettati {
  public:
    static void segna(std::uint64_t id, const std::string& dato);
    static bool contiene(std::uint64_t id, const std::string& dato);
    static void reset();

  private:
    // The latest few are enough: an invitation's in-app copy arrives within moments.
    static constexpr std::size_t kMassimo = 32;
    static inline std::deque<std::pair<std::uint64_t, std::string>> accettati_;
};

}  // namespace pig::services
