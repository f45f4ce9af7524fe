#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>
#include <chrono>
#include <cstdint>
#include <optional>

class QTimer;
class cComm;

// Looks for a module on ports 1 to 16 and the rates of BaudList: opens each combination, sends
// the probe and waits; the first combination at which a frame ends is the module's. Borrows the
// owner's port object and timer; reports through its events only.
class cAutoComm : public QObject
{
    Q_OBJECT
public:
    static constexpr int kLastPort = 16;
    static constexpr std::chrono::milliseconds kFirstTick{300};
    static constexpr std::chrono::milliseconds kNextCombination{10};
    static constexpr std::chrono::milliseconds kSettle{300};

    explicit cAutoComm(QObject *parent = nullptr);

    void InitComm(cComm *oFrmComm, QTimer *oFrmTimer, const QByteArray &arrSendBuff);
    void StartAutoDetect();
    // Ends the scan early: a probe on the line keeps its wait and its outcome first; then the
    // port is closed and AllOK raised, as at a normal end.
    void StopAutoDetect();
    bool stopping() const { return m_stopRequested; }
    std::int32_t ComPort() const { return m_comPort; }
    std::int32_t Baudrate() const;
    std::int32_t DetectState() const { return m_detectState; }
    const QVector<std::int32_t> &BaudList() const { return m_baudList; }

    // How long to wait for an answer after the probe at a rate: the line time of the probe and
    // of the module's reply, the port object's frame-end delay and a margin for the module.
    static std::chrono::milliseconds waitAfterProbe(std::int32_t rate, qsizetype probeBytes);

    // The frame codec, offered here as well.
    static void GetCRC(const QByteArray &Data, int Nums, std::uint8_t &crcL, std::uint8_t &crcH);
    static bool CheckCRC(const QByteArray &Data, int Nums);
    static QString GetHEXString(const QByteArray &bData);
    static std::optional<QByteArray> GetByteArrForHexString(const QString &inHexString,
                                                            const QString &Delimiter);

    // A listener of RecvData that wants the scan to go on past this answer calls this, from its
    // handler or from a queued one: the scan decides once the event loop has delivered RecvData.
    void ContinueDetect() { m_continueFlag = true; }

signals:
    void RecvData(const QByteArray &outData);
    void StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    void EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    void AllOK();

private:
    void timerTick();
    void commOnComm();
    void nextCombination();
    void waitRanOut();
    void answered();
    void afterAnswer();
    void restartTimer(std::chrono::milliseconds interval);
    bool endIfStopped();

    std::int32_t m_detectState = 0;
    QVector<std::int32_t> m_baudList;
    std::int32_t m_comPort = 0;
    std::int32_t m_baudIndex = 0;
    QByteArray m_probeFrame;
    QByteArray m_replyData;
    bool m_continueFlag = false;
    cComm *m_comm = nullptr;
    QTimer *m_timer = nullptr;
    bool m_stopRequested = false;
};
