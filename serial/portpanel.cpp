/*
 * Runs the window's port controls: it fills the port list, restores the remembered positions,
 * opens and closes the port and words what goes wrong for the user. startUp has to come first,
 * since it initialises the cComm object before asking it for ports. From then on a button click or
 * the PortLost signal enters here, cComm does the work, and the button state is read back from
 * PortOpen instead of being kept in the panel. Messages are put together by the helpers in the
 * unnamed namespace and leave through m_message.
 */
#include "serial/portpanel.h"

#include "base/settingsstore.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "serial/portoptions.h"
#include "serial/sio.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <cerrno>

namespace
{
// These constants are initialised from top to bottom, so kSection has to stay above the two keys
// built from it.
const QString kSection = QStringLiteral("Config/");
const QString kComPortKey = kSection + QStringLiteral("ComPort");
const QString kBaudrateKey = kSection + QStringLiteral("Baudrate");
const QString kCrLf = QStringLiteral("\r\n");

// A remembered list position; anything that is not a whole number is as good as absent.
int storedPosition(const QSettings &settings, const QString &key, int fallback)
{
    // The range is left to the caller: " 2 " gives 2 and "-4" gives -4, while "2.5" fails the
    // conversion and gives the fallback.
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const int position = value.toString().trimmed().toInt(&ok);
    return ok ? position : fallback;
}

QString dialoutHint()
{
    return PortPanel::tr(
        "请把当前用户加入 dialout 组 (sudo usermod -aG dialout $USER), 然后重新登录。");
}

// Why a listed device could not be opened, in a few words.
QString failureCause(const cComm::PortFailure &failure)
{
    switch (failure.kind) {
    case SioErrorKind::PermissionDenied:
        return PortPanel::tr("没有访问权限");
    case SioErrorKind::Busy:
        return PortPanel::tr("正被其他程序占用");
    case SioErrorKind::NotFound:
    case SioErrorKind::NotMapped:
        return PortPanel::tr("设备不存在");
    case SioErrorKind::NotSerial:
        return PortPanel::tr("不是串口设备");
    default:
        // Kinds without a wording of their own still show the system's reason when there is one.
        return failure.reason.isEmpty() ? PortPanel::tr("无法打开")
                                        : PortPanel::tr("无法打开 (%1)").arg(failure.reason);
    }
}

// One line per device ("COM3=/dev/ttyUSB7: 设备不存在"), then the dialout hint when a right is
// missing.
QString failureList(const QVector<cComm::PortFailure> &failures)
{
    QStringList lines;
    bool permission = false;
    for (const cComm::PortFailure &failure : failures) {
        // The path and the cause go in through one two-string arg call, so a "%3" inside a path is
        // not taken for the place of the cause.
        lines << QStringLiteral("COM%1=%2: %3")
                     .arg(failure.port)
                     .arg(failure.path, failureCause(failure));
        // The flag stays set once any device lacked the right, so the hint follows the list once
        // and not once per device.
        permission = permission || failure.kind == SioErrorKind::PermissionDenied;
    }
    if (permission)
        lines << PortPanel::tr("没有权限: ") + dialoutHint();
    return lines.join(kCrLf);
}

// Why the store refused a write, with the system's word for it.
QString storeWriteReason(const QString &path)
{
    // The file is tried before its folder. A store that was never written does not exist yet, so
    // it falls through to the folder check; when neither explains the refusal, the general wording
    // is returned.
    const QFileInfo file(path);
    const QString denied = qt_error_string(EACCES);
    if (file.exists() && !file.isWritable())
        return PortPanel::tr("文件不可写 (%1)").arg(denied);
    const QFileInfo folder(file.absolutePath());
    if (folder.exists() && !folder.isWritable())
        return PortPanel::tr("文件夹 %1 不可写 (%2)")
            .arg(QDir::toNativeSeparators(folder.filePath()), denied);
    return PortPanel::tr("无法写入");
}
QString settingsProblemsText(const QStringList &problems)
{
    return PortPanel::tr("设置 [Ports] 中有以下错误:") + kCrLf + problems.join(kCrLf);
}
} // namespace

// The panel keeps plain pointers to the widgets and to comm and deletes none of them. They are
// used later without a null check, so each must be valid for as long as the panel is in use.
PortPanel::PortPanel(const Controls &controls, cComm *comm, Messenger messenger, QObject *parent)
    : QObject(parent), m_ui(controls), m_comm(comm), m_message(std::move(messenger))
{
    connect(m_ui.cmdOpenPort, &QPushButton::clicked, this, &PortPanel::openClicked);
    connect(m_ui.cmdClosePort, &QPushButton::clicked, this, &PortPanel::closeClicked);
    connect(m_comm, &cComm::PortLost, this, &PortPanel::portLost);
}

int PortPanel::portNumberOf(const QString &entry)
{
    // One to three digits and nothing around them: "COM12" gives 12, while "com12", "COM1234" and
    // an empty entry give 0. "COM0" gives 0 as well, so callers cannot tell it from no match.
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
        // Item i must be the port ports.at(i), because the tooltip is set by that same index;
        // entries left in the list would shift the two apart.
        m_ui.ComboPort->clear();
        for (std::int32_t i = 0; i < count; ++i) {
            const int number = ports.at(i);
            m_ui.ComboPort->addItem(QStringLiteral("COM%1").arg(number));
            m_ui.ComboPort->setItemData(i, m_comm->portMap().description(number), Qt::ToolTipRole);
        }
        const int position = storedPosition(*settings, kComPortKey, 0);
        // A missing key selects the first port. A stored 4 in a list of three selects nothing,
        // rather than a port the user did not choose, and openClicked then returns on the empty
        // text.
        m_ui.ComboPort->setCurrentIndex(position >= 0 && position < count ? position : -1);
    } else {
        // The devices that exist but did not open are the likely answer to "why none".
        QString text = tr("未发现串口!");
        if (const QVector<cComm::PortFailure> failures = m_comm->lastListFailures();
            !failures.isEmpty())
            text += kCrLf + tr("以下设备无法打开:") + kCrLf + failureList(failures);
        if (const QStringList problems = m_comm->portListProblems(); !problems.isEmpty())
            text += kCrLf + settingsProblemsText(problems);
        m_message({text, tr("警告"), UserMessage::Kind::Information});
    }
    // Failures beside a non-empty list are kept for startUpNote instead of being shown in a
    // message. The line breaks of failureList become "; " because the note has to fit one line.
    if (count > 0 && !m_comm->lastListFailures().isEmpty())
        m_startUpNote =
            tr("以下设备无法打开, 未列入串口列表: ") +
            failureList(m_comm->lastListFailures()).replace(kCrLf, QStringLiteral("; "));
    // Entries of [Ports] that are wrong are the user's own writing: told in one message, with
    // the empty list's when nothing is listed.
    const QStringList problems = m_comm->portListProblems();
    if (count > 0 && !problems.isEmpty())
        m_message({settingsProblemsText(problems), QString(), UserMessage::Kind::Warning});
    const int rate = storedPosition(*settings, kBaudrateKey, 0);
    // Unlike the port, a rate position outside the list falls back to the first entry, so a rate
    // is selected whenever the list has one.
    m_ui.Combt->setCurrentIndex(rate >= 0 && rate < m_ui.Combt->count() ? rate : 0);
}

void PortPanel::SetButtonState()
{
    // Call this after every step that may change the port's state. The line settings are not
    // touched here; setLineSettingsLocked handles those.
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

// Tries to open the selected port, stores the two list positions whatever the outcome, and then
// reports. The positions are those current at the click, so a choice that failed to open is
// offered again at the next start.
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
    // Stored is the position in the list, not the COM number: with COM3 and COM7 listed, choosing
    // COM7 stores "1". startUp reads it back against the list it finds then.
    settings->setValue(kComPortKey, QString::number(m_ui.ComboPort->currentIndex()));
    settings->setValue(kBaudrateKey, QString::number(m_ui.Combt->currentIndex()));
    // Writing at once makes status() reflect this save, which reportStoreFailure looks at next.
    settings->sync();
    reportStoreFailure(*settings);

    if (result == cComm::Opened) {
        setLineSettingsLocked(true);
        const QString notice = m_comm->openNotice();
        // The set holds the notice texts, so the same text is shown once per panel, while a notice
        // that differs in any way is shown again.
        if (!notice.isEmpty() && !m_toldNotices.contains(notice)) {
            m_toldNotices.insert(notice);
            m_message({notice, QString(), UserMessage::Kind::Information});
        }
        return;
    }
    // A failed open leaves the line settings free, so the user can correct them and retry.
    setLineSettingsLocked(false);
    m_message({openFailureText(port, rate, result), QString(), UserMessage::Kind::Warning});
}

void PortPanel::reportStoreFailure(const QSettings &settings)
{
    // One message per panel is enough, as every further open would save and fail in the same way.
    // The flag is not reset by a later save that works.
    if (settings.status() == QSettings::NoError || m_storeFailureTold)
        return;
    m_storeFailureTold = true;
    const QString path = QDir::toNativeSeparators(settings.fileName());
    m_message({tr("无法保存串口和波特率的选择: %1").arg(path) + kCrLf +
                   tr("原因: %1").arg(storeWriteReason(settings.fileName())) + kCrLf +
                   tr("下次启动时将不会恢复这次的选择。"),
               QString(), UserMessage::Kind::Warning});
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
    QString text = tr("串口 COM%1 已断开, 已关闭。").arg(m_comm->portNo());
    const QString path = m_comm->portMap().devicePath(m_comm->portNo());
    if (isModbusTcpEntry(path))
        text += kCrLf +
                tr("与 Modbus TCP 网关 %1 的连接已断开 (网关关闭了连接, 或网络中断)。").arg(path);
    else if (isTcpEntry(path))
        text += kCrLf +
                tr("与网络串口服务器 %1 的连接已断开 (服务器关闭了连接, 或网络中断)。").arg(path);
    // Just these two kinds have a sentence of their own; for the others the system's reason below
    // has to explain the loss.
    switch (m_comm->lastLossKind()) {
    case SioErrorKind::HungUp:
        text += kCrLf + tr("设备已挂断 (对端已关闭)。");
        break;
    case SioErrorKind::Vanished:
        text += kCrLf + tr("设备已消失 (已拔出或已被移除)。");
        break;
    default:
        break;
    }
    if (!reason.isEmpty())
        text += kCrLf + tr("系统原因: ") + reason;
    text += kCrLf + tr("请检查连接后重新打开。");
    m_message({text, QString(), UserMessage::Kind::Warning});
}

// Expects the result of a failed OpenComm. BadRate and AlreadyOpen are settled by the result
// alone; for any other value the cause comes from cComm's last open error, so this must run before
// another open replaces it.
QString PortPanel::openFailureText(int port, int rate, int result) const
{
    const QString head = tr("串口 COM%1 打开失败: ").arg(port);
    if (result == cComm::BadRate)
        return head + tr("本软件不支持波特率 %1, 请选择其他波特率。").arg(rate);
    if (result == cComm::AlreadyOpen)
        return head + tr("已有串口打开, 请先关闭。");
    QString cause;
    switch (m_comm->lastOpenErrorKind()) {
    case SioErrorKind::Busy:
        cause = tr("该串口正被其他程序占用, 请先关闭占用它的程序。");
        break;
    case SioErrorKind::PermissionDenied:
        cause = tr("没有访问该串口的权限。") + dialoutHint();
        break;
    case SioErrorKind::NotMapped:
    case SioErrorKind::NotFound:
        cause = tr("找不到该串口设备, 请检查连接。");
        break;
    case SioErrorKind::Network:
        // Host, port and the system's reason are in the text already.
        return head + m_comm->lastOpenError();
    default:
        cause = tr("无法打开该串口。");
        break;
    }
    const QString reason = m_comm->lastOpenError();
    // The general sentence stays in front of the system's reason, so the message still makes sense
    // when there is no reason.
    if (!reason.isEmpty())
        cause += kCrLf + tr("系统原因: ") + reason;
    return head + cause;
}
