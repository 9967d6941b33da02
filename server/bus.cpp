#include "bus.hpp"

#include <vector>

namespace pig::server {

const char* bus_event_name(BusEvent e) {
    switch (e) {
        case BusEvent::connected:
            return "connected";
        case BusEvent::lost:
            return "lost";
        case BusEvent::back:
            return "back";
    }
    return "?";
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        cancel_ = std::move(other.cancel_);
        other.cancel_ = nullptr;
    }
    return *this;
}

void Subscription::reset() {
    if (!cancel_) return;
    auto cancel = std::move(cancel_);
    cancel_ = nullptr;
    cancel();
}

namespace {

constexpr std::size_t kMaxSubject = 255;

std::vector<std::string_view> tokens(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto dot = s.find('.', start);
        out.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

bool plain_token(std::string_view t) {
    if (t.empty()) return false;
    for (const char c : t) {
        if (c <= ' ' || c > '~' || c == '*' || c == '>') return false;
    }
    return true;
}

}  // namespace

bool valid_subject(std::string_view subject) {
    if (subject.empty() || subject.size() > kMaxSubject) return false;
    for (const auto t : tokens(subject)) {
        if (!plain_token(t)) return false;
    }
    return true;
}

bool valid_pattern(std::string_view pattern) {
    if (pattern.empty() || pattern.size() > kMaxSubject) return false;
    const auto ts = tokens(pattern);
    for (std::size_t i = 0; i < ts.size(); ++i) {
        if (ts[i] == "*") continue;
        if (ts[i] == ">" && i + 1 == ts.size()) continue;
        if (!plain_token(ts[i])) return false;
    }
    return true;
}

bool subject_matches(std::string_view pattern, std::string_view subject) {
    const auto p = tokens(pattern);
    const auto s = tokens(subject);
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == ">") return s.size() > i;
        if (i >= s.size()) return false;
        if (p[i] != "*" && p[i] != s[i]) return false;
    }
    return p.size() == s.size();
}

}  // namespace pig::server
