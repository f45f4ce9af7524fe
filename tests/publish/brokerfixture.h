#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// A real broker (Debian's mosquitto) of the test's own on a free port of 127.0.0.1, with its
// configuration and its persistence in the test's folder, and a persistent subscriber
// (mosquitto_sub -c) that reads what reaches it across the broker's restarts.
namespace testbroker
{

bool available(); // mosquitto and mosquitto_sub are installed

struct Message {
    QString topic;
    QByteArray payload;
};

class Broker
{
public:
    // `extra`: configuration lines for the listener (TLS files, password file).
    explicit Broker(QString folder, QStringList extra = {});
    ~Broker();
    Broker(const Broker &) = delete;
    Broker &operator=(const Broker &) = delete;

    // Starts it on its port (a free one the first time, the same afterwards) and waits until it
    // accepts connections; false with the broker's output in `error`.
    bool start(QString *error);
    // SIGTERM, so that it writes its persistence, and waits for it to end.
    bool stop();
    quint16 port() const { return m_port; }
    QString folder() const { return m_folder; }

private:
    QString m_folder;
    QStringList m_extra;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

class Subscriber
{
public:
    // `arguments`: more of mosquitto_sub's (TLS, user), e.g. {"--cafile", path}.
    Subscriber(const Broker &broker, QString clientId, QString topicFilter,
               QStringList arguments = {});
    ~Subscriber();
    Subscriber(const Subscriber &) = delete;
    Subscriber &operator=(const Subscriber &) = delete;

    // Starts mosquitto_sub and waits until its subscription is confirmed.
    bool start(QString *error);
    void stop();
    // What arrived so far (the event loop must run to gather it).
    QList<Message> messages();

private:
    void gather();

    const Broker &m_broker;
    QString m_clientId;
    QString m_filter;
    QStringList m_arguments;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QList<Message> m_messages;
    bool m_subscribed = false;
};

// The first occurrence of each sequence number of the station's state messages, in the order
// they arrived (a subscriber drops a repeat by its number).
QList<qint64> sequenceOf(const QList<Message> &messages, const QString &prefix, int station);
// The last payload on a topic, or none.
std::optional<QByteArray> lastOn(const QList<Message> &messages, const QString &topic);

} // namespace testbroker
