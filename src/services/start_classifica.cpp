/*
 * Hands an address to the device's opener and logs both forms of failure, a false return and a
 * thrown standard exception.
 */
#include "services/start_classifica.hpp"

#include <exception>

#include "engine/device.hpp"
#include "log/log.hpp"

namespace pig::services {

void StartClassifica::mostraUrl(const std::string& url) {
    try {
        if (!engine::Device::open_url(url)) log::log_error("cannot open {}", url);
    } catch (const std::exception& e) {
        log::log_error("cannot open {}: {}", url, e.what());
    }
}

}  // namespace pig::services
