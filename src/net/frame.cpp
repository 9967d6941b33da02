/*
 * Builds the payloads of the non-data frames and turns a payload into its wire bytes. Each builder
 * puts the kind byte first and then whatever that kind carries. The outer length and end marker
 * come only from encode_frame.
 */
#include "net/frame.hpp"

#include "net/block.hpp"
#include "net/text.hpp"

namespace TieniConnessione {

std::string Frame::ToString() const {
    std::string s;
    for (auto b : dato) {
        s += std::to_string(b);
        s += ' ';
    }
    return s;
}

}  // namespace TieniConnessione

namespace pig::net {

namespace {
Frame with_text_block(Byte k, std::string_view text) {
    Bytes p{k};
    append_block(p, ConvertitoreStringa::FromString(text));
    return Frame(std::move(p));
}
}  // namespace

Frame frame_session_request() {
    return Frame(Bytes{kind::session_request});
}
Frame frame_session_resume(std::string_view id) {
    return with_text_block(kind::session_resume, id);
}
Frame frame_closing() {
    return Frame(Bytes{kind::closing});
}

// Number 5 gives ten bytes, 4, then 4 0 0 0, 5 0 0 0, 255; the server's form has no inner block.
Frame frame_client_ack(std::uint32_t number) {
    Bytes p{kind::ack};
    append_block(p, le_bytes(number));
    return Frame(std::move(p));
}

Frame frame_session_granted(std::string_view id) {
    return with_text_block(kind::session_granted, id);
}
Frame frame_session_reset() {
    return Frame(Bytes{kind::session_reset});
}

Frame frame_server_ack(std::uint32_t number) {
    Bytes p{kind::ack};
    put_le(p, number);
    return Frame(std::move(p));
}

Bytes encode_frame(const Frame& frame) {
    return encode_block(frame.dato);
}

}  // namespace pig::net
