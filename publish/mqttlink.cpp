#include "publish/mqttlink.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>

namespace publish
{

namespace
{
constexpr int kKeepAliveSeconds = 30;
// The library's keep-alive and timeouts are checked this often.
constexpr std::chrono::milliseconds kMiscPeriod{1000};
// A broker that accepted the connection but does not answer its CONNECT is as good as none.
constexpr std::chrono::seconds kConnectAnswer{15};

QString reasonOf(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

void initLibrary()
{
    // A function's static, not std::call_once: that one's thread-local state would make the
    // programs link the dynamic loader itself.
    [[maybe_unused]] static const int initialised = mosquitto_lib_init();
}
} // namespace

MqttLink::MqttLink(BrokerSettings settings, QByteArray clientId, Will will, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_clientId(std::move(clientId)),
      m_will(std::move(will))
{
    initLibrary();
    m_misc.setInterval(kMiscPeriod);
    connect(&m_misc, &QTimer::timeout, this, &MqttLink::misc);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttLink::connectNow);
    m_connectDeadline.setSingleShot(true);
    connect(&m_connectDeadline, &QTimer::timeout, this,
            [this] { fail(LinkProblem::NoAnswer, QString()); });
}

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

void MqttLink::retryNow()
{
    if (!m_running || m_mosq)
        return;
    m_retry.stop();
    connectNow();
}

void MqttLink::stop()
{
    m_running = false;
    m_retry.stop();
    if (m_inLibrary > 0) {
        // Called from one of the library's callbacks, which hold its locks: after it returns.
        QTimer::singleShot(0, this, &MqttLink::stop);
        return;
    }
    if (m_mosq && m_connected) {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_write(m_mosq, 1);
    }
    teardown();
}

void MqttLink::connectNow()
{
    if (!m_running || m_mosq)
        return;
    m_pendingLoss.reset();
    m_mosq = mosquitto_new(m_clientId.constData(), true, this);
    if (!m_mosq) {
        fail(LinkProblem::Unreachable, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The owner keeps its own window of messages waiting for confirmation.
    mosquitto_max_inflight_messages_set(m_mosq, 0);
    mosquitto_connect_callback_set(m_mosq, &MqttLink::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttLink::onDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttLink::onPublish);
    int rc = mosquitto_will_set(m_mosq, m_will.topic.constData(), int(m_will.payload.size()),
                                m_will.payload.constData(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !m_settings.user.isEmpty())
        rc = mosquitto_username_pw_set(m_mosq, m_settings.user.toUtf8().constData(),
                                       m_settings.password.toUtf8().constData());
    if (rc == MOSQ_ERR_SUCCESS && m_settings.tls) {
        if (m_settings.caFile.isEmpty()) {
            rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            rc = mosquitto_tls_set(m_mosq, QFile::encodeName(m_settings.caFile).constData(),
                                   nullptr, nullptr, nullptr, nullptr);
        }
    }
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_connect_async(m_mosq, m_settings.host.toUtf8().constData(), m_settings.port,
                                     kKeepAliveSeconds);
    const int sock = rc == MOSQ_ERR_SUCCESS ? mosquitto_socket(m_mosq) : -1;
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
    settle(MOSQ_ERR_SUCCESS);
}

void MqttLink::readable()
{
    if (!m_mosq)
        return;
    ++m_inLibrary;
    const int rc = mosquitto_loop_read(m_mosq, 1);
    --m_inLibrary;
    settle(rc);
}

void MqttLink::writable()
{
    if (!m_mosq)
        return;
    ++m_inLibrary;
    const int rc = mosquitto_loop_write(m_mosq, 1);
    --m_inLibrary;
    settle(rc);
}

void MqttLink::misc()
{
    if (!m_mosq)
        return;
    ++m_inLibrary;
    int rc = mosquitto_loop_misc(m_mosq);
    // TLS may hold decrypted bytes that no readiness of the socket announces.
    if (rc == MOSQ_ERR_SUCCESS && m_settings.tls)
        rc = mosquitto_loop_read(m_mosq, 1);
    --m_inLibrary;
    settle(rc);
}

void MqttLink::settle(int rc)
{
    if (!m_mosq)
        return;
    if (rc != MOSQ_ERR_SUCCESS && !m_pendingLoss)
        m_pendingLoss = {m_connected ? LinkProblem::Lost : LinkProblem::Unreachable, reasonOf(rc)};
    if (m_pendingLoss) {
        const auto [problem, detail] = *m_pendingLoss;
        fail(problem, detail);
        return;
    }
    m_write->setEnabled(mosquitto_want_write(m_mosq));
}

std::optional<int> MqttLink::publish(const QByteArray &topic, const QByteArray &payload,
                                     bool retain)
{
    if (!m_mosq || !m_connected)
        return std::nullopt;
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, topic.constData(), int(payload.size()),
                                     payload.constData(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        if (!m_pendingLoss)
            m_pendingLoss = {LinkProblem::Lost, reasonOf(rc)};
        // Acted on from the event loop: the caller may be inside a callback of this link.
        QTimer::singleShot(0, this, [this] { settle(MOSQ_ERR_SUCCESS); });
        return std::nullopt;
    }
    if (m_write)
        m_write->setEnabled(mosquitto_want_write(m_mosq));
    return mid;
}

void MqttLink::onConnect(mosquitto *, void *self, int rc)
{
    auto *link = static_cast<MqttLink *>(self);
    link->m_connectDeadline.stop();
    if (rc != 0) {
        link->m_pendingLoss = {LinkProblem::Refused,
                               QString::fromUtf8(mosquitto_connack_string(rc))};
        return;
    }
    link->m_connected = true;
    link->m_wait = kFirstWait;
    emit link->connected();
}

void MqttLink::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *link = static_cast<MqttLink *>(self);
    if (!link->m_pendingLoss)
        link->m_pendingLoss = {link->m_connected ? LinkProblem::Lost : LinkProblem::Unreachable,
                               reasonOf(rc == 0 ? MOSQ_ERR_CONN_LOST : rc)};
}

void MqttLink::onPublish(mosquitto *, void *self, int mid)
{
    emit static_cast<MqttLink *>(self)->confirmed(mid);
}

void MqttLink::fail(LinkProblem problem, const QString &detail)
{
    const bool wasConnected = m_connected;
    teardown();
    if (wasConnected)
        emit disconnected(problem, detail);
    else
        emit connectFailed(problem, detail);
    if (!m_running)
        return;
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
    if (m_mosq) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    m_connected = false;
    m_pendingLoss.reset();
}

} // namespace publish
