#include "net/text.hpp"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PIG_NET_AVX2 1
#endif

namespace pig::net {

namespace {
constexpr UChar32 kReplacement = 0xFFFD;

#if defined(PIG_NET_AVX2)
// The build targets plain x86-64; most machines running it have AVX2, which halves the work of
// the ASCII runs that make up nearly every text.
bool has_avx2() {
    // The processor is asked once; later calls read the stored answer, and the language makes the
    // first initialisation thread-safe.
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

// The target attribute allows AVX2 instructions in this function alone, so it may be called only
// after has_avx2() said yes. It handles whole blocks of 32 and returns how many bytes it widened;
// the caller finishes the rest.
__attribute__((target("avx2"))) std::size_t widen_ascii_avx2(const unsigned char* in, std::size_t n,
                                                             Byte* out) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        // The mask gathers the top bit of each byte, so any non-zero value means a non-ASCII byte.
        // The block is then left unwritten for the caller's finer loops.
        if (_mm256_movemask_epi8(v) != 0) break;
        __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
        __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i + 32), hi);
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t narrow_ascii_avx2(const Byte* in, std::size_t units,
                                                              char* out) {
    std::size_t i = 0;
    // These bits are set in any unit above 0x7F: 0x0041 gives 0, 0x00E9 gives 0x0080.
    const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
    for (; i + 32 <= units; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i + 32));
        if (!_mm256_testz_si256(_mm256_or_si256(a, b), high)) break;
        // The pack works per 128-bit lane; put the four quarters back in order.
        __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        // The pack yields a0-7, b0-7, a8-15, b8-15; 0xD8 picks quarters 0, 2, 1, 3, so p now holds
        // a0-15, then b0-15.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), p);
    }
    return i;
}
#endif

// Length of the ASCII run at the start of in[0, n).
std::size_t ascii_run(const unsigned char* in, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    auto load = [in](std::size_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    };
    // Each loop hands its failing block to a finer one. With n = 200 and the first non-ASCII byte
    // at 70, this loop stops at 64, the next one stops there too, and the byte loop ends at 70.
    for (; i + 64 <= n; i += 64) {
        __m128i v = _mm_or_si128(_mm_or_si128(load(i), load(i + 16)),
                                 _mm_or_si128(load(i + 32), load(i + 48)));
        if (_mm_movemask_epi8(v) != 0) break;
    }
    for (; i + 16 <= n; i += 16) {
        if (_mm_movemask_epi8(load(i)) != 0) break;
    }
#endif
    while (i < n && in[i] < 0x80) ++i;
    return i;
}

// Widens the ASCII run at the start of in[0, n) into out; returns its length.
std::size_t widen_ascii(const unsigned char* in, std::size_t n, Byte* out) {
    std::size_t i = 0;
#if defined(PIG_NET_AVX2)
    // The loops below continue from i, whether the wide version stopped at a non-ASCII block or at
    // a tail shorter than 32.
    if (has_avx2()) i = widen_ascii_avx2(in, n, out);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto load = [in](std::size_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    };
    auto store = [out](std::size_t k, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
    };
    for (; i + 32 <= n; i += 32) {
        __m128i a = load(i), b = load(i + 16);
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
        // Interleaving with zero puts each byte first and a 0 after it, which is a little-endian
        // unit: 41 becomes 41 00.
        store(2 * i, _mm_unpacklo_epi8(a, zero));
        store(2 * i + 16, _mm_unpackhi_epi8(a, zero));
        store(2 * i + 32, _mm_unpacklo_epi8(b, zero));
        store(2 * i + 48, _mm_unpackhi_epi8(b, zero));
    }
#endif
    for (; i < n && in[i] < 0x80; ++i) {
        out[2 * i] = in[i];
        out[2 * i + 1] = 0;
    }
    return i;
}

// Narrows the run of ASCII units at the start of `units` units at in into out; returns its
// length in units.
std::size_t narrow_ascii(const Byte* in, std::size_t units, char* out) {
    std::size_t i = 0;
#if defined(PIG_NET_AVX2)
    if (has_avx2()) i = narrow_ascii_avx2(in, units, out);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    auto load = [in](std::size_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
    };
    for (; i + 32 <= units; i += 32) {
        __m128i a = load(i), b = load(i + 8), c = load(i + 16), d = load(i + 24);
        __m128i wide = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), high);
        // Equality with zero sets all 16 mask bits only if no unit has a high bit; SSE2 has no
        // direct test for an all-zero register.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(wide, zero)) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), _mm_packus_epi16(c, d));
    }
#endif
    // Both bytes matter: U+0141 has the low byte 0x41 but the high byte 0x01, so it ends the run.
    for (; i < units && in[2 * i] < 0x80 && in[2 * i + 1] == 0; ++i)
        out[i] = static_cast<char>(in[2 * i]);
    return i;
}

// The next code point of the n UTF-16LE units at in, starting at unit i < n; advances i. A
// surrogate that is not half of a pair gives U+FFFD.
UChar32 next_code_point(const Byte* in, std::size_t n, std::size_t& i) {
    auto unit = [in](std::size_t k) -> char16_t {
        return static_cast<char16_t>(in[2 * k] | (in[2 * k + 1] << 8));
    };
    char16_t u = unit(i++);
    if (!U16_IS_SURROGATE(u)) return u;
    if (U16_IS_SURROGATE_LEAD(u) && i < n) {
        const char16_t trail = unit(i);
        if (U16_IS_TRAIL(trail)) {
            ++i;
            return U16_GET_SUPPLEMENTARY(u, trail);
        }
    }
    return kReplacement;
}
}  // namespace

std::size_t utf16le_size(std::string_view utf8) {
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    // The ICU macros work with signed 32-bit indexes here; FromString refuses longer texts before
    // this cast could overflow.
    const auto n = static_cast<int32_t>(utf8.size());
    std::size_t units = 0;
    int32_t i = 0;
    while (i < n) {
        auto run = ascii_run(in + i, static_cast<std::size_t>(n - i));
        units += run;
        i += static_cast<int32_t>(run);
        if (i == n) break;
        UChar32 c = 0;
        // Advances i by at least one byte even on malformed input, so the loop ends.
        U8_NEXT_OR_FFFD(in, i, n, c);
        // One unit up to U+FFFF, two above: "a" followed by U+1F600 counts 1 + 2 units, so 6
        // bytes.
        units += U16_LENGTH(c);
    }
    return units * 2;
}

// out must have room for utf16le_size(utf8) bytes, as nothing is checked here. Returns the
// position after the last byte written; no terminator is added.
Byte* write_utf16le(std::string_view utf8, Byte* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto n = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < n) {
        auto run = widen_ascii(in + i, static_cast<std::size_t>(n - i), out);
        out += 2 * run;
        i += static_cast<int32_t>(run);
        if (i == n) break;
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(in, i, n, c);
        auto put = [&out](char16_t u) {
            out[0] = static_cast<Byte>(u & 0xFF);
            out[1] = static_cast<Byte>(u >> 8);
            out += 2;
        };
        if (U_IS_BMP(c)) {
            put(static_cast<char16_t>(c));
        } else {
            // U+1F600 becomes the units D83D DE00, stored as 3D D8 00 DE.
            put(U16_LEAD(c));
            put(U16_TRAIL(c));
        }
    }
    return out;
}

void append_utf8(std::string& out, ByteView bytes) {
    const Byte* in = bytes.data();
    const std::size_t n = bytes.size() / 2;
    const bool odd = bytes.size() % 2 != 0;
    auto is_ascii = [in](std::size_t k) { return in[2 * k] < 0x80 && in[2 * k + 1] == 0; };

    // Exact for ASCII, which nearly every text is. std::string cannot grow without zero-filling,
    // so the text is converted in pieces into a buffer that stays in L1 and appended from there:
    // the output is written once and the input read once, whatever it holds.
    out.reserve(out.size() + n + (odd ? 3 : 0));
    constexpr std::size_t kPiece = 4096;
    char buf[kPiece];
    auto* b = reinterpret_cast<std::uint8_t*>(buf);
    bool widened = false;
    std::size_t i = 0;
    while (i < n) {
        std::size_t used = 0;
        while (i < n && used < kPiece) {
            const std::size_t run =
                narrow_ascii(in + 2 * i, std::min(n - i, kPiece - used), buf + used);
            used += run;
            i += run;
            if (i == n || kPiece - used < 4) break;
            if (!widened) {
                // At most 3 bytes a unit from here on (a pair of units gives 4); the bound spares
                // a sizing pass and any further reallocation.
                widened = true;
                out.reserve(out.size() + used + 3 * (n - i) + (odd ? 3 : 0));
            }
            // Code points one at a time until the next ASCII unit (CJK texts stay here).
            do {
                const UChar32 c = next_code_point(in, n, i);
                U8_APPEND_UNSAFE(b, used, c);
            } while (i < n && kPiece - used >= 4 && !is_ascii(i));
        }
        out.append(buf, used);
    }
    if (odd) out.append("\xEF\xBF\xBD");  // the lone last byte
    // The bound reserved for a long text that is mostly ASCII after all would stay with it.
    if (widened && out.capacity() > 65536 && out.capacity() - out.size() > out.size() / 2) {
        out.shrink_to_fit();
    }
}

}  // namespace pig::net

namespace GestioneServer::TCPBinario {

using pig::net::Bytes;
using pig::net::ByteView;

Bytes ConvertitoreStringa::FromString(std::string_view str) {
    if (str.empty()) return {};
    // One UTF-8 byte yields at most one unit of 2 bytes, so under this limit the result's size
    // also fits a signed 32-bit integer.
    if (str.size() > static_cast<std::size_t>(INT32_MAX / 2))
        throw std::length_error("text too long");
    Bytes out(pig::net::utf16le_size(str));
    pig::net::write_utf16le(str, out.data());
    return out;
}

std::string ConvertitoreStringa::ToString(ByteView bytes) {
    if (bytes.empty()) return {};
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 4))
        throw std::length_error("text too long");
    std::string out;
    pig::net::append_utf8(out, bytes);
    return out;
}

}  // namespace GestioneServer::TCPBinario
