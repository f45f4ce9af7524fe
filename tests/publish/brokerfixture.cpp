/*
 * Runs mosquitto and mosquitto_sub as child processes for tests and turns the subscriber's output
 * into messages. Broker::start() writes a configuration, launches the broker and polls its port. A
 * Subscriber takes that port from the Broker it refers to, so the Broker must be started first.
 * Its output flows through gather() into a list that messages() returns, and sequenceOf() and
 * lastOn() search such a list. Waiting is done with QTest::qWait(), because QProcess reports
 * output and exits through the event loop.
 */
#include "tests/publish/brokerfixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QtGlobal>
#include <optional>
#include <set>

namespace testbroker
{

namespace
{
// Far above what a loaded machine needs to start a broker.
constexpr int kStartLimitMs = 20000;
const QString kMosquitto = QStringLiteral("/usr/sbin/mosquitto");
const QString kMosquittoSub = QStringLiteral("/usr/bin/mosquitto_sub");

// Listening on port 0 makes the system pick an unused port. The server closes when it goes out of
// scope, which leaves the number for mosquitto to bind. If listening fails the result is 0, which
// start() also reads as "no port chosen yet".
quint16 freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}
} // namespace

bool available()
{
    return QFile::exists(kMosquitto) && QFile::exists(kMosquittoSub);
}

Broker::Broker(QString folder, QStringList extra)
    : m_folder(std::move(folder)), m_extra(std::move(extra))
{
}

Broker::~Broker()
{
    stop();
}

bool Broker::start(QString *error)
{
    if (m_process)
        return true;
    // The port is chosen once and kept through stop(), so a client that reconnects after a restart
    // finds the broker at the same address.
    if (m_port == 0)
        m_port = freePort();
    QFile conf(m_folder + QStringLiteral("/mosquitto.conf"));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = conf.errorString();
        return false;
    }
    // Started as root, mosquitto would otherwise switch to its own unprivileged user, which may
    // not be able to write its persistence in the test's folder. Logging to stderr puts the reason
    // for a failed start into `error`.
    QStringList lines{QStringLiteral("listener %1 127.0.0.1").arg(m_port),
                      QStringLiteral("persistence true"),
                      QStringLiteral("persistence_location %1/").arg(m_folder),
                      QStringLiteral("user root"), QStringLiteral("log_dest stderr")};
    // With an explicit listener mosquitto 2 refuses anonymous clients by default, so they are
    // allowed unless `extra` has its own line. With "allow_anonymous false" in `extra`, only that
    // line is written.
    if (!std::any_of(m_extra.begin(), m_extra.end(),
                     [](const QString &l) { return l.startsWith(u"allow_anonymous"); }))
        lines << QStringLiteral("allow_anonymous true");
    // These follow the listener line because mosquitto applies listener options such as the TLS
    // files to the listener named before them.
    lines << m_extra;
    conf.write((lines.join(u'\n') + u'\n').toUtf8());
    // Closing flushes the buffered text, so mosquitto reads a complete file.
    conf.close();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(kMosquitto, {QStringLiteral("-c"), conf.fileName()});
    if (!m_process->waitForStarted(kStartLimitMs)) {
        *error = m_process->errorString();
        m_process.reset();
        return false;
    }
    const QDeadlineTimer deadline(kStartLimitMs);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(1000))
            return true;
        // A broker that has already exited, for instance over a bad configuration line, ends the
        // wait at once instead of using up the 20 seconds.
        if (m_process->state() == QProcess::NotRunning)
            break;
        QTest::qWait(50);
    }
    *error = QString::fromLocal8Bit(m_process->readAll());
    // The output has to be read before this call, since stop() destroys the process object.
    stop();
    return false;
}

bool Broker::stop()
{
    if (!m_process)
        return true;
    m_process->terminate();
    // A false result tells the caller that the broker did not end by itself within the limit, so
    // its persistence may not have been written.
    const bool ended = m_process->waitForFinished(kStartLimitMs);
    if (!ended) {
        m_process->kill();
        m_process->waitForFinished(kStartLimitMs);
    }
    m_process.reset();
    return ended;
}

Subscriber::Subscriber(const Broker &broker, QString clientId, QString topicFilter,
                       QStringList arguments)
    : m_broker(broker), m_clientId(std::move(clientId)), m_filter(std::move(topicFilter)),
      m_arguments(std::move(arguments))
{
}

Subscriber::~Subscriber()
{
    stop();
}

bool Subscriber::start(QString *error)
{
    m_process = std::make_unique<QProcess>();
    // -d tells the subscription's confirmation; -v puts the topic before each payload, and -N
    // leaves out the line end of the payload, so each message ends with the record marker.
    QStringList args{QStringLiteral("-h"),
                     QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"),
                     QString::number(m_broker.port()),
                     QStringLiteral("-c"),
                     QStringLiteral("-i"),
                     m_clientId,
                     QStringLiteral("-q"),
                     QStringLiteral("1"),
                     QStringLiteral("-t"),
                     m_filter,
                     QStringLiteral("-d"),
                     QStringLiteral("-F"),
                     QStringLiteral("MQTTMSG %t %p")};
    args << m_arguments;
    // Its output goes to a pipe: line by line, not when its buffer fills.
    args.prepend(kMosquittoSub);
    args.prepend(QStringLiteral("-oL"));
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // The connection ends with the process object. gather() uses m_process, so the pointer must
    // stay set for as long as output can arrive.
    QObject::connect(m_process.get(), &QProcess::readyRead, [this] { gather(); });
    m_process->start(QStringLiteral("stdbuf"), args);
    if (!m_process->waitForStarted(kStartLimitMs)) {
        *error = m_process->errorString();
        return false;
    }
    const QDeadlineTimer deadline(kStartLimitMs);
    while (!m_subscribed && !deadline.hasExpired() && m_process->state() == QProcess::Running)
        QTest::qWait(20);
    if (!m_subscribed)
        *error = QString::fromLocal8Bit(m_pending);
    return m_subscribed;
}

void Subscriber::stop()
{
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(kStartLimitMs))
        m_process->kill();
    // This matters after kill(): the process is reaped before its object is destroyed. After a
    // normal end it returns at once.
    m_process->waitForFinished(kStartLimitMs);
    m_process.reset();
}

// Output arrives in arbitrary pieces, so only whole lines are taken and the rest stays in
// m_pending. "MQTTMSG p/7/st" followed by "ate {}" and a line end gives one message, at the second
// call.
void Subscriber::gather()
{
    m_pending += m_process->readAll();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line.contains("received SUBACK"))
            m_subscribed = true;
        if (!line.startsWith("MQTTMSG "))
            continue;
        // Skips the 8 characters of "MQTTMSG ". The first space then ends the topic, and later
        // spaces belong to the payload. An empty payload still has that space before it and
        // becomes empty bytes.
        const QByteArray rest = line.mid(8);
        const qsizetype space = rest.indexOf(' ');
        m_messages.append(
            {QString::fromUtf8(rest.left(space)), space < 0 ? QByteArray() : rest.mid(space + 1)});
    }
}

QList<Message> Subscriber::messages()
{
    // After stop() there is no process to read, but the messages gathered earlier are still
    // returned.
    if (m_process)
        gather();
    return m_messages;
}

QList<qint64> sequenceOf(const QList<Message> &messages, const QString &prefix, int station)
{
    const QString topic = QStringLiteral("%1/%2/state").arg(prefix).arg(station);
    std::set<qint64> seen;
    QList<qint64> order;
    for (const Message &m : messages) {
        if (m.topic != topic)
            continue;
        // A payload that is not a JSON object, or has no seq, counts as -1, so such messages add
        // at most one -1 to the result.
        const qint64 seq = QJsonDocument::fromJson(m.payload).object().value(u"seq").toInteger(-1);
        // insert() reports whether the number was new, so arrivals 1, 2, 2, 3, 1 give 1, 2, 3.
        if (seen.insert(seq).second)
            order.append(seq);
    }
    return order;
}

// Searches from the newest message back. No message on the topic gives nullopt, which differs from
// a message with an empty payload.
std::optional<QByteArray> lastOn(const QList<Message> &messages, const QString &topic)
{
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->topic == topic)
            return it->payload;
    return std::nullopt;
}

} // namespace testbroker
