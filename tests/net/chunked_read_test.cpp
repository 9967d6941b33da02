// One stream of several frames, delivered in chunks of 1, 2, 5 bytes and all at once: every
// chunking gives the same frames, and a cut in the middle fails the same way.
#include <gtest/gtest.h>

#include "net/block.hpp"
#include "net/frame.hpp"
#include "net/message.hpp"
#include "net/params.hpp"

namespace pig::net {
namespace {

// Delivers its bytes at most `chunk` at a time (0: everything in one read).
class ChunkedStream : public Stream {
  public:
    ChunkedStream(Bytes data, std::size_t chunk) : data_(std::move(data)), chunk_(chunk) {}
    std::size_t read_some(std::span<Byte> out) override {
        std::size_t n = std::min(out.size(), data_.size() - pos_);
        if (chunk_) n = std::min(n, chunk_);
        std::memcpy(out.data(), data_.data() + pos_, n);
        pos_ += n;
        ++reads_;
        return n;
    }
    void write(std::span<const ByteView>) override {}
    using Stream::write;
    std::size_t reads() const { return reads_; }

  private:
    Bytes data_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
    std::size_t reads_ = 0;
};

std::vector<Frame> sample_frames() {
    const Byte c1[] = {2, 6};
    const Byte c2[] = {1, 47};
    std::vector<Bytes> p1 = {Bytes{4, 1}};
    std::vector<Bytes> p2 = {param_text("messaggio lungo con àccenti e 😀")};
    return {frame_session_granted("17"), Frame(encode_data_message(0, c1, p1)), frame_server_ack(3),
            Frame(encode_data_message(1, c2, p2)), frame_session_reset()};
}

Bytes concatenated(const std::vector<Frame>& frames) {
    Bytes all;
    for (const auto& f : frames) {
        auto b = encode_frame(f);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

class ChunkedRead : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ChunkedRead, SameFramesWhateverTheChunking) {
    auto frames = sample_frames();
    Bytes all = concatenated(frames);
    ChunkedStream s(all, GetParam());
    for (const auto& expected : frames) {
        Frame got(read_block(s));
        EXPECT_EQ(got, expected);
    }
    Byte extra = 0;
    EXPECT_EQ(s.read_some(std::span<Byte>(&extra, 1)), 0u);
    if (GetParam() == 1) {
        EXPECT_GE(s.reads(), all.size());
    }
}

TEST_P(ChunkedRead, StreamCutInsideTheLastFrameRaises) {
    auto frames = sample_frames();
    Bytes all = concatenated(frames);
    all.resize(all.size() - 1);  // the last end marker is missing
    ChunkedStream s(all, GetParam());
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_EQ(Frame(read_block(s)), frames[i]);
    EXPECT_THROW(read_block(s), ConnessioneFallitaEccezzione);
}

INSTANTIATE_TEST_SUITE_P(Chunks, ChunkedRead, ::testing::Values(1, 2, 5, 0), [](const auto& info) {
    return info.param ? "by" + std::to_string(info.param) : std::string("all");
});

}  // namespace
}  // namespace pig::net
