#include "frontends/exit_signals.hpp"

#include <signal.h>

#include <atomic>
#include <iterator>
#include <stdexcept>

namespace pig::frontends {
namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Written by the handler, read by the frame loop: lock-free, so safe in a handler.
std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

std::atomic<bool> installed{false};
struct sigaction previous[std::size(kEnding)];

extern "C" void record_signal(int signal) {
    int none = 0;
    received_signal.compare_exchange_strong(none, signal);
}

}  // namespace

ExitSignals::ExitSignals() {
    if (installed.exchange(true)) throw std::logic_error("exit signals are already handled");
    received_signal.store(0);
    for (std::size_t i = 0; i < std::size(kEnding); ++i) {
        sigaction(kEnding[i], nullptr, &previous[i]);
        if (previous[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = record_signal;
        sigemptyset(&action.sa_mask);
        // Reads and sleeps go on after the handler; the loop sees the flag within a frame.
        action.sa_flags = SA_RESTART;
        sigaction(kEnding[i], &action, nullptr);
    }
}

ExitSignals::~ExitSignals() {
    for (std::size_t i = 0; i < std::size(kEnding); ++i)
        sigaction(kEnding[i], &previous[i], nullptr);
    installed.store(false);
}

int ExitSignals::received() {
    return received_signal.load();
}

int exit_status_for_signal(int signal) {
    return 128 + signal;
}

}  // namespace pig::frontends
