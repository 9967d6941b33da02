// The ending signals are recorded for the frame loop instead of ending the process, and map to
// the conventional exit statuses; what was installed before comes back afterwards.
#include "frontends/exit_signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>

namespace {

using pig::frontends::exit_status_for_signal;
using pig::frontends::ExitSignals;

struct Ending {
    int signal;
    int status;
    const char* name;
};

constexpr Ending kEnding[] = {
    {SIGINT, 130, "SIGINT"},
    {SIGTERM, 143, "SIGTERM"},
    {SIGHUP, 129, "SIGHUP"},
    {SIGQUIT, 131, "SIGQUIT"},
};

void (*handler_of(int signal))(int) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

TEST(ExitSignals, EachEndingSignalIsRecordedAndGivesItsConventionalStatus) {
    for (const auto& e : kEnding) {
        SCOPED_TRACE(e.name);
        const ExitSignals signals;
        EXPECT_EQ(ExitSignals::received(), 0);
        // Under the default action the test process would end here.
        ASSERT_EQ(raise(e.signal), 0);
        EXPECT_EQ(ExitSignals::received(), e.signal);
        EXPECT_EQ(exit_status_for_signal(ExitSignals::received()), e.status);
    }
}

TEST(ExitSignals, TheFirstSignalIsTheOneThatCounts) {
    const ExitSignals signals;
    raise(SIGTERM);
    raise(SIGINT);
    EXPECT_EQ(ExitSignals::received(), SIGTERM);
}

void count_signal(int) {}

TEST(ExitSignals, WhatWasInstalledBeforeComesBackAndAnIgnoredSignalStaysIgnored) {
    signal(SIGHUP, SIG_IGN);
    signal(SIGTERM, count_signal);
    {
        const ExitSignals signals;
        EXPECT_EQ(handler_of(SIGHUP), SIG_IGN) << "a signal ignored at start, as under nohup";
        EXPECT_NE(handler_of(SIGTERM), count_signal);
        raise(SIGHUP);
        EXPECT_EQ(ExitSignals::received(), 0);
    }
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    EXPECT_EQ(handler_of(SIGTERM), count_signal);
    signal(SIGHUP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

TEST(ExitSignals, OneSetOfHandlersAtATime) {
    const ExitSignals signals;
    EXPECT_THROW(ExitSignals{}, std::logic_error);
}

}  // namespace
