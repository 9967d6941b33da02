// Data messages (frame kind 0) and the parsing of whole payloads as each side reads them.
//   kind 0 | message number u32 | command bytes (non-zero) | 0x00 | count i32 | count blocks
// A decoded parameter list always starts with an empty entry, so wire parameter k is entry k.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "net/frame.hpp"

namespace pig::net {

// Received parameters; entry 0 is the empty entry put there by the reader.
using Parametri = std::vector<Bytes>;

struct DataMessage {
    std::uint32_t number = 0;
    Bytes command;
    Parametri params{Bytes{}};
    bool operator==(const DataMessage&) const = default;
};

// The payload of a data message. An empty parameter stands for an absent one (both are a block
// of length 0). Raises ConnessioneFallitaEccezzione for a parameter or a payload above the limit
// and std::invalid_argument for a zero command byte (it would end the command early).
Bytes encode_data_message(std::uint32_t number, ByteView command, std::span<const Bytes> params);

// One parameter of the one-pass encoder: bytes as they are, or a UTF-8 text that is written as
// UTF-16LE (what param_text gives) straight into the frame.
struct ParamRef {
    ParamRef(const Bytes& b) : bytes(b) {}  // NOLINT: a parameter list reads like the wire
    ParamRef(ByteView b) : bytes(b) {}      // NOLINT
    static ParamRef text(std::string_view utf8) {
        ParamRef p{ByteView{}};
        p.utf8 = utf8;
        p.is_text = true;
        return p;
    }
    ByteView bytes;
    std::string_view utf8;
    bool is_text = false;
};

// The whole frame of a data message (length, payload, end marker) written in one pass into one
// buffer allocated once: the bytes of encode_frame(Frame(encode_data_message(...))) with each
// text as param_text gives it, and the same errors.
Bytes encode_data_frame(std::uint32_t number, ByteView command, std::span<const ParamRef> params);
Bytes encode_data_frame(std::uint32_t number, ByteView command, std::span<const Bytes> params);

// A payload as read by one side. Fields beyond the kind are set only for kinds that carry them.
struct Payload {
    Byte kind = 0;
    std::string connection_id;  // server kind 1, client kind 2
    std::uint32_t ack = 0;      // kind 4
    DataMessage message;        // kind 0
};

// Reads the data message after the kind byte; bytes after the last parameter are ignored.
DataMessage read_data_message(class Stream& stream);
// The same over bytes in memory (the message after the kind byte), without a stream.
DataMessage parse_data_message(ByteView bytes);

// As the client reads the server's frames: 0 message, 1 id block, 4 raw u32, anything else
// nothing more. Raises ConnessioneFallitaEccezzione for a malformed payload.
Payload parse_server_payload(ByteView payload);
// As the server reads the client's frames: 0 message, 2 id block, 4 block of 4 bytes, anything
// else (1 request, 5 closing) nothing more.
Payload parse_client_payload(ByteView payload);

}  // namespace pig::net
