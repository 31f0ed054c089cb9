#pragma once

#include <signal.h>

namespace velmoria {

// Every signal whose default action ends the process, the faults among them (the real-time
// signals, SIGRTMIN to SIGRTMAX, end it too). Linux's list: SIGSTKFLT and SIGPWR are its own.
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGALRM, SIGUSR1,
                                 SIGUSR2, SIGPIPE, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ,
                                 SIGIO,   SIGPWR,  SIGSYS,  SIGSTKFLT, SIGTRAP, SIGABRT,
                                 SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};

}  // namespace velmoria
