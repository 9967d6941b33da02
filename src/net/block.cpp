/*
 * Frames content as length, bytes and end marker, and takes such blocks apart again. Reading goes
 * from read_block through read_bytes to read_exact, which is where a short stream shows up;
 * writing goes straight to the stream or into a buffer. Length, end and marker failures raise the
 * same exception type, and a stream that raised midway is no longer at a block boundary.
 */
#include "net/block.hpp"

#include <string>

namespace pig::net {

namespace {
void check_limit(std::uint64_t len, const char* what) {
    if (len > kBlockLimit) {
        throw ConnessioneFallitaEccezzione(std::string(what) + " of " + std::to_string(len) +
                                           " bytes exceeds the limit");
    }
}
}  // namespace

// read_some may deliver fewer bytes than asked for, so the loop goes on from where it stopped; 0
// means the stream has ended. An empty span reads nothing.
void read_exact(Stream& stream, std::span<Byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        std::size_t n = stream.read_some(out.subspan(done));
        if (n == 0) {
            throw ConnessioneFallitaEccezzione("stream ended after " + std::to_string(done) +
                                               " of " + std::to_string(out.size()) + " bytes");
        }
        done += n;
    }
}

Bytes read_bytes(Stream& stream, std::uint32_t len) {
    check_limit(len, "read");
    // A stream that does not know how much is left skips this check and fails in read_exact
    // instead.
    if (auto left = stream.remaining(); left && *left < len) {
        // The same failure the read would end with, without allocating for bytes that are absent.
        throw ConnessioneFallitaEccezzione("stream ends " + std::to_string(*left) +
                                           " bytes before the " + std::to_string(len) +
                                           " announced");
    }
    Bytes out(len);
    read_exact(stream, out);
    return out;
}

Bytes read_block(Stream& stream) {
    std::array<Byte, 4> len{};
    read_exact(stream, len);
    Bytes content = read_bytes(stream, get_le<std::uint32_t>(len.data()));
    check_end_marker(stream);
    return content;
}

void check_end_marker(Stream& stream) {
    Byte b = 0;
    read_exact(stream, std::span<Byte>(&b, 1));
    if (b != kEndMarker) throw ConnessioneFallitaEccezzione("missing end marker");
}

void write_bytes(Stream& stream, ByteView bytes) {
    check_limit(bytes.size(), "write");
    stream.write(bytes);
}

void write_block(Stream& stream, ByteView bytes) {
    check_limit(bytes.size(), "block");
    // The limit check above comes first, so the size fits 32 bits and the cast loses nothing.
    auto len = le_bytes(static_cast<std::uint32_t>(bytes.size()));
    static constexpr Byte marker = kEndMarker;
    // Three bytes 0A 0B 0C go out as 03 00 00 00 0A 0B 0C FF.
    stream.write({ByteView(len), bytes, ByteView(&marker, 1)});
}

void write_end_marker(Stream& stream) {
    static constexpr Byte marker = kEndMarker;
    stream.write(ByteView(&marker, 1));
}

void append_block(Bytes& out, ByteView content) {
    check_limit(content.size(), "block");
    put_le(out, static_cast<std::uint32_t>(content.size()));
    out.insert(out.end(), content.begin(), content.end());
    out.push_back(kEndMarker);
}

Bytes encode_block(ByteView content) {
    Bytes out;
    // Five more than the content: four length bytes and the marker.
    out.reserve(content.size() + 5);
    append_block(out, content);
    return out;
}

}  // namespace pig::net
