// Parameter encodings inside a data message, and their reading from a received parameter list.
//   text: UTF-16LE, no terminator | u64, i32: little-endian | byte | boolean: 1 = true
// Readers take parameter k (1-based; entry 0 is the reader's empty entry) and raise
// ParametroNonValido when it is missing or shorter than its type.
#pragma once

#include <stdexcept>
#include <string>

#include "net/message.hpp"

namespace pig::net {

class ParametroNonValido : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

Bytes param_text(std::string_view text);
Bytes param_u64(std::uint64_t v);
Bytes param_i32(std::int32_t v);
Bytes param_byte(std::uint8_t v);
Bytes param_bool(bool v);

// Entry k with at least `need` bytes.
const Bytes& param_at(const Parametri& p, std::size_t k, std::size_t need);

std::string read_text(const Parametri& p, std::size_t k);
std::uint64_t read_u64(const Parametri& p, std::size_t k);
std::int32_t read_i32(const Parametri& p, std::size_t k);
// Byte `offset` of parameter k (group-2 messages pack several values into one parameter).
std::uint8_t read_byte(const Parametri& p, std::size_t k, std::size_t offset = 0);
// True only when the byte is exactly 1.
bool read_bool(const Parametri& p, std::size_t k, std::size_t offset = 0);

}  // namespace pig::net
