/*
 * Turns the port argument into a port map entry, opens it and words a failure on one line.
 * choosePort() runs first and narrows the map where it can; openPort() then opens the number it
 * returned and uses its name in messages.
 */
#include "cli/line.h"

#include "serial/ccomm.h"
#include "serial/openfailure.h"
#include "serial/portmap.h"
#include <QCoreApplication>
#include <algorithm>

namespace cli
{

std::optional<PortChoice> choosePort(PortMap &map, const QString &port, QString *error)
{
    // "COM" and one to three digits, in any case; by hand, since a regular expression costs a
    // compile at every start.
    const QStringView digits = QStringView(port).mid(3);
    // "com7" passes with digits "7", while a bare "COM" or "COM1234" fails the test and is taken
    // as a path.
    const bool comName =
        port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && !digits.isEmpty() &&
        digits.size() <= 3 &&
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!comName) {
        // A path: the one entry of the map, so that nothing else is looked at.
        map.setExplicit({{1, port}});
        map.setSystemPortsEnabled(false);
        return PortChoice{1, port};
    }
    // Three digits at most, so toInt() cannot overflow; "COM007" gives 7 and "COM0" is refused
    // below.
    const int number = digits.toInt();
    if (number < 1 || number > PortMap::kMaxPort) {
        *error = QCoreApplication::translate("cli", "%1: COM 号必须是 1 到 %2")
                     .arg(port)
                     .arg(PortMap::kMaxPort);
        return std::nullopt;
    }
    // A pinned number needs no look at the system's devices.
    if (const QString pinned = map.explicitEntries().value(number); !pinned.isEmpty()) {
        // Has to happen before devicePath(), so that the lookup sees this entry alone. An unpinned
        // number leaves the map as it was.
        map.setExplicit({{number, pinned}});
        map.setSystemPortsEnabled(false);
    }
    const QString path = map.devicePath(number);
    if (path.isEmpty()) {
        *error = QCoreApplication::translate(
                     "cli", "COM%1 没有对应的串口设备 (见设置 [Ports] 或 ports 命令)")
                     .arg(number);
        return std::nullopt;
    }
    return PortChoice{number, QStringLiteral("COM%1 (%2)").arg(number).arg(path)};
}

QString openFailureReason(const cComm &comm)
{
    QString system = comm.lastOpenError();
    system.replace(u'\n', u' ');
    if (comm.lastOpenErrorKind() == SioErrorKind::Network)
        return system;
    QString reason = openFailureCause(comm.lastOpenErrorKind());
    if (!system.isEmpty())
        reason += QCoreApplication::translate("cli", " 系统原因: ") + system;
    return reason;
}

bool openPort(cComm &comm, const PortChoice &choice, const LineOptions &line, QString *error)
{
    // Stop bits are passed as a code, 1 as 0 and 2 as 1. Parity goes through unchanged because
    // LineOptions already holds it in the port object's order.
    const std::int32_t result =
        comm.OpenComm(choice.number, line.baud, line.stopBits == 2 ? 1 : 0, line.parity);
    if (result == cComm::Opened)
        return true;
    QString text = QCoreApplication::translate("cli", "串口 %1 打开失败: ").arg(choice.name);
    // An unsupported rate is told from the return value alone; other failures take their words
    // from the port object's last error.
    if (result == cComm::BadRate) {
        text += QCoreApplication::translate("cli", "本软件不支持波特率 %1").arg(line.baud);
    } else {
        text += openFailureReason(comm);
    }
    *error = text;
    return false;
}

} // namespace cli
