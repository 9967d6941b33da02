/*
 * Numbers outgoing messages and keeps their frames until acknowledged, takes incoming ones in
 * sequence, and gathers the links that have bytes to write until the thread's outermost batch
 * closes.
 */
#include "session.hpp"

#include <algorithm>

#include "log/log.hpp"

namespace pig::server {

net::Bytes Sequencing::number(const OutMessage& m) {
    const net::Byte cmd[2] = {m.group, m.code};
    auto frame = net::encode_data_frame(out_.numero, cmd, m.params);
    // Kept under the number the frame was encoded with, so this must come before the increment.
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
    const auto it =
        std::find_if(resend_.begin(), resend_.end(), [n](const Sent& s) { return s.number == n; });
    if (it == resend_.end()) return;
    // Acknowledgement is cumulative: with 4, 5 and 6 listed, 5 drops 4 and 5.
    resend_.erase(resend_.begin(), it + 1);
}

thread_local int SendBatch::depth_ = 0;
thread_local std::vector<std::shared_ptr<Link>> SendBatch::links_;

SendBatch::SendBatch() {
    ++depth_;
}

bool SendBatch::defer(std::shared_ptr<Link> link) {
    if (depth_ == 0) return false;
    links_.push_back(std::move(link));
    return true;
}

SendBatch::~SendBatch() {
    if (--depth_ != 0) return;
    // Taken out first: starting a write may open and close a batch of its own.
    auto links = std::move(links_);
    links_.clear();
    for (auto& l : links) {
        // Caught for each link: an exception leaving a destructor would end the process, and the
        // remaining links must still start.
        try {
            l->start_sending();
        } catch (const std::exception& e) {
            pig::log::log_error("a connection could not start writing: {}", e.what());
        }
    }
}

}  // namespace pig::server
