// Data blocks: a 32-bit little-endian length (at most 4,000,000), the content, the end marker
// 0xFF. Whole frames and every parameter of a data message are blocks. Free functions over any
// Stream, so the client's handler and the reference server read and write them the same way.
// Every length is checked against the limit before anything is allocated or written.
#pragma once

#include "net/errors.hpp"
#include "net/stream.hpp"

namespace pig::net {

// Reads exactly out.size() bytes; a stream that ends first raises ConnessioneFallitaEccezzione.
void read_exact(Stream& stream, std::span<Byte> out);

// LeggiBytes: exactly len bytes; len above the limit raises before anything is read.
Bytes read_bytes(Stream& stream, std::uint32_t len);
// ReadData: one block's content; an over-long length or a missing end marker raises.
Bytes read_block(Stream& stream);
// ControllaChiave: reads one byte and raises unless it is 0xFF.
void check_end_marker(Stream& stream);

// InviaBytes: the bytes as they are; more than the limit raises and nothing is written.
void write_bytes(Stream& stream, ByteView bytes);
// InviaData: one block (length, bytes, end marker) in one write.
void write_block(Stream& stream, ByteView bytes);
// InviaChiave: the end marker alone.
void write_end_marker(Stream& stream);

// Appends one block to a buffer (the fast path of the message builder).
void append_block(Bytes& out, ByteView content);
// One block as a new buffer.
Bytes encode_block(ByteView content);

}  // namespace pig::net
