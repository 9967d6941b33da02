// Texts on the wire are UTF-16 little-endian code units without a byte-order mark or terminator.
// Inside the program texts are UTF-8 std::string. Conversion goes through ICU.
#pragma once

#include <string>
#include <string_view>

#include "net/bytes.hpp"

namespace GestioneServer::TCPBinario {

class ConvertitoreStringa {
  public:
    // UTF-8 text to UTF-16LE bytes; an invalid UTF-8 sequence becomes U+FFFD.
    static pig::net::Bytes FromString(std::string_view str);
    // UTF-16LE bytes to UTF-8 text. Surrogate pairs give their code point; an unpaired surrogate,
    // and a lone last byte of an odd length, give U+FFFD. Never throws on content.
    static std::string ToString(pig::net::ByteView bytes);
};

}  // namespace GestioneServer::TCPBinario

namespace pig::net {
using GestioneServer::TCPBinario::ConvertitoreStringa;
}
