#include "serial/portpanel.h"

#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "serial/settingsstore.h"
#include "serial/sio.h"

#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace
{
const QString kSection = QStringLiteral("Config/");
const QString kComPortKey = kSection + QStringLiteral("ComPort");
const QString kBaudrateKey = kSection + QStringLiteral("Baudrate");

// A remembered list position; anything that is not a whole number is as good as absent.
int storedPosition(const QSettings &settings, const QString &key, int fallback)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const int position = value.toString().trimmed().toInt(&ok);
    return ok ? position : fallback;
}
} // namespace

PortPanel::PortPanel(const Controls &controls, cComm *comm, Messenger messenger, QObject *parent)
    : QObject(parent), m_ui(controls), m_comm(comm), m_message(std::move(messenger))
{
    connect(m_ui.cmdOpenPort, &QPushButton::clicked, this, &PortPanel::openClicked);
    connect(m_ui.cmdClosePort, &QPushButton::clicked, this, &PortPanel::closeClicked);
    connect(m_comm, &cComm::PortLost, this, &PortPanel::portLost);
}

int PortPanel::portNumberOf(const QString &entry)
{
    static const QRegularExpression pattern(QStringLiteral("^COM(\\d{1,3})$"));
    const QRegularExpressionMatch match = pattern.match(entry);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void PortPanel::startUp(QTimer *timerPCComm)
{
    m_ui.StopBit->setCurrentIndex(0);
    m_ui.Parity->setCurrentIndex(0);
    m_comm->InitObject(timerPCComm);
    SetButtonState();

    QVector<std::int32_t> ports;
    const std::int32_t count = m_comm->GetComPortList(ports);
    const auto settings = openAppSettings();
    if (count > 0) {
        m_ui.ComboPort->clear();
        for (std::int32_t i = 0; i < count; ++i) {
            const int number = ports.at(i);
            m_ui.ComboPort->addItem(QStringLiteral("COM%1").arg(number));
            m_ui.ComboPort->setItemData(i, PortMap::instance().description(number),
                                        Qt::ToolTipRole);
        }
        const int position = storedPosition(*settings, kComPortKey, 0);
        m_ui.ComboPort->setCurrentIndex(position >= 0 && position < count ? position : -1);
    } else {
        m_message(QStringLiteral("未发现串口!"), QStringLiteral("警告"), MessageKind::Information);
    }
    const QStringList problems = m_comm->portListProblems();
    if (!problems.isEmpty())
        m_message(QStringLiteral("设置 [Ports] 中有以下错误:\r\n") +
                      problems.join(QStringLiteral("\r\n")),
                  QString(), MessageKind::Warning);
    const int rate = storedPosition(*settings, kBaudrateKey, 0);
    m_ui.Combt->setCurrentIndex(rate >= 0 && rate < m_ui.Combt->count() ? rate : 0);
}

void PortPanel::SetButtonState()
{
    const bool open = m_comm->PortOpen();
    m_ui.ComboPort->setEnabled(!open);
    m_ui.cmdOpenPort->setEnabled(!open);
    m_ui.cmdClosePort->setEnabled(open);
}

void PortPanel::setLineSettingsLocked(bool locked)
{
    m_ui.Command1->setEnabled(!locked);
    m_ui.Combt->setEnabled(!locked);
    m_ui.StopBit->setEnabled(!locked);
    m_ui.Parity->setEnabled(!locked);
}

void PortPanel::openClicked()
{
    const QString entry = m_ui.ComboPort->currentText();
    if (entry.isEmpty())
        return;
    const int port = portNumberOf(entry);
    const int rate = m_ui.Combt->currentText().toInt();
    const int result =
        m_comm->OpenComm(port, rate, m_ui.StopBit->currentIndex(), m_ui.Parity->currentIndex());
    SetButtonState();

    const auto settings = openAppSettings();
    settings->setValue(kComPortKey, QString::number(m_ui.ComboPort->currentIndex()));
    settings->setValue(kBaudrateKey, QString::number(m_ui.Combt->currentIndex()));
    settings->sync();

    if (result == cComm::Opened) {
        setLineSettingsLocked(true);
        const QString notice = m_comm->openNotice();
        if (!notice.isEmpty() && !m_toldNotices.contains(notice)) {
            m_toldNotices.insert(notice);
            m_message(notice, QString(), MessageKind::Information);
        }
        return;
    }
    // A failed open leaves the line settings free, so the user can correct them and retry.
    setLineSettingsLocked(false);
    m_message(openFailureText(port, rate, result), QString(), MessageKind::Warning);
}

void PortPanel::closeClicked()
{
    m_comm->CloseComm();
    SetButtonState();
    setLineSettingsLocked(false);
}

void PortPanel::portLost(const QString &reason)
{
    SetButtonState();
    setLineSettingsLocked(false);
    QString text = QStringLiteral("串口 COM%1 已断开, 已关闭。").arg(m_comm->portNo());
    if (!reason.isEmpty())
        text += QStringLiteral("\r\n系统原因: ") + reason;
    text += QStringLiteral("\r\n请检查连接后重新打开。");
    m_message(text, QString(), MessageKind::Warning);
}

QString PortPanel::openFailureText(int port, int rate, int result) const
{
    const QString head = QStringLiteral("串口 COM%1 打开失败: ").arg(port);
    if (result == cComm::BadRate)
        return head + QStringLiteral("本软件不支持波特率 %1, 请选择其他波特率。").arg(rate);
    if (result == cComm::AlreadyOpen)
        return head + QStringLiteral("已有串口打开, 请先关闭。");
    QString cause;
    switch (m_comm->lastOpenErrorKind()) {
    case SioErrorKind::Busy:
        cause = QStringLiteral("该串口正被其他程序占用, 请先关闭占用它的程序。");
        break;
    case SioErrorKind::PermissionDenied:
        cause = QStringLiteral("没有访问该串口的权限。请把当前用户加入 dialout 组 "
                               "(sudo usermod -aG dialout $USER), 然后重新登录。");
        break;
    case SioErrorKind::NotMapped:
    case SioErrorKind::NotFound:
        cause = QStringLiteral("找不到该串口设备, 请检查连接。");
        break;
    case SioErrorKind::Network:
        // Host, port and the system's reason are in the text already.
        return head + m_comm->lastOpenError();
    default:
        cause = QStringLiteral("无法打开该串口。");
        break;
    }
    const QString reason = m_comm->lastOpenError();
    if (!reason.isEmpty())
        cause += QStringLiteral("\r\n系统原因: ") + reason;
    return head + cause;
}
