// Where the user-name binders read the player's user name (`nome_utente` of the identity store).
// The identity store lives above this library and installs its reader here; until it does the
// name reads as empty.
#pragma once

#include <functional>
#include <string>

namespace pig::texts {

class UserNameSource {
  public:
    using Reader = std::function<std::string()>;
    static void install(Reader reader) { reader_() = std::move(reader); }
    static std::string read() { return reader_() ? reader_()() : std::string(); }
    static void reset() { reader_() = {}; }

  private:
    static Reader& reader_() {
        static Reader r;
        return r;
    }
};

}  // namespace pig::texts
