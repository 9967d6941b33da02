// The Apple nonce: its alphabet, the skipping of bytes of 64 and more with an injected source,
// its failures, and the SHA-256 of the raw nonce.
#include "account/nonce.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using pig::account::GenerateRandomString;
using pig::account::GenerateSHA256NonceFromRawNonce;
using pig::account::kAlfabetoNonce;

// Hands out the given bytes in order and counts what was drawn; past the end it fails the test.
struct Fonte {
    // Fixed in advance, so each test knows exactly which byte leads to which character.
    std::vector<std::uint8_t> bytes;
    std::size_t usati = 0;
    std::uint8_t operator()() {
        // Drawing too much ends in an exception instead of a read past the end.
        if (usati >= bytes.size()) throw std::out_of_range("source exhausted");
        return bytes[usati++];
    }
};

// The second argument is a count, not an end: da_a(35, 16) gives 35 to 50.
std::vector<std::uint8_t> da_a(int primo, int n) {
    std::vector<std::uint8_t> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<std::uint8_t>(primo + i));
    return v;
}
// a is taken by value, so the caller's vector stays unchanged and can be used again.
std::vector<std::uint8_t> unisci(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Nonce, TheAlphabetHasSixtyFourDistinctCharactersAndNoW) {
    // With 64 characters, any byte below 64 is itself an index.
    EXPECT_EQ(kAlfabetoNonce.size(), 64u);
    EXPECT_EQ(kAlfabetoNonce.find('W'), std::string::npos);
    // find() returns the first position of a character, so a repeated one would give an index
    // smaller than i.
    for (std::size_t i = 0; i < kAlfabetoNonce.size(); ++i)
        EXPECT_EQ(kAlfabetoNonce.find(kAlfabetoNonce[i]), i) << "repeated at " << i;
}

TEST(Nonce, StrongNoncesHaveTheAskedLengthFromTheAlphabet) {
    // 15, 16 and 17 lie around the batch of 16 bytes; 100 needs several batches.
    for (int length : {1, 15, 16, 17, 32, 100}) {
        const std::string n = GenerateRandomString(length);
        EXPECT_EQ(n.size(), static_cast<std::size_t>(length));
        for (char c : n) EXPECT_NE(kAlfabetoNonce.find(c), std::string::npos) << n;
        EXPECT_EQ(n.find('W'), std::string::npos) << n;
    }
}

TEST(Nonce, TwoStrongNoncesDiffer) {
    // An accidental match has a chance of 1 in 64 to the power of 32, so a failure means a source
    // that repeats itself.
    EXPECT_NE(GenerateRandomString(32), GenerateRandomString(32));
}

struct CasoFonte {
    const char* nome;
    int length;
    std::vector<std::uint8_t> bytes;
    std::string atteso;
    std::size_t byte_usati;  // always whole batches of 16
};

// In the last row 70 is skipped, 0 to 14 give fifteen characters up to E, and the second batch
// adds 20 and 21 as K and L, which makes 17. The other 14 bytes of that batch are drawn but not
// used, hence 32 in all.
TEST(Nonce, InjectedBytesSelectCharactersAndBytesOf64AndMoreAreSkipped) {
    const std::vector<std::uint8_t> alti(16, 200);
    const CasoFonte casi[] = {
        {"a batch of low bytes", 16, da_a(0, 16), "0123456789ABCDEF", 16},
        {"V then X: there is no W", 2, unisci({31, 32}, std::vector<std::uint8_t>(14, 0)), "VX",
         16},
        {"the last index", 1, unisci({63}, std::vector<std::uint8_t>(15, 0)), "_", 16},
        {"64 and 255 are skipped", 3,
         unisci({64, 255, 10, 63, 100, 0}, std::vector<std::uint8_t>(10, 1)), "A_0", 16},
        {"leftovers of the last batch are discarded", 3, da_a(0, 16), "012", 16},
        {"a batch of only high bytes draws another", 2, unisci(alti, da_a(35, 16)), "ab", 32},
        {"skips spill into a second batch", 17, unisci(unisci({70}, da_a(0, 15)), da_a(20, 16)),
         "0123456789ABCDEKL", 32},
    };
    for (const auto& c : casi) {
        Fonte f{c.bytes};
        // Passed through std::ref, so the count is kept in f itself and not in a copy.
        EXPECT_EQ(GenerateRandomString(c.length, std::ref(f)), c.atteso) << c.nome;
        EXPECT_EQ(f.usati, c.byte_usati) << c.nome;
    }
}

TEST(Nonce, ALengthOfZeroOrLessFailsWithItsMessage) {
    for (int length : {0, -1, -32}) {
        try {
            (void)GenerateRandomString(length);
            // Reached only if no exception came. An exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << length << " did not fail";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Expected nonce to have positive length");
        }
    }
}

TEST(Nonce, AFailingSourceFailsTheNonce) {
    // Has no bytes, so the first draw throws. The exception must reach the caller instead of a
    // shortened nonce.
    Fonte vuota{};
    EXPECT_THROW((void)GenerateRandomString(4, std::ref(vuota)), std::out_of_range);
}

// The last row holds a two-byte UTF-8 character, which is hashed byte by byte as stored.
TEST(Nonce, TheHashIsTheLowerCaseHexSha256OfTheUtf8Bytes) {
    const struct {
        std::string raw, hash;
    } casi[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"0123456789ABCDEFGHIJKLMNOPQRSTUV",
         "41ba696bc2822924f7cba0ce211bfddfe653ceb3c981255a1775bebf110bf42d"},
        {"Zo\xc3\xab", "c6a12698582fc1104ea24107a2d7268145ff06ef859707729d01fd060897f067"},
    };
    for (const auto& c : casi) EXPECT_EQ(GenerateSHA256NonceFromRawNonce(c.raw), c.hash) << c.raw;
}

}  // namespace
