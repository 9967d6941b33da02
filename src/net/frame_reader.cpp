/*
 * Collects socket bytes in one buffer and hands out whole frames as views into it. Callers feed,
 * then call next until it yields nothing. Taken frames only move pos_; a later feed drops their
 * bytes.
 */
#include "net/frame_reader.hpp"

namespace pig::net {

void FrameReader::feed(ByteView bytes) {
    if (pos_ > 0 && pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
        if (buf_.capacity() > 16 * 1024) Bytes().swap(buf_);  // after a big frame
    } else if (pos_ > 4096 && pos_ * 2 > buf_.size()) {
        // Waiting until over half is consumed keeps small frames from shifting the buffer each
        // time.
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
        pos_ = 0;
    }
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

std::optional<ByteView> FrameReader::next() {
    const std::size_t avail = buf_.size() - pos_;
    if (avail < 4) return std::nullopt;
    const auto len = get_le<std::uint32_t>(buf_.data() + pos_);
    if (len > kBlockLimit) throw Malformed{"frame length above the limit"};
    if (avail < 4 + std::size_t{len} + 1) return std::nullopt;
    const std::size_t start = pos_ + 4;
    if (buf_[start + len] != kEndMarker) throw Malformed{"missing end marker"};
    pos_ = start + len + 1;
    return ByteView(buf_.data() + start, len);
}

}  // namespace pig::net
