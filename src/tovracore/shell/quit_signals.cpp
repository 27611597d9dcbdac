/*
 * Turns the signals that ask the program to end into a flag that stays set once raised.
 */
#include "tovracore/shell/quit_signals.h"

#include <csignal>

namespace {

// volatile sig_atomic_t is a type that a handler may write while the main code reads it.
volatile std::sig_atomic_t quitRequested = 0;

void onQuitSignal(int) { quitRequested = 1; }

}  // namespace

void installQuitSignalHandlers() {
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool quitSignalReceived() { return quitRequested != 0; }
