/*
 * Numbers outgoing messages and keeps their encoded frames in order until an acknowledgement
 * covers them; incoming numbers go through TieniConnessione, which picks the acknowledgements due.
 */
#include "session.hpp"

#include <algorithm>

namespace pig::server {

net::Bytes Sequencing::number(const OutMessage& m) {
    const net::Byte cmd[2] = {m.group, m.code};
    auto frame = net::encode_data_frame(out_.numero, cmd, m.params);
    resend_.push_back({out_.numero, frame});
    bool wrapped = false;
    out_.Incrementa(wrapped);
    return frame;
}

bool Sequencing::accept(std::uint32_t m, std::vector<std::uint32_t>& acks) {
    auto due = TieniConnessione::ricevi(in_, m);
    if (!due) return false;
    acks.insert(acks.end(), due->begin(), due->end());
    return true;
}

void Sequencing::acknowledged(std::uint32_t n) {
    // Looked up by equality, not by size: numbers wrap, so a smaller one may be the newer.
    const auto it =
        std::find_if(resend_.begin(), resend_.end(), [n](const Sent& s) { return s.number == n; });
    if (it == resend_.end()) return;
    // One acknowledgement covers all before it: with 4, 5 and 6 held, n = 5 leaves 6.
    resend_.erase(resend_.begin(), it + 1);
}

}  // namespace pig::server
