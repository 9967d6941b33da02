/*
 * Turns numbered data messages into bytes and back, and sorts incoming payloads by their kind
 * byte. Encoding estimates the size, measures it exactly only when the estimate passes the limit,
 * then fills one buffer and trims it. Decoding has two routes: a stream read that starts after the
 * kind byte, and an in-memory parse that both payload functions use for kind 0. Those functions
 * are separate because a kind can mean different things by direction.
 */
#include "net/message.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "net/block.hpp"
#include "net/text.hpp"

namespace pig::net {

namespace {

std::size_t wire_size(const Bytes& p) {
    return p.size();
}
std::size_t wire_size(const ParamRef& p) {
    if (!p.is_text) return p.bytes.size();
    // Above this length twice the byte count could pass INT32_MAX, so the text is refused before
    // it is measured.
    if (p.utf8.size() > static_cast<std::size_t>(INT32_MAX / 2))
        throw std::length_error("text too long");
    return utf16le_size(p.utf8);
}

// Returns the position after the value so that calls chain; the caller must have sized the buffer.
template <class T>
Byte* put(Byte* o, T value) {
    auto a = le_bytes(value);
    std::memcpy(o, a.data(), a.size());
    return o + a.size();
}

Byte* put_bytes(Byte* o, ByteView b) {
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!b.empty()) std::memcpy(o, b.data(), b.size());
    return o + b.size();
}

Byte* put_block(Byte* o, const Bytes& p) {
    o = put(o, static_cast<std::uint32_t>(p.size()));
    o = put_bytes(o, p);
    *o++ = kEndMarker;
    return o;
}
Byte* put_block(Byte* o, const ParamRef& p) {
    if (!p.is_text) {
        o = put(o, static_cast<std::uint32_t>(p.bytes.size()));
        o = put_bytes(o, p.bytes);
    } else {
        // The UTF-16 length is known only after writing, so its four bytes are skipped and filled
        // in afterwards: "é", 2 bytes in UTF-8, gives length 2 under a bound of 4.
        Byte* len = o;
        o = write_utf16le(p.utf8, o + 4);
        put(len, static_cast<std::uint32_t>(o - len - 4));
    }
    *o++ = kEndMarker;
    return o;
}

// The most a parameter can take: a UTF-8 byte never gives more than two UTF-16LE bytes.
std::size_t size_bound(const Bytes& p) {
    return p.size();
}
std::size_t size_bound(const ParamRef& p) {
    if (!p.is_text) return p.bytes.size();
    if (p.utf8.size() > static_cast<std::size_t>(INT32_MAX / 2))
        throw std::length_error("text too long");
    return 2 * p.utf8.size();
}

template <class P>
std::size_t message_size(ByteView command, std::span<const P> params, bool exact) {
    // Kind, number, command with its closing zero, and count, then 5 bytes around each parameter:
    // a 3-byte command with parameters of 2 and 5 bytes gives 13 + 7 + 10 = 30.
    std::size_t size = 1 + 4 + command.size() + 1 + 4;
    for (const auto& p : params) size += (exact ? wire_size(p) : size_bound(p)) + 5;
    return size;
}

template <class P>
void check_limits(ByteView command, std::span<const P> params) {
    std::size_t size = 1 + 4 + command.size() + 1 + 4;
    for (const auto& p : params) {
        std::size_t n = wire_size(p);
        if (n > kBlockLimit) {
            throw ConnessioneFallitaEccezzione("parameter of " + std::to_string(n) +
                                               " bytes exceeds the limit");
        }
        size += n + 5;
    }
    if (size > kBlockLimit) {
        // A frame that can never be written would sit in the resend list and stall the session.
        throw ConnessioneFallitaEccezzione("data message of " + std::to_string(size) +
                                           " bytes exceeds the limit");
    }
}

// One buffer written front to back. Texts are sized by their bound, which is exact for ASCII,
// so the text is read once; only a message whose bound passes the limit is measured exactly
// first. `framed` adds the frame's own length and end marker around the payload.
template <class P>
Bytes encode(std::uint32_t number, ByteView command, std::span<const P> params, bool framed) {
    std::size_t bound = message_size(command, params, false);
    bool fits = bound <= kBlockLimit;
    for (const auto& p : params) fits = fits && size_bound(p) <= kBlockLimit;
    if (!fits) {
        check_limits(command, params);
        bound = message_size(command, params, true);
    }
    // The command ends at its first zero byte on the wire, so a zero inside it would make the
    // reader take the rest for the count.
    if (!command.empty() && std::memchr(command.data(), 0, command.size()) != nullptr)
        throw std::invalid_argument("command byte 0");

    const std::size_t head = framed ? 4 : 0;
    // Number 7, command "A" and no parameters, framed: the payload is 1 + 4 + 1 + 1 + 4 = 11 bytes
    // and the buffer 16.
    Bytes out(bound + head + (framed ? 1 : 0));
    Byte* o = out.data() + head;
    *o++ = kind::data;
    o = put(o, number);
    o = put_bytes(o, command);
    *o++ = 0;
    o = put(o, static_cast<std::int32_t>(params.size()));
    for (const auto& p : params) o = put_block(o, p);
    const auto size = static_cast<std::size_t>(o - out.data()) - head;
    if (framed) {
        put(out.data(), static_cast<std::uint32_t>(size));
        *o++ = kEndMarker;
    }
    const auto used = static_cast<std::size_t>(o - out.data());
    out.resize(used);
    // A non-ASCII text takes less than its bound; frames wait in resend lists, so give a large
    // difference back.
    if (out.capacity() - used > 4096 && out.capacity() - used > used / 4) out.shrink_to_fit();
    return out;
}

// Reads a payload held in memory front to back with the failures of the stream reader.
class Cursor {
  public:
    explicit Cursor(ByteView data) : data_(data) {}
    std::size_t left() const { return data_.size() - pos_; }
    const Byte* take(std::size_t n) {
        // Compares with what is left instead of adding to pos_, so a huge n cannot wrap round.
        if (left() < n) {
            throw ConnessioneFallitaEccezzione("stream ended after " + std::to_string(left()) +
                                               " of " + std::to_string(n) + " bytes");
        }
        const Byte* p = data_.data() + pos_;
        pos_ += n;
        return p;
    }

  private:
    ByteView data_;
    std::size_t pos_ = 0;
};

}  // namespace

Bytes encode_data_message(std::uint32_t number, ByteView command, std::span<const Bytes> params) {
    return encode(number, command, params, false);
}

Bytes encode_data_frame(std::uint32_t number, ByteView command, std::span<const ParamRef> params) {
    return encode(number, command, params, true);
}

Bytes encode_data_frame(std::uint32_t number, ByteView command, std::span<const Bytes> params) {
    return encode(number, command, params, true);
}

// Expects the kind byte to be consumed already.
DataMessage read_data_message(Stream& stream) {
    DataMessage m;
    std::array<Byte, 4> four{};
    read_exact(stream, four);
    m.number = get_le<std::uint32_t>(four.data());
    // The command has no length in front, so it is read one byte at a time to leave the count in
    // the stream.
    for (;;) {
        Byte b = 0;
        read_exact(stream, std::span<Byte>(&b, 1));
        if (b == 0) break;
        m.command.push_back(b);
    }
    read_exact(stream, four);
    auto count = get_le<std::int32_t>(four.data());
    for (std::int32_t i = 0; i < count; ++i) m.params.push_back(read_block(stream));
    return m;
}

DataMessage parse_data_message(ByteView bytes) {
    Cursor c(bytes);
    const auto number = get_le<std::uint32_t>(c.take(4));
    const Byte* start = bytes.data() + (bytes.size() - c.left());
    const void* zero = c.left() ? std::memchr(start, 0, c.left()) : nullptr;
    // Asking for one byte more than is left always throws, so zero is not null below.
    if (zero == nullptr) c.take(c.left() + 1);  // the command never ends
    const auto cmd_len = static_cast<std::size_t>(static_cast<const Byte*>(zero) - start);
    Bytes command(start, start + cmd_len);
    c.take(cmd_len + 1);
    const auto count = get_le<std::int32_t>(c.take(4));

    Parametri params;
    // Every block takes at least 5 bytes: a count beyond what is left reserves nothing extra.
    params.reserve(1 + std::min<std::size_t>(count > 0 ? std::size_t(count) : 0, c.left() / 5));
    // Index 0 stays empty, so the first parameter sent is found at index 1.
    params.emplace_back();
    // A negative count runs no pass, like zero; bytes after the last block are left unread.
    for (std::int32_t i = 0; i < count; ++i) {
        const auto len = get_le<std::uint32_t>(c.take(4));
        if (len > kBlockLimit) {
            throw ConnessioneFallitaEccezzione("read of " + std::to_string(len) +
                                               " bytes exceeds the limit");
        }
        const Byte* p = c.take(len);
        // Copied, so the result does not depend on the payload's buffer.
        params.emplace_back(p, p + len);
        if (*c.take(1) != kEndMarker) throw ConnessioneFallitaEccezzione("missing end marker");
    }
    return DataMessage{number, std::move(command), std::move(params)};
}

namespace {
Byte read_kind(MemoryReader& r) {
    Byte k = 0;
    read_exact(r, std::span<Byte>(&k, 1));
    return k;
}
}  // namespace

// Kinds without a case, such as 3 and 5, come back with the kind alone, and so do unknown ones;
// the caller decides what they mean.
Payload parse_server_payload(ByteView payload) {
    if (!payload.empty() && payload[0] == kind::data)
        return Payload{kind::data, {}, 0, parse_data_message(payload.subspan(1))};
    MemoryReader r(payload);
    Payload p;
    p.kind = read_kind(r);
    switch (p.kind) {
        case kind::session_granted:
            p.connection_id = ConvertitoreStringa::ToString(read_block(r));
            break;
        case kind::ack: {
            auto raw = read_bytes(r, 4);
            p.ack = get_le<std::uint32_t>(raw.data());
            break;
        }
        default:
            break;
    }
    return p;
}

// Kind 1 from a client is a request that carries nothing, so it falls to the default here, while
// kind 2 brings the connection id.
Payload parse_client_payload(ByteView payload) {
    if (!payload.empty() && payload[0] == kind::data)
        return Payload{kind::data, {}, 0, parse_data_message(payload.subspan(1))};
    MemoryReader r(payload);
    Payload p;
    p.kind = read_kind(r);
    switch (p.kind) {
        case kind::session_resume:
            p.connection_id = ConvertitoreStringa::ToString(read_block(r));
            break;
        case kind::ack: {
            auto block = read_block(r);
            // get_le reads four bytes, so a shorter block must stop here; in a longer one only the
            // first four count.
            if (block.size() < 4) throw ConnessioneFallitaEccezzione("short acknowledgement");
            p.ack = get_le<std::uint32_t>(block.data());
            break;
        }
        default:
            break;
    }
    return p;
}

}  // namespace pig::net
