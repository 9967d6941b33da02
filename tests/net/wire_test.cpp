// The wire format byte for byte: blocks, frames of both directions, data messages, parameter
// encodings, the parsing of payloads, and the limits and malformed inputs.
#include <gtest/gtest.h>

#include "log/log.hpp"
#include "net/block.hpp"
#include "net/frame.hpp"
#include "net/message.hpp"
#include "net/params.hpp"
#include "net/tcp_handler.hpp"
#include "net/text.hpp"

namespace pig::net {
namespace {

Bytes H(std::string_view hex) {
    return from_hex(hex);
}

// The wire field holds the whole encoded frame, length and end marker included, in the form to_hex
// prints.
struct FrameCase {
    const char* name;
    Frame frame;
    const char* wire;
};

// A frame is a little-endian length, the payload and FF; the length counts the payload alone. The
// client ack nests its number as a block of its own, 1 kind byte plus 4 + 4 + 1, so its length is
// 0A. The server ack puts the four number bytes straight after the kind, so its length is 5.
TEST(WireFormat, FramesOfBothDirectionsAreExact) {
    const FrameCase cases[] = {
        {"session request", frame_session_request(), "01 00 00 00 01 FF"},
        {"closing", frame_closing(), "01 00 00 00 05 FF"},
        {"client ack 5", frame_client_ack(5), "0A 00 00 00 04 04 00 00 00 05 00 00 00 FF FF"},
        {"server ack 5", frame_server_ack(5), "05 00 00 00 04 05 00 00 00 FF"},
        {"session reset", frame_session_reset(), "01 00 00 00 03 FF"},
        {"session resume ab", frame_session_resume("ab"),
         "0A 00 00 00 02 04 00 00 00 61 00 62 00 FF FF"},
        {"session granted ab", frame_session_granted("ab"),
         "0A 00 00 00 01 04 00 00 00 61 00 62 00 FF FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_hex(encode_frame(c.frame)), c.wire) << c.name;
    }
}

// The length counts UTF-16 bytes, not characters: "ab" announces 4. An empty text still takes five
// bytes, a zero length and the marker.
TEST(WireFormat, TextParameterBlocks) {
    EXPECT_EQ(to_hex(encode_block(param_text("ab"))), "04 00 00 00 61 00 62 00 FF");
    EXPECT_EQ(to_hex(encode_block(param_text(""))), "00 00 00 00 FF");
}

// The payload is kind 00, number 07 00 00 00, command 02 01 with its 00 terminator, then a
// four-byte parameter count: 1 + 4 + 3 + 4 = 12, the 0C in the frame's length.
TEST(WireFormat, DataMessageNumberSevenCommandTwoOne) {
    const Byte cmd[] = {2, 1};
    Bytes payload = encode_data_message(7, cmd, {});
    EXPECT_EQ(to_hex(payload), "00 07 00 00 00 02 01 00 00 00 00 00");
    EXPECT_EQ(to_hex(encode_frame(Frame(payload))),
              "0C 00 00 00 00 07 00 00 00 02 01 00 00 00 00 00 FF");
}

TEST(WireFormat, DataMessageWithParametersRoundTrips) {
    const Byte cmd[] = {1, 37};
    std::vector<Bytes> params = {param_u64(42), param_i32(-123456), Bytes{}, param_text("Zoë")};
    Bytes payload = encode_data_message(999'999, cmd, params);
    Payload p = parse_server_payload(payload);
    ASSERT_EQ(p.kind, kind::data);
    EXPECT_EQ(p.message.number, 999'999u);
    EXPECT_EQ(p.message.command, (Bytes{1, 37}));
    // Four parameters went in and five entries come out, because the parser puts an empty entry at
    // index 0. The encoder's parameter i is therefore read at i + 1, and an empty parameter keeps
    // its place.
    ASSERT_EQ(p.message.params.size(), 5u);
    EXPECT_TRUE(p.message.params[0].empty());
    EXPECT_EQ(read_u64(p.message.params, 1), 42u);
    EXPECT_EQ(read_i32(p.message.params, 2), -123456);
    EXPECT_TRUE(p.message.params[3].empty());
    EXPECT_EQ(read_text(p.message.params, 4), "Zoë");
}

TEST(WireFormat, ParameterEncodings) {
    EXPECT_EQ(to_hex(param_u64(0x0102030405060708ull)), "08 07 06 05 04 03 02 01");
    EXPECT_EQ(to_hex(param_i32(-2)), "FE FF FF FF");
    EXPECT_EQ(to_hex(param_byte(200)), "C8");
    EXPECT_EQ(to_hex(param_bool(true)), "01");
    EXPECT_EQ(to_hex(param_bool(false)), "00");
}

TEST(WireFormat, ReceivedCountTwoGivesThreeEntriesFirstEmpty) {
    // number 3, command 1,10, two parameters: "" and a byte 9; trailing bytes are ignored.
    Bytes payload = H("00 03 00 00 00 01 0A 00 02 00 00 00 00 00 00 00 FF 01 00 00 00 09 FF 77 77");
    Payload p = parse_server_payload(payload);
    ASSERT_EQ(p.message.params.size(), 3u);
    // Entry 0 is the parser's own; entry 1 is the empty parameter, sent as a zero length and its
    // marker.
    EXPECT_TRUE(p.message.params[0].empty());
    EXPECT_TRUE(p.message.params[1].empty());
    EXPECT_EQ(p.message.params[2], Bytes{9});
}

TEST(WireFormat, CountZeroOrNegativeGivesOnlyTheEmptyEntry) {
    // The count is taken as signed: FF FF FF FF is -1 and 00 00 00 80 is the lowest 32-bit value.
    // Neither is an error nor a huge number of parameters to wait for.
    for (const char* count : {"00 00 00 00", "FF FF FF FF", "00 00 00 80"}) {
        Bytes payload = H(std::string("00 00 00 00 00 02 06 00 ") + count);
        Payload p = parse_server_payload(payload);
        EXPECT_EQ(p.message.params.size(), 1u) << count;
        EXPECT_EQ(p.message.command, (Bytes{2, 6}));
    }
}

TEST(WireFormat, ServerPayloadKinds) {
    Payload granted = parse_server_payload(frame_session_granted("c-17").dato);
    EXPECT_EQ(granted.kind, kind::session_granted);
    EXPECT_EQ(granted.connection_id, "c-17");

    Payload ack = parse_server_payload(frame_server_ack(1'000'000).dato);
    EXPECT_EQ(ack.kind, kind::ack);
    EXPECT_EQ(ack.ack, 1'000'000u);

    // 3 and 5 read nothing more, whatever follows; unknown kinds read nothing either.
    for (Byte k : {Byte{3}, Byte{5}, Byte{2}, Byte{9}, Byte{255}}) {
        EXPECT_EQ(parse_server_payload(Bytes{k, 1, 2, 3}).kind, k);
    }
}

TEST(WireFormat, ClientPayloadKindsAsTheServerReadsThem) {
    EXPECT_EQ(parse_client_payload(frame_session_request().dato).kind, kind::session_request);
    EXPECT_EQ(parse_client_payload(frame_closing().dato).kind, kind::closing);
    Payload resume = parse_client_payload(frame_session_resume("42").dato);
    EXPECT_EQ(resume.kind, kind::session_resume);
    EXPECT_EQ(resume.connection_id, "42");
    Payload ack = parse_client_payload(frame_client_ack(15).dato);
    EXPECT_EQ(ack.ack, 15u);
    // The nested block is well formed, but its two bytes are too few for an ack number.
    EXPECT_THROW(parse_client_payload(H("04 02 00 00 00 01 02 FF")), ConnessioneFallitaEccezzione);
}

struct BadPayload {
    const char* name;
    const char* hex;
};

TEST(WireFormat, MalformedServerPayloadsRaise) {
    // Each payload breaks at a different point of the parse. In the case over the limit, 01 09 3D
    // 00 is 4,000,001, one more than a block may hold; in the one without end marker, the single
    // byte 61 is followed by 00 where FF is due.
    const BadPayload cases[] = {
        {"empty", ""},
        {"short message number", "00 01 02"},
        {"no command terminator", "00 00 00 00 00 02 06"},
        {"short count", "00 00 00 00 00 02 06 00 01 00"},
        {"missing parameter", "00 00 00 00 00 02 06 00 01 00 00 00"},
        {"parameter truncated", "00 00 00 00 00 02 06 00 01 00 00 00 04 00 00 00 61 00"},
        {"parameter without end marker", "00 00 00 00 00 02 06 00 01 00 00 00 01 00 00 00 61 00"},
        {"parameter length over the limit", "00 00 00 00 00 02 06 00 01 00 00 00 01 09 3D 00"},
        {"negative parameter length", "00 00 00 00 00 02 06 00 01 00 00 00 FF FF FF FF"},
        {"granted without id", "01"},
        {"granted id truncated", "01 04 00 00 00 61"},
        {"server ack short", "04 05 00 00"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(parse_server_payload(H(c.hex)), ConnessioneFallitaEccezzione) << c.name;
    }
}

// A stream that records writes and serves reads from a buffer.
class RecordingStream : public Stream {
  public:
    Bytes written;
    Bytes input;
    // Counts the input bytes consumed so far, which lets a test see how far a reader got before it
    // raised.
    std::size_t pos = 0;
    // Gives at most what is left and returns 0 once the input is used up, which a reader has to
    // take as the end of the stream.
    std::size_t read_some(std::span<Byte> out) override {
        std::size_t n = std::min(out.size(), input.size() - pos);
        std::memcpy(out.data(), input.data() + pos, n);
        pos += n;
        return n;
    }
    // Joins the parts in order, so written holds the same bytes however a caller divides them
    // among parts and calls.
    void write(std::span<const ByteView> parts) override {
        for (auto p : parts) written.insert(written.end(), p.begin(), p.end());
    }
    using Stream::write;
};

TEST(BlockLimit, FourMillionIsAcceptedOnBothSides) {
    Bytes big(kBlockLimit, 0x5A);
    RecordingStream s;
    write_block(s, big);
    // The five extra bytes are the four of the length and the end marker. 4,000,000 is 0x3D0900,
    // hence 00 09 3D 00 in front.
    ASSERT_EQ(s.written.size(), kBlockLimit + 5);
    EXPECT_EQ(to_hex(ByteView(s.written).first(4)), "00 09 3D 00");
    EXPECT_EQ(s.written.back(), kEndMarker);
    s.input = s.written;
    EXPECT_EQ(read_block(s).size(), kBlockLimit);
}

TEST(BlockLimit, FourMillionAndOneIsRefusedOnBothSidesBeforeAnything) {
    Bytes big(kBlockLimit + 1, 0x5A);
    RecordingStream w;
    EXPECT_THROW(write_block(w, big), ConnessioneFallitaEccezzione);
    EXPECT_THROW(write_bytes(w, big), ConnessioneFallitaEccezzione);
    // The size is checked before the first write, so a refused block does not leave a length
    // without its content on the stream.
    EXPECT_TRUE(w.written.empty());

    // The reader refuses the length before reading content: nothing after the length is used.
    RecordingStream r;
    r.input = H("01 09 3D 00 AA BB");
    EXPECT_THROW(read_block(r), ConnessioneFallitaEccezzione);
    EXPECT_EQ(r.pos, 4u);
    r = RecordingStream{};
    r.input = H("FF FF FF FF");  // -1 taken as unsigned
    EXPECT_THROW(read_block(r), ConnessioneFallitaEccezzione);
    EXPECT_THROW(read_bytes(r, kBlockLimit + 1), ConnessioneFallitaEccezzione);
}

TEST(BlockLimit, MessagesThatCouldNeverBeWrittenAreRefusedWhenBuilt) {
    const Byte cmd[] = {1, 47};
    std::vector<Bytes> one = {Bytes(kBlockLimit + 1)};
    EXPECT_THROW(encode_data_message(0, cmd, one), ConnessioneFallitaEccezzione);
    // Each half fits in a block by itself, but the payload adds 12 bytes of header and 5 around
    // each parameter: 4,000,000 + 12 + 10 = 4,000,022, over the limit.
    std::vector<Bytes> two = {Bytes(kBlockLimit / 2), Bytes(kBlockLimit / 2)};
    EXPECT_THROW(encode_data_message(0, cmd, two), ConnessioneFallitaEccezzione);
    // A zero byte ends the command on the wire, so a command that contains one could not be read
    // back whole. This is an argument error, not a connection failure.
    const Byte zero[] = {1, 0};
    EXPECT_THROW(encode_data_message(0, zero, {}), std::invalid_argument);
}

TEST(BlockReading, MissingEndMarkerRaisesAfterTheContent) {
    RecordingStream r;
    r.input = H("02 00 00 00 61 62 FE 00");
    EXPECT_THROW(read_block(r), ConnessioneFallitaEccezzione);
    EXPECT_EQ(r.pos, 7u);  // length, content and the wrong marker have been consumed
}

TEST(BlockReading, TenAnnouncedSixDeliveredRaisesInsteadOfWaiting) {
    RecordingStream r;
    // After the sixth byte read_some returns 0; a reader that kept asking for the other four would
    // never finish.
    r.input = H("0A 00 00 00 01 02 03 04 05 06");
    EXPECT_THROW(read_block(r), ConnessioneFallitaEccezzione);
}

TEST(BlockWriting, HandlerOperationsAndMarkers) {
    RecordingStream s;
    // InviaData adds the length and the marker around its bytes, while InviaBytes sends them bare;
    // the last FF comes from write_end_marker.
    Server::TCPHandler::InviaData(s, H("61 00"));
    Server::TCPHandler::InviaBytes(s, H("01 02"));
    write_end_marker(s);
    EXPECT_EQ(to_hex(s.written), "02 00 00 00 61 00 FF 01 02 FF");
    // Each check consumes one byte, so the first meets FF and the second meets 00.
    s.input = H("FF 00");
    EXPECT_NO_THROW(check_end_marker(s));
    EXPECT_THROW(check_end_marker(s), ConnessioneFallitaEccezzione);
}

TEST(WireFormat, TheFailureWritesItsLogLine) {
    std::vector<std::string> lines;
    log::set_log_capture([&](log::LogLevel, std::string_view l) { lines.emplace_back(l); });
    EXPECT_THROW(parse_server_payload(H("01")), ConnessioneFallitaEccezzione);
    // The capture refers to the local vector, so it has to be replaced before that vector goes
    // away.
    log::set_log_capture({});
    EXPECT_EQ(lines, std::vector<std::string>{"ConnessioneFallitaEccezzione"});
}

TEST(FrameText, ToStringIsDecimalBytesEachFollowedByASpace) {
    EXPECT_EQ(Frame(H("00 07 FF")).ToString(), "0 7 255 ");
    EXPECT_EQ(Frame().ToString(), "");
}

TEST(ParameterReading, ShortOrMissingParametersRaise) {
    Parametri p = {Bytes{}, Bytes{1, 2, 3}, Bytes{2}, Bytes(8, 0)};
    EXPECT_THROW(read_i32(p, 1), ParametroNonValido);
    EXPECT_THROW(read_u64(p, 1), ParametroNonValido);
    EXPECT_THROW(read_byte(p, 4), ParametroNonValido);
    // The third argument is an offset into the parameter: offset 1 lies past the end of the
    // one-byte entry 2, while offset 2 of entry 1 is its last byte, 3.
    EXPECT_THROW(read_byte(p, 2, 1), ParametroNonValido);
    EXPECT_THROW(read_text(p, 9), ParametroNonValido);
    EXPECT_FALSE(read_bool(p, 2));  // 2 is not true
    EXPECT_TRUE(read_bool(p, 1));
    EXPECT_EQ(read_byte(p, 1, 2), 3);
    EXPECT_EQ(read_u64(p, 3), 0u);
    EXPECT_EQ(read_text(p, 0), "");
}

}  // namespace
}  // namespace pig::net
