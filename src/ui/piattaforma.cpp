/*
 * Names the current platform, preferring a simulated name to the engine device's, and both queries
 * compare that one answer exactly, case included.
 */
#include "ui/piattaforma.hpp"

#include "engine/device.hpp"

namespace pig::ui {

namespace {
// A local static is built on first use, so it exists whenever a caller asks for it.
std::optional<std::string>& simulata() {
    static std::optional<std::string> nome;
    return nome;
}
}  // namespace

void simula_piattaforma(std::optional<std::string> nome) {
    simulata() = std::move(nome);
}

std::string piattaforma_corrente() {
    return simulata().value_or(engine::Device::platform());
}

bool IsAndroid::isAndroid() {
    return piattaforma_corrente() == "Android";
}

bool IsIOS::isIOS() {
    return piattaforma_corrente() == "iOS";
}

}  // namespace pig::ui
