// The server's way of reading frames: bytes in any chunks, whole payloads out.
#include "net/frame_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "net/frame.hpp"

namespace pig::net {
namespace {

// The payloads include an empty one, one full of zero bytes and one of 3000 bytes, so lengths and
// end markers have to be told apart from content by position alone.
TEST(FrameReader, SameFramesWhateverTheChunkSize) {
    Bytes stream;
    std::vector<Bytes> payloads = {
        {1}, {}, {0, 7, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0}, Bytes(3000, 0xAB), {5}};
    for (const auto& p : payloads) {
        const auto f = encode_frame(Frame(p));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Chunks of 1 byte split every length prefix, while 4096 exceeds the 3039-byte stream and
    // delivers all five frames in one feed.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{10}, std::size_t{4096}, stream.size()}) {
        FrameReader r;
        std::vector<Bytes> got;
        for (std::size_t i = 0; i < stream.size(); i += chunk) {
            // The min shortens the last chunk: with chunk 10 the final feed starts at 3030 and
            // takes 9 bytes, since subspan must not run past the end.
            r.feed(ByteView(stream).subspan(i, std::min(chunk, stream.size() - i)));
            while (auto p = r.next()) got.emplace_back(p->begin(), p->end());
        }
        EXPECT_EQ(got, payloads) << "chunk " << chunk;
        EXPECT_EQ(r.pending(), 0u);
    }
}

TEST(FrameReader, LimitsAndMarkersAreChecked) {
    struct Case {
        const char* label;
        Bytes bytes;
        bool malformed;
        std::size_t frames;
    };
    // Little-endian length prefix: 0x003D0900 is 4,000,000.
    Bytes at_limit = {0x00, 0x09, 0x3D, 0x00};  // 4,000,000
    Bytes over = {0x01, 0x09, 0x3D, 0x00};      // 4,000,001
    const Case cases[] = {
        {"over the limit is refused before any content", over, true, 0},
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF}, true, 0},
        {"at the limit waits for the content", at_limit, false, 0},
        {"bad end marker", {1, 0, 0, 0, 5, 0x00}, true, 0},
        {"half a frame", {3, 0, 0, 0, 1, 2}, false, 0},
    };
    for (const auto& c : cases) {
        FrameReader r;
        r.feed(c.bytes);
        bool malformed = false;
        std::size_t frames = 0;
        // Frames returned before a throw still count, so each case pins both outcomes.
        try {
            while (r.next()) ++frames;
        } catch (const FrameReader::Malformed&) {
            malformed = true;
        }
        EXPECT_EQ(malformed, c.malformed) << c.label;
        EXPECT_EQ(frames, c.frames) << c.label;
    }
    FrameReader r;
    // The limit applies to the payload, not to the longer frame around it.
    Bytes big(4'000'000, 0x11);
    r.feed(encode_frame(Frame(big)));
    const auto p = r.next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size(), 4'000'000u);
}

}  // namespace
}  // namespace pig::net
