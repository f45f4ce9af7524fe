/*
 * Lets the addressing session close and reopen the serial port at other settings and search the
 * rates for a module. A search holds the scheduler while a detector works on the same port, and
 * ends either in searchEnded, which reopens the port at the found rate and calls back, or in
 * cancelSearch, which drops the callback. Both release the hold, and the presence of m_detector
 * tells whether a search is running.
 */
#include "cli/assignline.h"

#include "detect/cautocomm.h"
#include "detect/probeanswer.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "serial/openfailure.h"

#include <QCoreApplication>

namespace cli
{

AssignPortLine::AssignPortLine(cComm *comm, modbus::LineScheduler *scheduler, int portNumber,
                               device::SerialSettings opened, QObject *parent)
    : QObject(parent), m_comm(comm), m_scheduler(scheduler), m_port(portNumber), m_settings(opened),
      m_network(comm->NetworkPort())
{
    // The detector runs on this timer. Qt's default coarse type may be off by 5 percent of the
    // interval.
    m_searchTimer.setTimerType(Qt::PreciseTimer);
}

AssignPortLine::~AssignPortLine()
{
    // A search still running would otherwise leave the scheduler held.
    cancelSearch();
}

bool AssignPortLine::networkLine() const
{
    // Known from the first open: a network line stays one while it reconnects.
    return m_network || m_comm->NetworkPort();
}

bool AssignPortLine::reopen(const device::SerialSettings &settings, QString *error)
{
    m_comm->CloseComm();
    // OpenComm takes the stop bits as a code: 1 for two stop bits, 0 for anything else.
    const std::int32_t result =
        m_comm->OpenComm(m_port, settings.rate, settings.stopBits == 2 ? 1 : 0, settings.parity);
    // Kept even when the open fails, so settings() tells what was last tried, not what is open.
    m_settings = settings;
    if (result == cComm::Opened)
        return true;
    if (error) {
        *error =
            result == cComm::BadRate
                ? QCoreApplication::translate("cli", "本软件不支持波特率 %1").arg(settings.rate)
                : openFailureCause(m_comm->lastOpenErrorKind());
        if (result != cComm::BadRate && !m_comm->lastOpenError().isEmpty())
            *error += QCoreApplication::translate("cli", " 系统原因: ") + m_comm->lastOpenError();
    }
    return false;
}

void AssignPortLine::search(std::function<void(std::optional<device::SerialSettings>)> done)
{
    // One search at a time: an earlier one is dropped without its callback being called.
    cancelSearch();
    m_searchDone = std::move(done);
    m_foundRate.reset();
    m_scheduler->hold();
    const QByteArray probe = detect::portProbe();
    m_detector = std::make_unique<cAutoComm>();
    connect(m_detector.get(), &cAutoComm::RecvData, this, [this, probe](const QByteArray &data) {
        // Only the port the engineer named; several modules answering are the look's to tell.
        if (m_detector->ComPort() != m_port ||
            !detect::somebodyAnswers(detect::probeAnswer(probe, data))) {
            m_detector->ContinueDetect();
            return;
        }
        // No ContinueDetect here: the first fitting answer is kept, and the result is handed on
        // when the detector raises AllOK.
        m_foundRate = m_detector->Baudrate();
    });
    connect(m_detector.get(), &cAutoComm::AllOK, this, &AssignPortLine::searchEnded);
    m_detector->InitComm(m_comm, &m_searchTimer, probe);
    m_detector->StartAutoDetect();
}

void AssignPortLine::searchEnded()
{
    // Raised from within the detector: it goes once its handler has returned.
    if (m_detector)
        m_detector.release()->deleteLater();
    m_scheduler->release();
    // Moved out before the call, so that the callback can start another search without its own
    // callback being overwritten. The member is cleared because a moved-from std::function has no
    // defined content.
    auto done = std::move(m_searchDone);
    m_searchDone = nullptr;
    std::optional<device::SerialSettings> found;
    if (m_foundRate) {
        // The search asks at 8N1, so that is where the module answered.
        const device::SerialSettings at{*m_foundRate, 0, 1};
        // A rate that was found but cannot be opened again is reported as nothing found.
        if (reopen(at, nullptr))
            found = at;
    }
    if (done)
        done(found);
}

void AssignPortLine::cancelSearch()
{
    if (!m_detector)
        return;
    m_searchDone = nullptr;
    // Disconnected before the stop, so that nothing the detector raises while stopping can reach
    // searchEnded and release the scheduler a second time.
    m_detector->disconnect(this);
    m_detector->StopAutoDetect();
    m_detector.release()->deleteLater();
    m_scheduler->release();
}

} // namespace cli
