// The range a client address belongs to, for limits that count per client: an IPv4 address
// stands for itself, an IPv6 address for its /64 (what one home or host is usually given), and
// an IPv4-mapped IPv6 address for the IPv4 address inside it.
#pragma once

#include <string>
#include <string_view>

namespace pig::server {

// "192.0.2.7" -> "192.0.2.7"; "::ffff:192.0.2.7" -> "192.0.2.7";
// "2001:db8:1:2:aa::5" -> "2001:db8:1:2::/64". Text that is no address comes back unchanged.
std::string address_range(std::string_view address);

}  // namespace pig::server
