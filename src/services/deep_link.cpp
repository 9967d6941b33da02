/*
 * Takes link addresses from other threads, checks them strictly and raises an event for the
 * accepted ones. consegna() only queues; poll() empties the queue, passes each address through
 * analizza_link, which matches the prefix and parses the query, and raises LinkActivated. The
 * mutex guards the queue and the cached configuration, but not the event, which belongs to the
 * main thread.
 */
#include "services/deep_link.hpp"

#include <nlohmann/json.hpp>

#include "engine/json_resource.hpp"
#include "log/log.hpp"

namespace pig::services {

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes one name or value: "%41" gives 4 * 16 + 1 = 65, 'A', and "%2B" gives a literal
// plus. None for a cut or non-hex escape, and for "%00", so that no decoded text holds a NUL.
std::optional<std::string> decodifica(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            if (i + 2 >= s.size()) return std::nullopt;
            const int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            const char d = static_cast<char>(hi * 16 + lo);
            if (d == '\0') return std::nullopt;
            out.push_back(d);
            // The loop's own ++i steps over the '%', these two over its digits.
            i += 2;
        } else if (c == '+') {
            out.push_back(' ');
        } else if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) {
            return std::nullopt;  // raw spaces, controls and bytes outside ASCII are not a URL's
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool inizia(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

}  // namespace

std::optional<std::map<std::string, std::string>> analizza_query(std::string_view query) {
    std::map<std::string, std::string> out;
    // No query at all is valid and gives an empty map, unlike an empty pair: "a=1&" is refused
    // because nothing follows the '&'.
    if (query.empty()) return out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t amp = query.find('&', pos);
        const std::string_view pair =
            query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        // Only the first '=' splits, so "a=b=c" gives a the value "b=c"; "a=" gives it an empty
        // one.
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos || eq == 0) return std::nullopt;
        auto name = decodifica(pair.substr(0, eq));
        auto value = decodifica(pair.substr(eq + 1));
        if (!name || !value || name->empty()) return std::nullopt;
        // Names are compared after decoding, so "a=1&%61=2" counts as a repeat and refuses the
        // link.
        if (!out.emplace(std::move(*name), std::move(*value)).second) return std::nullopt;
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
    return out;
}

std::optional<AttivazioneLink> analizza_link(std::string_view url, const LinkConfig& config) {
    if (url.size() > kMassimaLunghezzaLink) return std::nullopt;
    if (url.find('#') != std::string_view::npos) return std::nullopt;
    // The '?' is part of the prefix, so a longer path that merely begins with the configured one
    // does not match.
    const std::string share = config.address + config.path + "?";
    std::string_view query;
    if (inizia(url, "pig://friend?")) {
        query = url.substr(std::string_view("pig://friend?").size());
    } else if (inizia(url, "pig://friend/?")) {
        query = url.substr(std::string_view("pig://friend/?").size());
    } else if (!config.address.empty() && inizia(url, share)) {
        query = url.substr(share.size());
    } else {
        return std::nullopt;
    }
    auto q = analizza_query(query);
    if (!q) return std::nullopt;
    return AttivazioneLink{std::string(url), std::move(*q)};
}

LinkConfig LinkConfig::load() {
    LinkConfig c;
    engine::load_json_resource("Config/links", "link configuration", "using the defaults",
                               [&c](const nlohmann::json& doc) {
                                   LinkConfig r;
                                   r.address = doc.at("address").get<std::string>();
                                   r.path = doc.at("path").get<std::string>();
                                   if (!inizia(r.address, "https://"))
                                       throw std::invalid_argument("address is not https://");
                                   // Assigned only after both fields are read and checked, so a
                                   // partly valid document leaves the defaults whole.
                                   c = std::move(r);
                               });
    return c;
}

LinkReceiver& LinkReceiver::Instance() {
    static LinkReceiver r;
    return r;
}

void LinkReceiver::consegna(std::string url) {
    std::lock_guard lock(m_);
    coda_.push_back(std::move(url));
}

void LinkReceiver::set_config(LinkConfig c) {
    std::lock_guard lock(m_);
    config_ = std::move(c);
}

void LinkReceiver::poll() {
    std::vector<std::string> ora;
    LinkConfig config;
    {
        std::lock_guard lock(m_);
        if (coda_.empty()) return;
        // The queue is taken over under the lock, but the events are raised after its release: a
        // handler may then call consegna() without deadlocking on the mutex. What it queues waits
        // for the next poll.
        ora.swap(coda_);
        if (!config_) config_ = LinkConfig::load();
        config = *config_;
    }
    for (const auto& url : ora) {
        auto a = analizza_link(url, config);
        if (!a) {
            pig::log::log_info("link dropped, not one of this game's: {:.200}", url);
            continue;
        }
        LinkActivated.raise(*a);
    }
}

void LinkReceiver::reset() {
    LinkActivated.clear();
    std::lock_guard lock(m_);
    coda_.clear();
    // A configuration given through set_config() is forgotten too; the next poll with a link in
    // the queue loads it from the resource.
    config_.reset();
}

}  // namespace pig::services
