/*
 * Each attempt runs one round: connectNow() makes a library instance and watches its socket, then
 * readable(), writable() and misc() run the library's loop calls and hand the result to settle().
 * The library's callbacks arrive inside those calls, so a loss is only noted there in
 * m_pendingLoss, and settle() passes it to fail() once the library has returned. fail() tears the
 * instance down, emits one signal and arms the retry timer, which leads back to connectNow().
 * m_mosq is non-null only while a connection is up or being made, and the entry points test it
 * first.
 */
#include "publish/mqttlink.h"

#include "publish/mosquittolib.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

namespace publish
{

namespace
{
// By the MQTT rules a broker that hears nothing for one and a half times this, here 45 s, drops
// the client and publishes its will.
constexpr int kKeepAliveSeconds = 30;
// The library's keep-alive and timeouts are checked this often.
constexpr std::chrono::milliseconds kMiscPeriod{1000};
// A broker that accepted the connection but does not answer its CONNECT is as good as none.
constexpr std::chrono::seconds kConnectAnswer{15};
} // namespace

// Call it right after the failing call: errno is read here and a later system call may overwrite
// it.
QString MqttLink::reasonOf(int rc) const
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(m_lib->strError(rc));
}

MqttLink::MqttLink(BrokerSettings settings, QByteArray clientId, Will will, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_clientId(std::move(clientId)),
      m_will(std::move(will))
{
    // A library that does not load is not reported here but by connectNow(), when signals can
    // already be connected.
    m_lib = mosquittoLib(&m_noLibrary);
    m_misc.setInterval(kMiscPeriod);
    connect(&m_misc, &QTimer::timeout, this, &MqttLink::misc);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttLink::connectNow);
    m_connectDeadline.setSingleShot(true);
    connect(&m_connectDeadline, &QTimer::timeout, this,
            [this] { fail(LinkProblem::NoAnswer, QString()); });
}

// With the count at zero stop() tears down at once. A postponed stop() would be discarded with
// this object and leave the library's instance undestroyed.
MqttLink::~MqttLink()
{
    m_inLibrary = 0;
    stop();
}

void MqttLink::start()
{
    if (m_running)
        return;
    m_running = true;
    m_wait = kFirstWait;
    connectNow();
}

// The wait already reached is kept: if this attempt fails too, the next one comes after the grown
// wait, not after the first.
void MqttLink::retryNow()
{
    if (!m_running || m_mosq)
        return;
    m_retry.stop();
    connectNow();
}

void MqttLink::stop()
{
    // Cleared before anything else, so that a failure arriving while the stop is postponed does
    // not arm the retry timer again.
    m_running = false;
    m_retry.stop();
    if (m_inLibrary > 0) {
        // Called from one of the library's callbacks, which hold its locks: after it returns.
        QTimer::singleShot(0, this, &MqttLink::stop);
        return;
    }
    // The DISCONNECT packet has to leave before teardown() closes the socket: a broker discards
    // the will only when it has received one. A loss noted during these calls is cleared by
    // teardown().
    if (m_mosq && m_connected) {
        m_lib->disconnect(m_mosq);
        m_lib->loopWrite(m_mosq, 1);
    }
    teardown();
}

void MqttLink::connectNow()
{
    if (!m_running || m_mosq)
        return;
    m_pendingLoss.reset();
    if (!m_lib) {
        fail(LinkProblem::NoLibrary, m_noLibrary);
        return;
    }
    // The last argument comes back to the callbacks as `self`. True asks for a clean session.
    m_mosq = m_lib->create(m_clientId.constData(), true, this);
    if (!m_mosq) {
        fail(LinkProblem::Unreachable, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_lib->intOption(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The owner keeps its own window of messages waiting for confirmation.
    m_lib->maxInflightMessagesSet(m_mosq, 0);
    m_lib->connectCallbackSet(m_mosq, &MqttLink::onConnect);
    m_lib->disconnectCallbackSet(m_mosq, &MqttLink::onDisconnect);
    m_lib->publishCallbackSet(m_mosq, &MqttLink::onPublish);
    // The will and the credentials travel in the CONNECT packet and TLS must be set up before the
    // handshake, so all of it comes before connectAsync(). The first step that fails skips the
    // rest, and its code reaches the one fail() below.
    int rc = m_lib->willSet(m_mosq, m_will.topic.constData(), int(m_will.payload.size()),
                            m_will.payload.constData(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !m_settings.user.isEmpty())
        rc = m_lib->usernamePwSet(m_mosq, m_settings.user.toUtf8().constData(),
                                  m_settings.password.toUtf8().constData());
    if (rc == MOSQ_ERR_SUCCESS && m_settings.tls) {
        if (m_settings.caFile.isEmpty()) {
            rc = m_lib->intOption(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            rc = m_lib->tlsSet(m_mosq, QFile::encodeName(m_settings.caFile).constData(), nullptr,
                               nullptr, nullptr, nullptr);
        }
    }
    if (rc == MOSQ_ERR_SUCCESS)
        rc = m_lib->connectAsync(m_mosq, m_settings.host.toUtf8().constData(), m_settings.port,
                                 kKeepAliveSeconds);
    // A success that leaves no socket counts as a failure too, and is then reported as no
    // connection.
    const int sock = rc == MOSQ_ERR_SUCCESS ? m_lib->socket(m_mosq) : -1;
    if (sock < 0) {
        fail(LinkProblem::Unreachable, reasonOf(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_NO_CONN : rc));
        return;
    }
    m_read = std::make_unique<QSocketNotifier>(sock, QSocketNotifier::Read);
    connect(m_read.get(), &QSocketNotifier::activated, this, &MqttLink::readable);
    m_write = std::make_unique<QSocketNotifier>(sock, QSocketNotifier::Write);
    connect(m_write.get(), &QSocketNotifier::activated, this, &MqttLink::writable);
    m_misc.start();
    m_connectDeadline.start(kConnectAnswer);
    // A new notifier is enabled, and an idle socket is nearly always writable: this switches the
    // write watch off unless there is something to send, or it would fire on every turn of the
    // event loop.
    settle(MOSQ_ERR_SUCCESS);
}

void MqttLink::readable()
{
    if (!m_mosq)
        return;
    // While this is raised, a stop() called from a slot of connected() or confirmed() is
    // postponed, so the instance is not destroyed under the running call.
    ++m_inLibrary;
    const int rc = m_lib->loopRead(m_mosq, 1);
    --m_inLibrary;
    settle(rc);
}

void MqttLink::writable()
{
    if (!m_mosq)
        return;
    ++m_inLibrary;
    const int rc = m_lib->loopWrite(m_mosq, 1);
    --m_inLibrary;
    settle(rc);
}

void MqttLink::misc()
{
    if (!m_mosq)
        return;
    ++m_inLibrary;
    int rc = m_lib->loopMisc(m_mosq);
    // TLS may hold decrypted bytes that no readiness of the socket announces.
    if (rc == MOSQ_ERR_SUCCESS && m_settings.tls)
        rc = m_lib->loopRead(m_mosq, 1);
    --m_inLibrary;
    settle(rc);
}

void MqttLink::settle(int rc)
{
    // The call that publish() posts may arrive after the connection is gone.
    if (!m_mosq)
        return;
    // A reason noted by a callback came first and is more exact: after a refused CONNECT the error
    // code of the same read does not turn Refused into Unreachable.
    if (rc != MOSQ_ERR_SUCCESS && !m_pendingLoss)
        m_pendingLoss = {m_connected ? LinkProblem::Lost : LinkProblem::Unreachable, reasonOf(rc)};
    if (m_pendingLoss) {
        // A copy, because fail() resets m_pendingLoss in teardown() before it emits the detail.
        const auto [problem, detail] = *m_pendingLoss;
        fail(problem, detail);
        return;
    }
    m_write->setEnabled(m_lib->wantWrite(m_mosq));
}

std::optional<int> MqttLink::publish(const QByteArray &topic, const QByteArray &payload,
                                     bool retain)
{
    if (!m_mosq || !m_connected)
        return std::nullopt;
    int mid = 0;
    const int rc = m_lib->publishMessage(m_mosq, &mid, topic.constData(), int(payload.size()),
                                         payload.constData(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        if (!m_pendingLoss)
            m_pendingLoss = {LinkProblem::Lost, reasonOf(rc)};
        // Acted on from the event loop: the caller may be inside a callback of this link.
        QTimer::singleShot(0, this, [this] { settle(MOSQ_ERR_SUCCESS); });
        return std::nullopt;
    }
    // Bytes the library could not send at once would otherwise wait for the next settle(), up to a
    // second away on the misc timer.
    if (m_write)
        m_write->setEnabled(m_lib->wantWrite(m_mosq));
    return mid;
}

void MqttLink::onConnect(mosquitto *, void *self, int rc)
{
    auto *link = static_cast<MqttLink *>(self);
    link->m_connectDeadline.stop();
    // Only noted: the library is still working on this instance, and the settle() after the read
    // tears it down.
    if (rc != 0) {
        link->m_pendingLoss = {LinkProblem::Refused,
                               QString::fromUtf8(link->m_lib->connackString(rc))};
        return;
    }
    // Set before the signal, so that a slot may publish at once. The wait starts over only here,
    // so a broker that takes connections but refuses the login is still asked less and less often.
    link->m_connected = true;
    link->m_wait = kFirstWait;
    emit link->connected();
}

// Code 0 means a disconnect that was asked for, whose text would name no error, so it is told as a
// lost connection.
void MqttLink::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *link = static_cast<MqttLink *>(self);
    if (!link->m_pendingLoss)
        link->m_pendingLoss = {link->m_connected ? LinkProblem::Lost : LinkProblem::Unreachable,
                               link->reasonOf(rc == 0 ? MOSQ_ERR_CONN_LOST : rc)};
}

void MqttLink::onPublish(mosquitto *, void *self, int mid)
{
    emit static_cast<MqttLink *>(self)->confirmed(mid);
}

void MqttLink::fail(LinkProblem problem, const QString &detail)
{
    // Read before teardown() clears it: it decides which of the two signals is sent.
    const bool wasConnected = m_connected;
    teardown();
    if (wasConnected)
        emit disconnected(problem, detail);
    else
        emit connectFailed(problem, detail);
    // A library that did not load is not looked for again: waiting would change nothing.
    if (!m_running || problem == LinkProblem::NoLibrary)
        return;
    // m_running is tested after the signal, so a slot that calls stop() also prevents this retry.
    // The wait doubles up to the limit: after 16 s comes 30 s, not 32 s.
    m_retry.start(m_wait);
    m_wait = std::min(m_wait * 2, std::chrono::seconds(kLongestWait));
}

void MqttLink::teardown()
{
    m_misc.stop();
    m_connectDeadline.stop();
    // The watches go before the library closes their socket.
    m_read.reset();
    m_write.reset();
    // May run with nothing open. Without an instance m_lib is not touched, which may be null then.
    if (m_mosq) {
        m_lib->destroy(m_mosq);
        m_mosq = nullptr;
    }
    m_connected = false;
    m_pendingLoss.reset();
}

} // namespace publish
