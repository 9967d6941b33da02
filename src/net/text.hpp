// Texts on the wire are UTF-16 little-endian code units without a byte-order mark or terminator.
// Inside the program texts are UTF-8 std::string. Runs of ASCII are widened and narrowed in bulk;
// everything else goes through ICU's code point macros, one pass, no intermediate UTF-16 string.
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

// Exact size in bytes of the UTF-16LE form of a UTF-8 text (each invalid sequence counts as the
// U+FFFD it becomes).
std::size_t utf16le_size(std::string_view utf8);
// Writes the UTF-16LE form of utf8 at out, which has room for utf16le_size(utf8) bytes; returns
// the end of what was written.
Byte* write_utf16le(std::string_view utf8, Byte* out);
// Appends the UTF-8 form of UTF-16LE bytes to out, with the replacements of ToString.
void append_utf8(std::string& out, ByteView utf16le);
}  // namespace pig::net
