#include "net/message.hpp"

#include <stdexcept>

#include "net/block.hpp"
#include "net/text.hpp"

namespace pig::net {

Bytes encode_data_message(std::uint32_t number, ByteView command, std::span<const Bytes> params) {
    std::size_t size = 1 + 4 + command.size() + 1 + 4;
    for (const auto& p : params) {
        if (p.size() > kBlockLimit) {
            throw ConnessioneFallitaEccezzione("parameter of " + std::to_string(p.size()) +
                                               " bytes exceeds the limit");
        }
        size += p.size() + 5;
    }
    if (size > kBlockLimit) {
        // A frame that can never be written would sit in the resend list and stall the session.
        throw ConnessioneFallitaEccezzione("data message of " + std::to_string(size) +
                                           " bytes exceeds the limit");
    }
    for (auto b : command) {
        if (b == 0) throw std::invalid_argument("command byte 0");
    }
    Bytes out;
    out.reserve(size);
    out.push_back(kind::data);
    put_le(out, number);
    out.insert(out.end(), command.begin(), command.end());
    out.push_back(0);
    put_le(out, static_cast<std::int32_t>(params.size()));
    for (const auto& p : params) append_block(out, p);
    return out;
}

DataMessage read_data_message(Stream& stream) {
    DataMessage m;
    std::array<Byte, 4> four{};
    read_exact(stream, four);
    m.number = get_le<std::uint32_t>(four.data());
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

namespace {
Byte read_kind(MemoryReader& r) {
    Byte k = 0;
    read_exact(r, std::span<Byte>(&k, 1));
    return k;
}
}  // namespace

Payload parse_server_payload(ByteView payload) {
    MemoryReader r(payload);
    Payload p;
    p.kind = read_kind(r);
    switch (p.kind) {
        case kind::data:
            p.message = read_data_message(r);
            break;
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

Payload parse_client_payload(ByteView payload) {
    MemoryReader r(payload);
    Payload p;
    p.kind = read_kind(r);
    switch (p.kind) {
        case kind::data:
            p.message = read_data_message(r);
            break;
        case kind::session_resume:
            p.connection_id = ConvertitoreStringa::ToString(read_block(r));
            break;
        case kind::ack: {
            auto block = read_block(r);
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
