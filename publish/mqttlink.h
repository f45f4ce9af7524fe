#pragma once

#include "publish/brokersettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

struct mosquitto;
class QSocketNotifier;

namespace publish
{
struct MosquittoLib;
}

// One connection to the broker through libmosquitto, driven by the Qt event loop on the
// caller's thread: the library's socket is watched by QSocketNotifiers (read always, write while
// the library has bytes to send) and a timer runs its keep-alive. A connection that cannot be
// made or is lost is made again with a growing wait (1, 2, 4 ... 30 s). Every connection is a
// clean session with a new library instance, so nothing the library held of the previous one
// is sent again behind the owner's back: the owner sends again what was not confirmed. The
// library is loaded when the first link is made; without it every start fails at once.
namespace publish
{

enum class LinkProblem {
    Unreachable, // no connection (refused, no route, a name that does not resolve, TLS failed)
    Refused,     // the broker answered and refused (credentials, not authorised)
    Lost,        // a connection that was up went down
    NoAnswer,    // connected, but the broker did not answer the connect in time
    NoLibrary,   // libmosquitto cannot be loaded or lacks a function: never tried again
};

class MqttLink : public QObject
{
    Q_OBJECT
public:
    struct Will {
        QByteArray topic;
        QByteArray payload;
    };

    MqttLink(BrokerSettings settings, QByteArray clientId, Will will, QObject *parent = nullptr);
    ~MqttLink() override;

    void start();
    // A connection now instead of after the running wait (when none is up or being made).
    void retryNow();
    // Disconnects without the will and stops reconnecting.
    void stop();
    bool isConnected() const { return m_connected; }

    // QoS 1. The message id that confirmed() will report, or none when not connected.
    std::optional<int> publish(const QByteArray &topic, const QByteArray &payload, bool retain);

    static constexpr std::chrono::seconds kFirstWait{1};
    static constexpr std::chrono::seconds kLongestWait{30};

signals:
    void connected();
    // `detail` is the system's or the library's reason (English, from libmosquitto or, for
    // NoLibrary, from the system's loader).
    void connectFailed(publish::LinkProblem problem, const QString &detail);
    void disconnected(publish::LinkProblem problem, const QString &detail);
    void confirmed(int mid);

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onPublish(mosquitto *, void *self, int mid);

    void connectNow();
    void readable();
    void writable();
    void misc();
    // After every call into the library: the write watch follows what it has to send, and a
    // loss it reported is acted on here, outside its callbacks.
    void settle(int rc);
    void fail(LinkProblem problem, const QString &detail);
    void teardown();
    QString reasonOf(int rc) const;

    BrokerSettings m_settings;
    QByteArray m_clientId;
    Will m_will;
    const MosquittoLib *m_lib = nullptr;
    QString m_noLibrary; // why m_lib is null
    mosquitto *m_mosq = nullptr;
    std::unique_ptr<QSocketNotifier> m_read;
    std::unique_ptr<QSocketNotifier> m_write;
    QTimer m_misc;
    QTimer m_retry;
    QTimer m_connectDeadline;
    std::chrono::seconds m_wait{kFirstWait};
    int m_inLibrary = 0; // inside a loop call, so maybe inside a callback
    bool m_running = false;
    bool m_connected = false;
    std::optional<std::pair<LinkProblem, QString>> m_pendingLoss;
};

} // namespace publish
