/*
 * Hands live cycles to one publisher at a time, made for one broker and one station. m_broker
 * tells whether publishing is on, and a cycle from another station replaces m_publisher. stop()
 * keeps m_station, so a later start() can open the publisher at once and report an error; while no
 * station is known yet, publish() opens it with the first cycle.
 */
#include "app/mqttpublishing.h"

#include <QCoreApplication>

MqttPublishing::MqttPublishing(Clock clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock))
{
}

MqttPublishing::~MqttPublishing()
{
    stop();
}

bool MqttPublishing::start(const publish::BrokerSettings &broker, QString *error)
{
    stop();
    // Has to be set before openFor(), which takes the broker from here.
    m_broker = broker;
    m_status = QCoreApplication::translate("MqttPublishing", "MQTT: 发布到 %1").arg(broker.url());
    emit statusChanged();
    if (m_station && !openFor(*m_station, error)) {
        m_broker.reset();
        return false;
    }
    return true;
}

bool MqttPublishing::openFor(std::uint8_t station, QString *error)
{
    if (m_publisher) {
        // Another station: the one before goes offline, its queue stays for later.
        // Gone once it has said goodbye; never inside its own call.
        publish::Publisher *old = m_publisher.release();
        old->stop([old] { old->deleteLater(); });
    }
    publish::PublishOptions o;
    o.broker = *m_broker;
    o.stations = {station};
    o.queueRoot = publish::Publisher::defaultQueueRoot(o.broker);
    o.queueBytes = publish::queueLimitFromSettings();
    auto p = std::make_unique<publish::Publisher>(o, m_clock);
    if (!p->open(error))
        return false;
    // Connected before start(), so that events raised while starting reach the status line too.
    connect(p.get(), &publish::Publisher::event, this, [this](const publish::PublishEvent &e) {
        m_status = publish::eventWords(e);
        emit statusChanged();
    });
    p->start();
    m_publisher = std::move(p);
    m_station = station;
    return true;
}

void MqttPublishing::stop()
{
    if (m_publisher) {
        // Gone once it has said goodbye; never inside its own call.
        publish::Publisher *old = m_publisher.release();
        old->stop([old] { old->deleteLater(); });
    }
    if (m_broker) {
        m_broker.reset();
        m_status.clear();
        emit statusChanged();
    }
}

void MqttPublishing::publish(std::uint8_t station, const live::Cycle &cycle)
{
    if (!m_broker)
        return;
    // A failed open leaves m_publisher empty, so the next cycle tries again even when its station
    // is the same.
    if (!m_publisher || m_station != station) {
        QString error;
        m_station = station;
        if (!openFor(station, &error)) {
            m_status = error;
            emit statusChanged();
            return;
        }
    }
    m_publisher->publish(station, cycle);
}
