#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A module that answers at the wire's pace with no programmed gap: on a pseudo-terminal, where a
// request arrives at once, its reply begins when the request's last byte would have crossed the
// line at the rate (10 bits a byte) and goes out byte by byte at that pace; no frame gap, no
// turnaround, so that what a client takes around a transaction is all its own. (A reply sooner
// than the line allows is one the tool rightly refuses as belonging to no request.) It answers
// like the simulator's register map (functions 03, 06, 16, any station) and stamps, on
// CLOCK_MONOTONIC, each request's first byte and each reply's last byte handed to the line.
namespace bench
{

// CLOCK_MONOTONIC in nanoseconds: the clock the peer stamps with, for the caller's own stamps.
std::int64_t monotonicNs();

class WirePeer
{
public:
    struct Exchange {
        std::int64_t requestFirstByteNs = 0;
        std::int64_t replyLastByteNs = 0;
    };

    explicit WirePeer(int rate = 9600);
    ~WirePeer();
    WirePeer(const WirePeer &) = delete;
    WirePeer &operator=(const WirePeer &) = delete;

    // Opens the pseudo-terminal, links `link` to it and starts answering; false with why.
    bool start(const QString &link, QString *why);
    void stop();
    // The exchanges since the last call, oldest first.
    std::vector<Exchange> takeExchanges();

private:
    void serve();
    // Answers every whole request at the front of `pending`; drops bytes that begin none.
    void answer(QByteArray &pending, std::int64_t firstByteNs);

    struct Module;
    std::unique_ptr<Module> m_module;
    std::int64_t m_byteNs; // one byte's time on the line
    int m_master = -1;
    int m_slave = -1; // held, so that the master never reads a hang-up between clients
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Exchange> m_exchanges;
};

} // namespace bench
