#pragma once

#include "publish/publisher.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// The live view's publishing: its station's cycles to the broker the dialog chose, through the
// same publisher as `poll --mqtt` (queue below the user's data folder). What happens is kept
// as one line for the window's status line.
class MqttPublishing : public QObject
{
    Q_OBJECT
public:
    using Clock = publish::Publisher::Clock;
    explicit MqttPublishing(Clock clock, QObject *parent = nullptr);
    ~MqttPublishing() override;

    bool active() const { return m_broker.has_value(); }
    // Starts publishing to this broker (from the next cycle); false with `error` when its queue
    // cannot be opened.
    bool start(const publish::BrokerSettings &broker, QString *error);
    // The stations go offline on the broker; the queue is kept.
    void stop();
    void publish(std::uint8_t station, const live::Cycle &cycle);
    QString statusText() const { return m_status; }

signals:
    void statusChanged();

private:
    bool openFor(std::uint8_t station, QString *error);

    Clock m_clock;
    std::optional<publish::BrokerSettings> m_broker;
    std::unique_ptr<publish::Publisher> m_publisher;
    std::optional<std::uint8_t> m_station;
    QString m_status;
};
