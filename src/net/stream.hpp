// Byte streams the block reader and writer work on: a socket (socket_stream.hpp), a payload in
// memory while it is parsed, or a growing buffer while a message is built.
#pragma once

#include <initializer_list>
#include <optional>

#include "net/bytes.hpp"

namespace pig::net {

class Stream {
  public:
    virtual ~Stream() = default;
    // Reads at least one and at most out.size() bytes; 0 means the end of the stream.
    virtual std::size_t read_some(std::span<Byte> out) = 0;
    // Writes all parts, in order, as one piece where the stream can.
    virtual void write(std::span<const ByteView> parts) = 0;
    virtual void flush() {}
    // Bytes still readable when the stream knows them (memory); none for a socket. Lets the
    // reader refuse an announced length before it allocates.
    virtual std::optional<std::size_t> remaining() const { return std::nullopt; }

    void write(ByteView bytes) { write(std::span<const ByteView>(&bytes, 1)); }
    void write(std::initializer_list<ByteView> parts) {
        write(std::span<const ByteView>(parts.begin(), parts.size()));
    }
};

// Reads a payload held in memory; it is not copied and must outlive the reader.
class MemoryReader final : public Stream {
  public:
    explicit MemoryReader(ByteView data) : data_(data) {}
    std::size_t read_some(std::span<Byte> out) override;
    void write(std::span<const ByteView> parts) override;
    std::optional<std::size_t> remaining() const override { return data_.size() - pos_; }
    std::size_t position() const { return pos_; }

  private:
    ByteView data_;
    std::size_t pos_ = 0;
};

// Appends everything written to a buffer it owns; reading gives the end of the stream.
class BufferWriter final : public Stream {
  public:
    BufferWriter() = default;
    explicit BufferWriter(std::size_t reserve) { out_.reserve(reserve); }
    std::size_t read_some(std::span<Byte>) override { return 0; }
    void write(std::span<const ByteView> parts) override {
        for (auto p : parts) out_.insert(out_.end(), p.begin(), p.end());
    }
    Bytes& bytes() { return out_; }
    Bytes take() { return std::move(out_); }

  private:
    Bytes out_;
};

}  // namespace pig::net
