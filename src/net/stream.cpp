/*
 * Serves reads by copying from a byte view and advancing a position; writes are refused.
 */
#include "net/stream.hpp"

#include <algorithm>
#include <stdexcept>

namespace pig::net {

std::size_t MemoryReader::read_some(std::span<Byte> out) {
    std::size_t n = std::min(out.size(), data_.size() - pos_);
    // memcpy must not get a null pointer, which an empty view can hold.
    if (n) std::memcpy(out.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
}

void MemoryReader::write(std::span<const ByteView>) {
    throw std::logic_error("MemoryReader is read-only");
}

}  // namespace pig::net
