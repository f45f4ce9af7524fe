#pragma once

#include "publish/brokersettings.h"

#include <QDialog>
#include <memory>
#include <optional>

namespace Ui
{
class MqttDialog;
}

// 实时监测 → 发布到 MQTT…: the broker of `poll --mqtt` (address, credentials file, CA file),
// checked before the dialog closes. The last choice is remembered in the settings ([Mqtt]).
class MqttDialog : public QDialog
{
    Q_OBJECT
public:
    explicit MqttDialog(QWidget *parent = nullptr);
    ~MqttDialog() override;

    Ui::MqttDialog *ui() const { return m_ui.get(); }
    // The broker, with the credentials read from their file; set when accepted.
    const std::optional<publish::BrokerSettings> &broker() const { return m_broker; }

    void accept() override;

private:
    std::unique_ptr<Ui::MqttDialog> m_ui;
    std::optional<publish::BrokerSettings> m_broker;
};
