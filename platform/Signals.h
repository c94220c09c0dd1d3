#pragma once
#include <functional>

// SIGTERM, SIGINT and SIGHUP are caught and delivered, through a self-pipe read
// by a socket notifier, to onSignal on the thread that installed them (the
// user-interface thread; a QCoreApplication must exist).
void InstallTerminationSignals(std::function<void(int signalNumber)> onSignal);
void RemoveTerminationSignals();
