#include "detect/cautocomm.h"

#include "modbus/codec.h"
#include "serial/ccomm.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <cmath>

namespace
{
const char kBaudListText[] = "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200";

// A read of 5 registers is answered with station, function, count, 10 data bytes and the CRC.
constexpr qsizetype kProbeReplyBytes = 15;
// The port object signals a frame end up to two polls (100 ms) after the poll that read the
// last byte, which itself comes up to one poll (50 ms) after it: 200 ms with tick jitter.
constexpr int kFrameEndDelayMs = 200;
// The module's turnaround and a loaded machine's timer delays.
constexpr int kMarginMs = 200;
} // namespace

cAutoComm::cAutoComm(QObject *parent) : QObject(parent)
{
    for (const QString &piece : QString::fromLatin1(kBaudListText).split(u','))
        m_baudList.append(piece.toInt());
}

void cAutoComm::InitComm(cComm *oFrmComm, QTimer *oFrmTimer, const QByteArray &arrSendBuff)
{
    if (oFrmComm)
        oFrmComm->CloseComm();
    if (oFrmTimer) {
        oFrmTimer->stop();
        oFrmTimer->setInterval(kSettle);
    }
    if (m_comm)
        disconnect(m_comm, nullptr, this, nullptr);
    if (m_timer)
        disconnect(m_timer, nullptr, this, nullptr);
    m_comm = oFrmComm;
    m_timer = oFrmTimer;
    if (m_comm)
        connect(m_comm, &cComm::OnComm, this, &cAutoComm::commOnComm);
    if (m_timer)
        connect(m_timer, &QTimer::timeout, this, &cAutoComm::timerTick);
    m_probeFrame = arrSendBuff;
    m_detectState = 0;
    m_comPort = 0;
    m_baudIndex = -1;
}

void cAutoComm::StartAutoDetect()
{
    m_stopRequested = false;
    m_detectState = 1;
    m_comPort = 0;
    m_baudIndex = -1;
    if (m_timer)
        m_timer->start();
}

void cAutoComm::StopAutoDetect()
{
    if (m_detectState < 1 || m_detectState > 3 || m_stopRequested)
        return;
    m_stopRequested = true;
    // Between two combinations: the next tick, at once, ends the scan.
    if (m_detectState == 1 && m_timer && m_timer->isActive())
        restartTimer(std::chrono::milliseconds{0});
}

bool cAutoComm::endIfStopped()
{
    if (!m_stopRequested)
        return false;
    if (m_timer)
        m_timer->stop();
    if (m_comm)
        m_comm->CloseComm();
    m_detectState = 0;
    emit AllOK(); // the owner may release this object from its handler
    return true;
}

std::int32_t cAutoComm::Baudrate() const
{
    if (m_baudIndex < 0 || m_baudIndex >= m_baudList.size())
        return 0;
    return m_baudList.at(m_baudIndex);
}

std::chrono::milliseconds cAutoComm::waitAfterProbe(std::int32_t rate, qsizetype probeBytes)
{
    if (rate <= 0)
        return std::chrono::milliseconds(kFrameEndDelayMs + kMarginMs);
    const double lineMs = double(probeBytes + kProbeReplyBytes) * 10.0 * 1000.0 / rate;
    return std::chrono::milliseconds(std::lround(std::ceil(lineMs)) + kFrameEndDelayMs + kMarginMs);
}

void cAutoComm::restartTimer(std::chrono::milliseconds interval)
{
    m_timer->setInterval(interval);
    m_timer->start();
}

void cAutoComm::timerTick()
{
    if (!m_timer)
        return;
    m_timer->stop();
    switch (m_detectState) {
    case 1:
        nextCombination();
        break;
    case 2:
        waitRanOut();
        break;
    case 3:
        answered();
        break;
    default:
        break;
    }
}

void cAutoComm::nextCombination()
{
    if (endIfStopped())
        return;
    const int lastIndex = static_cast<int>(m_baudList.size()) - 1;
    if (m_baudIndex >= lastIndex || m_comPort == 0) {
        m_baudIndex = -1;
        ++m_comPort;
        if (m_comPort > kLastPort) {
            emit AllOK();
            return;
        }
    }
    ++m_baudIndex;
    const std::int32_t port = m_comPort;
    const std::int32_t rate = Baudrate();
    emit StartDetect(port, rate);

    QPointer<cAutoComm> alive(this);
    m_comm->CloseComm();
    QCoreApplication::processEvents();
    if (!alive)
        return;
    const std::int32_t result = m_comm->OpenComm(port, rate, 0, 0);

    if (m_comm->PortOpen()) {
        m_comm->SendData(m_probeFrame);
        QCoreApplication::processEvents();
        if (!alive)
            return;
        m_detectState = 2;
        restartTimer(waitAfterProbe(rate, m_probeFrame.size()));
        return;
    }
    emit EndDetect(port, rate, false);
    if (!alive)
        return;
    // A rate the port object refuses says nothing about the port: go on with the next rate.
    if (result != cComm::BadRate)
        m_baudIndex = lastIndex;
    restartTimer(kNextCombination);
}

void cAutoComm::waitRanOut()
{
    m_comm->CloseComm();
    restartTimer(kNextCombination);
    m_detectState = 1;
    QPointer<cAutoComm> alive(this);
    emit EndDetect(m_comPort, Baudrate(), false);
    if (alive)
        endIfStopped();
}

void cAutoComm::answered()
{
    m_replyData = m_comm->GetData();
    m_continueFlag = false;
    m_comm->CloseComm();
    const std::int32_t port = m_comPort;
    const std::int32_t rate = Baudrate();
    QPointer<cAutoComm> alive(this);
    emit RecvData(m_replyData);
    if (!alive)
        return;
    emit EndDetect(port, rate, true);
    if (!alive)
        return;
    // Behind any queued delivery of RecvData, so that its handler can still ask to go on.
    QMetaObject::invokeMethod(this, &cAutoComm::afterAnswer, Qt::QueuedConnection);
}

void cAutoComm::afterAnswer()
{
    if (m_continueFlag && !m_stopRequested) {
        restartTimer(kNextCombination);
        m_detectState = 1;
    } else {
        emit AllOK(); // the owner may release this object from its handler
    }
}

void cAutoComm::commOnComm()
{
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer->setInterval(kSettle);
    m_timer->start();
    m_detectState = 3;
}

void cAutoComm::GetCRC(const QByteArray &Data, int Nums, std::uint8_t &crcL, std::uint8_t &crcH)
{
    codec::GetCRC(Data, Nums, crcL, crcH);
}

bool cAutoComm::CheckCRC(const QByteArray &Data, int Nums)
{
    return codec::CheckCRC(Data, Nums);
}

QString cAutoComm::GetHEXString(const QByteArray &bData)
{
    return codec::GetHEXString(bData);
}

std::optional<QByteArray> cAutoComm::GetByteArrForHexString(const QString &inHexString,
                                                            const QString &Delimiter)
{
    return codec::GetByteArrForHexString(inHexString, Delimiter);
}
