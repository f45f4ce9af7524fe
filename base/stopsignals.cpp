/*
 * Turns signals into calls made from the event loop. onStopSignal writes the signal's number as
 * one byte into a pipe; a notifier on the read end wakes the loop, drains the pipe and calls
 * g_handler once for each byte. Pipe and handler are shared by the whole process, and both are set
 * before the signals are installed.
 */
#include "base/stopsignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int g_signalPipe[2] = {-1, -1};
std::function<void(int)> g_handler;

extern "C" void onStopSignal(int signalNumber)
{
    // Only async-signal-safe work here; the event loop does the rest.
    const auto byte = static_cast<unsigned char>(signalNumber);
    // The pipe does not block: when it is full the byte is dropped, rather than the program
    // hanging inside a signal handler.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

bool onStopSignals(std::initializer_list<int> signalNumbers, QObject *context,
                   std::function<void(int signalNumber)> handler)
{
    g_handler = std::move(handler);
    // Only the first call gets here, so the notifier belongs to the context given then.
    if (g_signalPipe[0] < 0) {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
        QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
            unsigned char drain[16];
            ssize_t n = 0;
            // The read end is non-blocking too: an empty pipe gives -1, which ends the loop.
            while ((n = ::read(g_signalPipe[0], drain, sizeof drain)) > 0)
                for (ssize_t i = 0; i < n; ++i)
                    if (g_handler)
                        g_handler(drain[i]);
        });
    }
    struct sigaction action {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : signalNumbers)
        if (sigaction(signalNumber, &action, nullptr) != 0)
            return false;
    return true;
}
