#pragma once

#include "sim/line_settings.h"

#include <QByteArray>
#include <QString>

// The far end of the simulator's pseudo-terminal, as a serial tool would hold it: raw, at a
// chosen speed and stop bits, read without blocking so the test's event loop keeps running.
class PtyClient
{
public:
    PtyClient() = default;
    PtyClient(const PtyClient &) = delete;
    PtyClient &operator=(const PtyClient &) = delete;
    ~PtyClient() { close(); }

    bool open(const QString &path, const sim::LineSettings &line);
    bool configure(const sim::LineSettings &line);
    bool send(const QByteArray &bytes);
    // Everything received so far (reads what has arrived first).
    const QByteArray &pull();
    QByteArray take();
    // True once the other side has closed the pseudo-terminal.
    bool hungUp() const;
    void close();

private:
    int m_fd = -1;
    QByteArray m_in;
};
