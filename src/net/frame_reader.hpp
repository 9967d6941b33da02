// Splits the bytes of a non-blocking socket into frames as they arrive (the server reads its
// connections this way), with the block rules: length at most the limit, end marker 0xFF. Holds
// only what is not yet a whole frame; memory grows with bytes received, never with a length
// merely announced.
#pragma once

#include <cstddef>
#include <optional>

#include "net/bytes.hpp"

namespace pig::net {

class FrameReader {
  public:
    // Raised for a length above the limit or a missing end marker: the stream has lost its
    // framing and the connection must end.
    struct Malformed {
        const char* why;
    };

    void feed(ByteView bytes);
    // The next whole payload, valid until the next feed or next call; none when incomplete.
    std::optional<ByteView> next();
    // Bytes of a frame that has begun and not ended.
    std::size_t pending() const { return buf_.size() - pos_; }

  private:
    Bytes buf_;
    std::size_t pos_ = 0;
};

}  // namespace pig::net
