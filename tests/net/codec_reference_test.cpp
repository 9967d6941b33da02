// The one-pass encoder and the in-memory decoder against the codec they replaced
// (legacy_codec.hpp): the same bytes for every text, the same texts back, the same failures.
#include <gtest/gtest.h>

#include <random>

#include "legacy_codec.hpp"
#include "log/log.hpp"
#include "net/params.hpp"
#include "net/text.hpp"

namespace pig::net {
namespace {

const Byte kCmd[] = {2, 11};

// Payload room left for one text parameter beside the fixed part of a message with kCmd.
constexpr std::size_t kTextRoom = kBlockLimit - (1 + 4 + 2 + 1 + 4) - 5;

std::string repeat(std::string_view piece, std::size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
}

struct TextCase {
    const char* name;
    std::string utf8;
};

std::vector<TextCase> texts() {
    return {
        {"empty", ""},
        {"ascii", "Anna"},
        {"ascii long", repeat("abcdefghij", 1000)},
        {"latin", "Zoë, Müller, garçon, ñandú"},
        {"latin after a long ascii run", repeat("x", 77) + "è" + repeat("y", 40) + "ß"},
        {"cjk", "猪の試合、第一ラウンド"},
        {"surrogate pairs", "😀🎲🐷"},
        {"mixed", "a😀b猪c\xC3\xA9" + repeat("z", 33) + "😀"},
        {"nul inside", std::string("a\0b", 3)},
        {"invalid: lone continuation", "a\x80z"},
        {"invalid: 0xFF",
         "a\xFF"
         "b"},
        {"invalid: truncated two-byte", "x\xC3"},
        {"invalid: truncated three-byte", "x\xE7\x8C"},
        {"invalid: truncated four-byte then ascii", "\xF0\x9F\x98z"},
        {"invalid: overlong", "\xC0\xAF\xE0\x80\xAF"},
        {"invalid: utf-8 surrogate", "\xED\xA0\x80\xED\xBF\xBF"},
        {"invalid: above U+10FFFF", "\xF4\x90\x80\x80"},
        {"invalid: lead without trail in ascii run", repeat("q", 64) + "\xE2" + repeat("r", 64)},
        {"ascii at the size limit", std::string(kTextRoom / 2, 'L')},
        {"cjk at the size limit", repeat("猪", kTextRoom / 2)},
        {"mixed at the size limit", repeat("x", kTextRoom / 2 - 2) + "😀"},
    };
}

TEST(CodecReference, EncodedTextsAreByteIdentical) {
    for (const auto& c : texts()) {
        const Bytes expected = legacy::FromString(c.utf8);
        EXPECT_EQ(ConvertitoreStringa::FromString(c.utf8), expected) << c.name;
        EXPECT_EQ(utf16le_size(c.utf8), expected.size()) << c.name;
        EXPECT_EQ(param_text(c.utf8), expected) << c.name;
    }
}

TEST(CodecReference, FramesAreByteIdenticalAndDecodeBack) {
    pig::log::log_quiet();
    for (const auto& c : texts()) {
        const std::vector<Bytes> old_params{legacy::FromString(c.utf8)};
        const Bytes expected = legacy::encode_frame(0xA1B2C3D4, kCmd, old_params);

        const ParamRef params[] = {ParamRef::text(c.utf8)};
        const Bytes frame = encode_data_frame(0xA1B2C3D4, kCmd, params);
        ASSERT_EQ(frame, expected) << c.name;
        EXPECT_EQ(encode_data_frame(0xA1B2C3D4, kCmd, old_params), expected) << c.name;
        EXPECT_EQ(encode_frame(Frame(encode_data_message(0xA1B2C3D4, kCmd, old_params))), expected)
            << c.name;

        // The frame's content is the payload both sides parse.
        const ByteView payload = ByteView(frame).subspan(4, frame.size() - 5);
        const Payload server = parse_server_payload(payload);
        const Payload client = parse_client_payload(payload);
        const DataMessage old = legacy::parse_data_payload(payload);
        EXPECT_EQ(server.message, old) << c.name;
        EXPECT_EQ(client.message, old) << c.name;
        EXPECT_EQ(server.message.number, 0xA1B2C3D4u) << c.name;
        EXPECT_EQ(read_text(server.message.params, 1), legacy::ToString(old_params[0])) << c.name;
    }
}

TEST(CodecReference, TextsBesideOtherParametersAndMeasuredExactlyNearTheLimit) {
    // The first text passes the limit only by its bound (3 UTF-8 bytes, 2 on the wire), so the
    // encoder has to measure it exactly; the parameters after it must still land right.
    const std::string cjk = repeat("猪", (kTextRoom - 40) / 2);
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"short", "Zoë"},
        {"cjk near the limit", cjk},
    };
    for (const auto& [name, text] : rows) {
        const std::vector<Bytes> old_params{param_u64(42), legacy::FromString(text), Bytes{},
                                            param_i32(-7)};
        const ParamRef params[] = {ParamRef(old_params[0]), ParamRef::text(text),
                                   ParamRef(ByteView{}), ParamRef(old_params[3])};
        EXPECT_EQ(encode_data_frame(9, kCmd, params), legacy::encode_frame(9, kCmd, old_params))
            << name;
    }
}

TEST(CodecReference, FailuresAreTheOnesBefore) {
    pig::log::log_quiet();
    const std::string over_ascii(kTextRoom / 2 + 1, 'L');
    const std::string over_cjk = repeat("猪", kTextRoom / 2 + 1);
    const std::string param_over(kBlockLimit / 2 + 1, 'P');
    for (const auto* text : {&over_ascii, &over_cjk, &param_over}) {
        const std::vector<Bytes> old_params{legacy::FromString(*text)};
        EXPECT_THROW(legacy::encode_frame(1, kCmd, old_params), ConnessioneFallitaEccezzione);
        const ParamRef params[] = {ParamRef::text(*text)};
        EXPECT_THROW(encode_data_frame(1, kCmd, params), ConnessioneFallitaEccezzione);
        EXPECT_THROW(encode_data_frame(1, kCmd, old_params), ConnessioneFallitaEccezzione);
        EXPECT_THROW(encode_data_message(1, kCmd, old_params), ConnessioneFallitaEccezzione);
    }
    const Byte zero_cmd[] = {2, 0};
    const ParamRef params[] = {ParamRef::text("a")};
    EXPECT_THROW(encode_data_frame(1, zero_cmd, params), std::invalid_argument);
    EXPECT_THROW(legacy::encode_frame(1, zero_cmd, {}), std::invalid_argument);
}

// Fixed-seed random inputs shaped like what the fast paths split on: ASCII runs of every length
// broken by a few other bytes (UTF-8) or units (UTF-16: surrogates, non-ASCII, broken pairs).
TEST(CodecReference, RandomInputsConvertAsBefore) {
    std::mt19937 rng(20261226);
    const Byte specials[] = {0x80, 0xBF, 0xC3, 0xE2, 0xED, 0xF0, 0xF4,
                             0xFF, 0xA0, 0x9F, 0x00, 0xD8, 0xDC, 0x7F};
    const char* const pieces[] = {"é", "猪", "😀", "\u07FF"};
    for (int round = 0; round < 3000; ++round) {
        const std::size_t len = rng() % 300;
        std::string utf8;
        Bytes utf16;
        while (utf8.size() < len) {
            // An ASCII run of any length (the bulk paths take 16, 32 or 64 at a time), then a
            // few other bytes or units.
            for (std::size_t run = rng() % 100; run > 0; --run) {
                const auto c = static_cast<Byte>(0x20 + rng() % 0x5F);
                utf8.push_back(static_cast<char>(c));
                utf16.push_back(c);
                utf16.push_back(0);
            }
            for (std::size_t odd = 1 + rng() % 3; odd > 0; --odd) {
                if (rng() % 3 == 0) {
                    utf8 += pieces[rng() % std::size(pieces)];
                } else {
                    utf8.push_back(static_cast<char>(specials[rng() % std::size(specials)]));
                }
                utf16.push_back(specials[rng() % std::size(specials)]);
                utf16.push_back(rng() % 2 ? 0 : specials[rng() % std::size(specials)]);
            }
        }
        if (rng() % 2) utf16.push_back(static_cast<Byte>(rng()));  // odd length
        ASSERT_EQ(ConvertitoreStringa::FromString(utf8), legacy::FromString(utf8))
            << "round " << round << ": "
            << to_hex(ByteView(reinterpret_cast<const Byte*>(utf8.data()), utf8.size()));
        // A lone last byte is U+FFFD after the rest. (The old decoder let it complete a pair
        // with a high surrogate before it, making up a code point out of a truncated text.)
        const bool odd = utf16.size() % 2 != 0;
        const std::string expected =
            odd ? legacy::ToString(ByteView(utf16).first(utf16.size() - 1)) + "\xEF\xBF\xBD"
                : legacy::ToString(utf16);
        ASSERT_EQ(ConvertitoreStringa::ToString(utf16), expected)
            << "round " << round << ": " << to_hex(utf16);
        // What the decoder gives is valid UTF-8 and encodes back to the same text.
        const std::string back = ConvertitoreStringa::ToString(utf16);
        ASSERT_EQ(ConvertitoreStringa::ToString(ConvertitoreStringa::FromString(back)), back)
            << "round " << round;
    }
}

// The decoder narrows ASCII 32 units at a time and writes its output in pieces of a few KiB:
// a non-ASCII unit at every position of a block, and code points of every length (and broken
// ones) straddling the turn of a piece, at every offset and with an odd byte count after them.
TEST(CodecReference, DecodesAsBeforeAcrossBlocksAndPieces) {
    auto utf16le = [](const std::u16string& units) {
        Bytes b;
        for (char16_t u : units) {
            b.push_back(static_cast<Byte>(u & 0xFF));
            b.push_back(static_cast<Byte>(u >> 8));
        }
        return b;
    };
    auto check = [](const Bytes& in, const std::string& name) {
        const bool odd = in.size() % 2 != 0;
        const std::string expected =
            odd ? legacy::ToString(ByteView(in).first(in.size() - 1)) + "\xEF\xBF\xBD"
                : legacy::ToString(in);
        ASSERT_EQ(ConvertitoreStringa::ToString(in), expected) << name;
    };
    const std::u16string odd_ones[] = {u"\u00E9", u"\u732A", u"\U0001F600",
                                       u"\xD83D", u"\xDE00", u"\u07FF\u0080"};
    for (const auto& piece : odd_ones) {
        for (std::size_t pos = 0; pos < 64; ++pos) {
            std::u16string text(96, u'a');
            text.replace(pos, piece.size(), piece);
            for (bool odd : {false, true}) {
                Bytes in = utf16le(text);
                if (odd) in.push_back(0x41);
                check(in, "unit " + std::to_string(pos) + " of " + std::to_string(piece.size()) +
                              (odd ? ", odd" : ""));
            }
        }
    }
    // Long runs of 2-, 3- and 4-byte code points cross many pieces at every alignment.
    const std::u16string runs[] = {std::u16string(5000, u'\u00E9'), std::u16string(5000, u'\u732A'),
                                   [] {
                                       std::u16string s;
                                       for (int i = 0; i < 3000; ++i) s += u"\U0001F600";
                                       return s;
                                   }()};
    for (const auto& run : runs) {
        for (std::size_t lead = 0; lead < 4; ++lead) {
            for (bool odd : {false, true}) {
                Bytes in = utf16le(std::u16string(lead, u'a') + run + u"tail");
                if (odd) in.push_back(0x3D);
                check(in, "run after " + std::to_string(lead) + (odd ? ", odd" : ""));
            }
        }
    }
    // One code point (or broken unit) at each place around the first two turns of a piece.
    for (const std::size_t turn : {std::size_t{4096}, std::size_t{8192}}) {
        for (const auto& piece : odd_ones) {
            for (std::size_t at = turn - 6; at <= turn + 2; ++at) {
                for (bool odd : {false, true}) {
                    Bytes in = utf16le(std::u16string(at, u'x') + piece + std::u16string(70, u'y'));
                    if (odd) in.push_back(0xD8);
                    check(in, "at " + std::to_string(at) + (odd ? ", odd" : ""));
                }
            }
        }
        Bytes exact = utf16le(std::u16string(turn, u'z'));
        check(exact, "ascii filling " + std::to_string(turn));
        exact.push_back(0x7A);
        check(exact, "ascii filling " + std::to_string(turn) + ", odd");
    }
}

// A long text that is ASCII but for its first letters keeps no room reserved for a text that is
// not: 1 MiB decoded held 3 MiB before.
TEST(CodecReference, AMostlyAsciiTextKeepsNoRoomItDoesNotUse) {
    Bytes in;
    for (char16_t u : std::u16string(u"\u00E9t\u00E9 ") + std::u16string(1 << 20, u'a')) {
        in.push_back(static_cast<Byte>(u & 0xFF));
        in.push_back(static_cast<Byte>(u >> 8));
    }
    const std::string out = ConvertitoreStringa::ToString(in);
    ASSERT_EQ(out.size(), (1u << 20) + 6);
    EXPECT_LE(out.capacity(), out.size() + out.size() / 2);
}

// Every prefix of a good payload, and payloads broken in each field, fail or parse exactly as the
// stream reader did.
TEST(CodecReference, TruncatedAndMalformedPayloadsParseAsBefore) {
    pig::log::log_quiet();
    const std::vector<Bytes> params{param_u64(5), param_text("Zoë"), Bytes{}};
    const Bytes good = legacy::encode_data_message(77, kCmd, params);
    std::vector<std::pair<std::string, Bytes>> rows;
    for (std::size_t n = 1; n <= good.size(); ++n)
        rows.emplace_back("prefix " + std::to_string(n), Bytes(good.begin(), good.begin() + n));
    rows.emplace_back("trailing bytes", [&] {
        Bytes b = good;
        b.push_back(9);
        return b;
    }());
    rows.emplace_back("no command end", from_hex("00 01 00 00 00 02 0B"));
    rows.emplace_back("empty command", from_hex("00 01 00 00 00 00 01 00 00 00 00 00 00 00 FF"));
    rows.emplace_back("negative count", from_hex("00 01 00 00 00 02 00 FF FF FF FF"));
    rows.emplace_back("count beyond the blocks", from_hex("00 01 00 00 00 02 00 FF FF FF 7F"));
    rows.emplace_back("length over the limit",
                      from_hex("00 01 00 00 00 02 00 01 00 00 00 01 09 3D 00"));
    rows.emplace_back("missing end marker",
                      from_hex("00 01 00 00 00 02 00 01 00 00 00 01 00 00 00 41 FE"));
    for (const auto& [name, payload] : rows) {
        std::optional<DataMessage> old;
        try {
            old = legacy::parse_data_payload(payload);
        } catch (const ConnessioneFallitaEccezzione&) {
        }
        if (old) {
            EXPECT_EQ(parse_server_payload(payload).message, *old) << name;
            EXPECT_EQ(parse_client_payload(payload).message, *old) << name;
        } else {
            EXPECT_THROW(parse_server_payload(payload), ConnessioneFallitaEccezzione) << name;
            EXPECT_THROW(parse_client_payload(payload), ConnessioneFallitaEccezzione) << name;
        }
    }
}

}  // namespace
}  // namespace pig::net
