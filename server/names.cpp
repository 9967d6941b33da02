#include "names.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <stdexcept>
#include <vector>

namespace pig::server {

std::optional<std::string> clean_name(std::string_view utf8) {
    std::vector<UChar32> cps;
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto len = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < len;) {
        UChar32 c;
        // The macro advances i past the sequence it read, which is why the loop header has no
        // increment.
        U8_NEXT(s, i, len, c);
        if (c < 0) return std::nullopt;  // malformed UTF-8
        cps.push_back(c);
    }
    std::size_t b = 0, e = cps.size();
    while (b < e && u_isUWhiteSpace(cps[b])) ++b;
    while (e > b && u_isUWhiteSpace(cps[e - 1])) --e;
    // Blank input ends with e equal to b. The limit applies after trimming: 22 code points with a
    // space at each end leave 20 and pass.
    if (e == b || e - b > kMaxNameLength) return std::nullopt;
    std::string out;
    for (std::size_t i = b; i < e; ++i) {
        const auto type = u_charType(cps[i]);
        if (type == U_CONTROL_CHAR || type == U_SURROGATE || cps[i] > 0x10FFFF) {
            return std::nullopt;
        }
        char buf[4];
        std::int32_t n = 0;
        UBool err = false;
        U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), n, 4, cps[i], err);
        if (err) return std::nullopt;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

namespace {

// ICU makes the instance once and shares it between threads safely, but inside a library the
// thread sanitizer does not see; a static of our own makes the hand-over visible to it.
const icu::Normalizer2& case_folding() {
    static const icu::Normalizer2* const norm = [] {
        UErrorCode status = U_ZERO_ERROR;
        const auto* n = icu::Normalizer2::getNFKCCasefoldInstance(status);
        if (U_FAILURE(status) || n == nullptr) {
            throw std::runtime_error("ICU case folding unavailable");
        }
        return n;
    }();
    return *norm;
}

}  // namespace

std::string name_key(std::string_view cleaned_utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* norm = &case_folding();
    const auto src = icu::UnicodeString::fromUTF8(
        icu::StringPiece(cleaned_utf8.data(), static_cast<std::int32_t>(cleaned_utf8.size())));
    const auto folded = norm->normalize(src, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU case folding failed");
    std::string out;
    folded.toUTF8String(out);
    return out;
}

}  // namespace pig::server
