// Frames: every unit on the connection, in both directions, is one data block whose content is
// the frame's payload; the payload's first byte is the frame kind. Builders for every kind of
// both directions (the reference server uses the server-side ones), and the whole frame as bytes.
#pragma once

#include <string>
#include <string_view>

#include "net/bytes.hpp"

namespace TieniConnessione {

class Frame {
  public:
    Frame() = default;
    explicit Frame(pig::net::Bytes payload) : dato(std::move(payload)) {}
    // Each payload byte in decimal followed by one space.
    std::string ToString() const;
    bool operator==(const Frame&) const = default;

    pig::net::Bytes dato;
};

}  // namespace TieniConnessione

namespace pig::net {

using TieniConnessione::Frame;

// Frame kinds. Kinds 1 and 5 mean different things by direction.
namespace kind {
inline constexpr Byte data = 0;               // both: a numbered data message
inline constexpr Byte session_request = 1;    // client: asks for a new session
inline constexpr Byte session_granted = 1;    // server: the connection id as a text block
inline constexpr Byte session_resume = 2;     // client: the connection id as a text block
inline constexpr Byte session_reset = 3;      // server: the session is gone
inline constexpr Byte ack = 4;                // server: raw u32; client: block holding a u32
inline constexpr Byte session_reset_alt = 5;  // server: handled exactly like 3
inline constexpr Byte closing = 5;            // client: leaving the session
}  // namespace kind

Frame frame_session_request();
Frame frame_session_resume(std::string_view connection_id);
Frame frame_client_ack(std::uint32_t number);
Frame frame_closing();

Frame frame_session_granted(std::string_view connection_id);
Frame frame_session_reset();
Frame frame_server_ack(std::uint32_t number);

// The whole frame as it travels: length, payload, end marker. Raises ConnessioneFallitaEccezzione
// for a payload above the limit.
Bytes encode_frame(const Frame& frame);

}  // namespace pig::net
