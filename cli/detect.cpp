/*
 * Searches ports and baud rates for a module and reports where one answers. start() wires a
 * cAutoComm to a cComm and lets it run; its RecvData signal brings reply bytes to answered(), and
 * its AllOK signal brings the end of the search to searched(). The two share m_detected and
 * m_collision: answered() records and prints the finding, searched() turns it into the exit code.
 */
#include "cli/detect.h"

#include "cli/invocation.h"
#include "detect/cautocomm.h"
#include "detect/probeanswer.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"

#include <QCoreApplication>

namespace cli
{

namespace
{

// Several modules answered the search's probe of station 0.
QString collisionText()
{
    return QCoreApplication::translate("cli", "多个模块回答: 请用扫描站地址");
}

} // namespace

DetectCommand::DetectCommand(PortMap &ports, QString port, Ending ending)
    : m_ports(ports), m_given(std::move(port)), m_ending(std::move(ending))
{
}

DetectCommand::~DetectCommand()
{
    // The detector holds plain pointers to m_comm and to a timer, so it goes before the port is
    // closed. m_comm is null if start() never ran or refused the given port.
    m_detector.reset();
    if (m_comm)
        m_comm->CloseComm();
}

void DetectCommand::start()
{
    if (!m_given.isEmpty()) {
        // Only the given port: it is the search's first number, and the others name nothing.
        QString error;
        const std::optional<PortChoice> choice = choosePort(m_ports, m_given, &error);
        if (!choice) {
            m_ending.fail(kPortFailed, error);
            return;
        }
        m_port = *choice;
        // devicePath() is evaluated before setExplicit() changes the map. If COM7 was asked for,
        // its device is then searched as number 1.
        m_ports.setExplicit({{1, m_ports.devicePath(choice->number)}});
        m_ports.setSystemPortsEnabled(false);
    }
    m_comm = std::make_unique<cComm>(m_ports);
    m_comm->InitObject(&m_pollTimer);
    // Five registers from 0 at station 0: every module on the line answers it.
    m_probe = detect::portProbe();
    m_detector = std::make_unique<cAutoComm>();
    connect(m_detector.get(), &cAutoComm::RecvData, this, &DetectCommand::answered);
    connect(m_detector.get(), &cAutoComm::AllOK, this, &DetectCommand::searched);
    m_detector->InitComm(m_comm.get(), &m_detectTimer, m_probe);
    m_ending.out().note(QCoreApplication::translate("cli", "查找串口和波特率 ..."));
    m_detector->StartAutoDetect();
}

void DetectCommand::answered(const QByteArray &data)
{
    const detect::ProbeAnswer answer = detect::probeAnswer(m_probe, data);
    // Both flags are overwritten by each answer, so searched() sees the verdict on the last one.
    m_detected = detect::somebodyAnswers(answer);
    m_collision = answer == detect::ProbeAnswer::Collision;
    if (!m_detected) {
        m_detector->ContinueDetect(); // bytes, but no reply to the probe
        return;
    }
    const int number = m_detector->ComPort();
    const QString device = m_ports.devicePath(number);
    const QString port = m_given.isEmpty() ? QStringLiteral("COM%1").arg(number) : m_port.name;
    const QString shownDevice = m_given.isEmpty() ? device : QString();
    QJsonObject o{{QStringLiteral("port"), port},
                  {QStringLiteral("device"), device},
                  {QStringLiteral("baud"), m_detector->Baudrate()}};
    if (m_collision) {
        // The port and rate are right; which station is which only a scan can tell.
        o.insert(QStringLiteral("collision"), true);
        // For a given port shownDevice is empty, which leaves two spaces before the rate;
        // simplified() folds them into one.
        m_ending.out().result(QCoreApplication::translate("cli", "%1 %2 %3 bit/s: %4")
                                  .arg(port, shownDevice)
                                  .arg(m_detector->Baudrate())
                                  .arg(collisionText())
                                  .simplified(),
                              o);
        return;
    }
    // The first byte of the reply is the station address. The cast keeps addresses from 128 up
    // from turning negative where char is signed.
    const int station = static_cast<std::uint8_t>(data.at(0));
    o.insert(QStringLiteral("station"), station);
    m_ending.out().result(QCoreApplication::translate("cli", "%1 %2 %3 bit/s, 站 %4")
                              .arg(port, shownDevice)
                              .arg(m_detector->Baudrate())
                              .arg(station)
                              .simplified(),
                          o);
}

void DetectCommand::searched()
{
    // A collision sets m_detected as well, so it has to be tested before the plain success.
    if (m_detected && m_collision) {
        m_ending.fail(kModuleRefused, collisionText());
        return;
    }
    if (m_detected) {
        m_ending.end(kDone);
        return;
    }
    m_ending.fail(
        kNoReply,
        m_given.isEmpty()
            ? QCoreApplication::translate("cli", "COM1 到 COM%1 的各个波特率都无应答")
                  .arg(cAutoComm::kLastPort)
            : QCoreApplication::translate("cli", "%1 的各个波特率都无应答").arg(m_port.name));
}

} // namespace cli
