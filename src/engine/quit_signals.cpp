/*
 * Turns a termination signal into one callback on the event loop: the handler sends a byte through
 * a socket pair, and a notifier on the other end reads it and runs the callback. WebAssembly and
 * platforms other than Unix get an install that does nothing.
 */
#include "quit_signals.hpp"

#include <QObject>
#include <QtGlobal>

#if defined(Q_OS_UNIX) && !defined(Q_OS_WASM)
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#endif

namespace tavu {

#if defined(Q_OS_UNIX) && !defined(Q_OS_WASM)

namespace {

constexpr int SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};
// A handler may do next to nothing: it writes a byte that the event loop reads.
int wake[2] = {-1, -1};

void on_signal(int sig) {
    const char byte = static_cast<char>(sig);
    (void)!::write(wake[1], &byte, 1);
}

}  // namespace

void QuitSignals::install(QObject* owner, std::function<void()> quit) {
    if (wake[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wake) != 0) return;
    auto* notifier = new QSocketNotifier(wake[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner,
                     [notifier, quit = std::move(quit)] {
                         char byte = 0;
                         (void)!::read(wake[0], &byte, 1);
                         notifier->setEnabled(false);
                         // Restored before quit() runs: with the handler still in place, a second
                         // signal would only write another byte that the disabled notifier
                         // ignores.
                         for (int sig : SIGNALS)
                             std::signal(sig, SIG_DFL);
                         quit();
                     });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the handler resume where they can, instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int sig : SIGNALS)
        ::sigaction(sig, &action, nullptr);
}

#else

void QuitSignals::install(QObject*, std::function<void()>) {}

#endif

}  // namespace tavu
