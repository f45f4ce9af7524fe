#pragma once

#include "cli/ending.h"
#include "modbus/outcome.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace modbus
{
class LineScheduler;
} // namespace modbus

namespace cli
{

// The scheduler's sender name of the program's own transactions.
QString senderName();

// Where a command talks: the line, the module's station, and the port's name for messages.
struct Target {
    modbus::LineScheduler *scheduler = nullptr;
    std::uint8_t station = 0;
    QString portName;
};

// The exit code of a transaction that failed, by its kind: an exception or a collision 1, no
// reply or a wrong reply 4, the line closed or gone 3.
int exitCodeFor(const modbus::Result &result);
// The words of a transaction that failed while doing `what`, naming the station and the port.
QString failureText(const modbus::Result &result, const QString &what, const Target &target);

// A command's transactions: a reply goes to its handler, every other outcome ends the run with
// its exit code and words. Nothing of it is called after the run ended or after it is gone.
class Exchange
{
public:
    using ReplyHandler = std::function<void(const QByteArray &reply)>;
    using ResultHandler = std::function<void(const modbus::Result &result)>;

    Exchange(Target target, Ending &ending);
    ~Exchange();
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    const Target &target() const { return m_target; }
    void transact(const QByteArray &request, int replyLength, const QString &what,
                  ReplyHandler onReply);
    // Every outcome to the handler, for a command that tells more of one kind than its words.
    void submit(const QByteArray &request, int replyLength, ResultHandler done);
    // Ends the run for a transaction that failed.
    void fail(const modbus::Result &result, const QString &what);

private:
    Target m_target;
    Ending &m_ending;
    QList<int> m_ids;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace cli
