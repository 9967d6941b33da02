// The deep-link receiver: one instance for the program, raising an event when a link is opened,
// with the link's address and its query parameters. The desktop one (LinkReceiver) is fed from
// any thread (the command line, the link socket) and raises on the main thread in poll();
// tests feed it directly.
//
// Addresses taken: pig://friend?QUERY and the share address configured in "Config/links"
// ({"address": "https://pig.example.org/", "path": "amico"}) followed by ?QUERY. The query is
// parsed strictly: name=value pairs split by '&', percent-decoding (%XX) and '+' as a space;
// a malformed escape or a repeated name refuses the whole link.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/event.hpp"

namespace pig::services {

struct AttivazioneLink {
    std::string url;
    std::map<std::string, std::string> query;
};

struct LinkConfig {
    std::string address = "https://pig.example.org/";
    std::string path = "amico";
    // "Config/links" when it can be read, else the defaults (logged).
    static LinkConfig load();
};

// The longest address taken, from the command line or the socket.
inline constexpr std::size_t kMassimaLunghezzaLink = 2048;

// The query of an address this game opens, or none (another address, a malformed query).
std::optional<AttivazioneLink> analizza_link(std::string_view url, const LinkConfig& config);
// "a=1&b=%20x" -> {a: 1, b: " x"}; none when malformed.
std::optional<std::map<std::string, std::string>> analizza_query(std::string_view query);

class LinkReceiver {
  public:
    static LinkReceiver& Instance();

    engine::Event<const AttivazioneLink&> LinkActivated;

    // Any thread: queues an address for the main thread (malformed ones are logged and dropped
    // in poll()).
    void consegna(std::string url);
    // Main thread: raises LinkActivated for every queued address this game opens.
    void poll();
    void set_config(LinkConfig c);
    void reset();

  private:
    std::mutex m_;
    std::vector<std::string> coda_;
    std::optional<LinkConfig> config_;
};

}  // namespace pig::services
