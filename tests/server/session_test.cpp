#include "server/session.hpp"

#include <gtest/gtest.h>

#include "server/frame_reader.hpp"

namespace pig::server {
namespace {

TEST(Sequencing, ClientMessagesMustComeInOrderAndEveryFifthIsAcknowledged) {
    Sequencing s;
    std::vector<std::uint32_t> acks;
    EXPECT_TRUE(s.accept(0, acks));
    EXPECT_EQ(acks, std::vector<std::uint32_t>{0});
    acks.clear();
    EXPECT_FALSE(s.accept(2, acks)) << "a gap is dropped";
    EXPECT_FALSE(s.accept(0, acks)) << "a duplicate is dropped";
    for (std::uint32_t n = 1; n <= 10; ++n) EXPECT_TRUE(s.accept(n, acks));
    EXPECT_EQ(acks, (std::vector<std::uint32_t>{5, 10}));
    EXPECT_EQ(s.next_in(), 11u);
}

TEST(Sequencing, WrapAcknowledgesTheMaximumTwiceAndGoesOnAtOne) {
    Sequencing s;
    std::vector<std::uint32_t> acks;
    // Walk the counter to the top (the numbering type is the connection layer's).
    for (std::uint32_t n = 0; n < TieniConnessione::NumeroMessaggio::kMax; ++n) {
        ASSERT_TRUE(s.accept(n, acks));
    }
    acks.clear();
    EXPECT_TRUE(s.accept(1'000'000, acks));
    EXPECT_EQ(acks, (std::vector<std::uint32_t>{1'000'000, 1'000'000}));
    EXPECT_TRUE(s.accept(1, acks));
}

TEST(Sequencing, OutgoingMessagesAreNumberedAndKeptUntilAcknowledged) {
    Sequencing s;
    for (int i = 0; i < 7; ++i) {
        const auto frame = s.number(msg::connected_count(i));
        // The frame is whole: length, payload (kind 0, number), end marker.
        ASSERT_GE(frame.size(), 10u);
        EXPECT_EQ(frame[4], 0);
        EXPECT_EQ(net::get_le<std::uint32_t>(frame.data() + 5), static_cast<std::uint32_t>(i));
        EXPECT_EQ(frame.back(), net::kEndMarker);
    }
    EXPECT_EQ(s.resend_list().size(), 7u);
    s.acknowledged(42);
    EXPECT_EQ(s.resend_list().size(), 7u) << "an unknown number changes nothing";
    s.acknowledged(5);
    ASSERT_EQ(s.resend_list().size(), 1u);
    EXPECT_EQ(s.resend_list()[0].number, 6u);
    s.acknowledged(5);
    EXPECT_EQ(s.resend_list().size(), 1u);
}

TEST(FrameReader, SameFramesWhateverTheChunkSize) {
    net::Bytes stream;
    std::vector<net::Bytes> payloads = {
        {1}, {}, {0, 7, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0}, net::Bytes(3000, 0xAB), {5}};
    for (const auto& p : payloads) {
        const auto f = net::encode_frame(net::Frame(p));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    for (std::size_t chunk : {std::size_t{1}, std::size_t{10}, std::size_t{4096}, stream.size()}) {
        FrameReader r;
        std::vector<net::Bytes> got;
        for (std::size_t i = 0; i < stream.size(); i += chunk) {
            r.feed(net::ByteView(stream).subspan(i, std::min(chunk, stream.size() - i)));
            while (auto p = r.next()) got.emplace_back(p->begin(), p->end());
        }
        EXPECT_EQ(got, payloads) << "chunk " << chunk;
        EXPECT_EQ(r.pending(), 0u);
    }
}

TEST(FrameReader, LimitsAndMarkersAreChecked) {
    struct Case {
        const char* label;
        net::Bytes bytes;
        bool malformed;
        std::size_t frames;
    };
    net::Bytes at_limit = {0x00, 0x09, 0x3D, 0x00};  // 4,000,000
    net::Bytes over = {0x01, 0x09, 0x3D, 0x00};      // 4,000,001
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
        try {
            while (r.next()) ++frames;
        } catch (const FrameReader::Malformed&) {
            malformed = true;
        }
        EXPECT_EQ(malformed, c.malformed) << c.label;
        EXPECT_EQ(frames, c.frames) << c.label;
    }
    FrameReader r;
    net::Bytes big(4'000'000, 0x11);
    r.feed(net::encode_frame(net::Frame(big)));
    const auto p = r.next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size(), 4'000'000u);
}

}  // namespace
}  // namespace pig::server
