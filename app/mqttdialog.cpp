/*
 * Fills the form from the stored settings and turns it into a broker in accept(). The address is
 * parsed first, then the credentials file is read, and last the CA file is checked against the
 * address. A failed check shows its reason and leaves the dialog open with the settings and
 * m_broker unchanged; both are updated only after the last check, just before the dialog closes.
 */
#include "app/mqttdialog.h"

#include "base/settingsstore.h"
#include "ui_mqttdialog.h"

#include <QCoreApplication>
#include <QPushButton>

namespace
{
const QString kUrlKey = QStringLiteral("Mqtt/Url");
const QString kCredentialsKey = QStringLiteral("Mqtt/Credentials");
const QString kCaKey = QStringLiteral("Mqtt/Ca");
} // namespace

MqttDialog::MqttDialog(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::MqttDialog>())
{
    m_ui->setupUi(this);
    const auto settings = openAppSettings();
    m_ui->urlEdit->setText(settings->value(kUrlKey).toString());
    m_ui->credentialsEdit->setText(settings->value(kCredentialsKey).toString());
    m_ui->caEdit->setText(settings->value(kCaKey).toString());
    m_ui->errorLine->hide();
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &MqttDialog::accept);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &MqttDialog::reject);
}

MqttDialog::~MqttDialog() = default;

void MqttDialog::accept()
{
    // Only shows the reason; the caller has to return itself, or accept() would run on and close
    // the dialog.
    const auto refuse = [this](const QString &why) {
        m_ui->errorLine->setText(why);
        m_ui->errorLine->show();
    };
    const publish::ParsedUrl url = publish::parseBrokerUrl(m_ui->urlEdit->text());
    if (!url.settings) {
        refuse(url.error);
        return;
    }
    publish::BrokerSettings broker = *url.settings;
    const QString credentials = m_ui->credentialsEdit->text().trimmed();
    // An empty path is allowed: user and password then stay as the address parser left them.
    if (!credentials.isEmpty()) {
        const publish::ReadCredentials read = publish::readCredentialsFile(credentials);
        if (!read.credentials) {
            refuse(read.error);
            return;
        }
        broker.user = read.credentials->user;
        broker.password = read.credentials->password;
    }
    broker.caFile = m_ui->caEdit->text().trimmed();
    if (!broker.caFile.isEmpty() && !broker.tls) {
        refuse(QCoreApplication::translate("MqttDialog", "CA 证书只用于 mqtts:// 地址"));
        return;
    }
    const auto settings = openAppSettings();
    settings->setValue(kUrlKey, m_ui->urlEdit->text().trimmed());
    // The path of the file is stored, not the user and password read from it.
    settings->setValue(kCredentialsKey, credentials);
    settings->setValue(kCaKey, broker.caFile);
    m_broker = broker;
    QDialog::accept();
}
