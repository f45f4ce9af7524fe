#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The far end of a pseudo-terminal: the test holds the master, the code under test opens the
// slave as its serial port.
class Pty
{
public:
    struct Line {
        bool valid = false;
        std::uint32_t outputSpeed = 0;
        std::uint32_t inputSpeed = 0;
        bool twoStopBits = false;
        bool parity = false;
        int dataBits = 0;
    };

    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slave; }
    int master() const { return m_master; }

    // Writes every byte to the master, running the event loop while the terminal is full.
    bool writeAll(const QByteArray &bytes, int timeoutMs = 10000);
    // Reads from the master without running the event loop, until count bytes or the timeout.
    QByteArray read(int count, int timeoutMs);
    // The slave's line settings as the kernel holds them (termios2, so custom speeds show).
    Line line() const;
    void closeMaster();

private:
    int m_master = -1;
    QString m_slave;
};
