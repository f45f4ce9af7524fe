#include "line/linescheduler.h"

#include "base/settingsstore.h"
#include "modbus/echo.h"
#include "serial/ccomm.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QTimer>

namespace modbus
{

namespace
{

using std::chrono::milliseconds;

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint8_t byteAt(const QByteArray &frame, qsizetype index)
{
    return static_cast<std::uint8_t>(frame.at(index));
}

} // namespace

LineScheduler::LineScheduler(cComm *comm, QObject *parent)
    : QObject(parent), m_comm(comm), m_timeout(new QTimer(this)), m_deadline(new QTimer(this)),
      m_guard(new QTimer(this)), m_ownDelay(new QTimer(this)),
      m_history(std::make_unique<TrafficHistory>())
{
    m_timeout->setSingleShot(true);
    m_timeout->setTimerType(Qt::PreciseTimer);
    connect(m_timeout, &QTimer::timeout, this, &LineScheduler::onTimeout);
    m_deadline->setSingleShot(true);
    m_deadline->setTimerType(Qt::PreciseTimer);
    connect(m_deadline, &QTimer::timeout, this, &LineScheduler::onDeadline);
    m_guard->setSingleShot(true);
    m_guard->setTimerType(Qt::PreciseTimer);
    m_guard->setInterval(kLateGuard);
    connect(m_guard, &QTimer::timeout, this, &LineScheduler::startNext);
    m_ownDelay->setInterval(kFrameEndReplyDelay);
    m_ownDelay->setTimerType(Qt::PreciseTimer);
    m_delay = nullptr;
    setReplyDelayTimer(nullptr);

    connect(m_comm, &cComm::BytesArrived, this, &LineScheduler::onBytesArrived);
    connect(m_comm, &cComm::OnComm, this, &LineScheduler::onFrameEnd);
    connect(m_comm, &cComm::PortOpened, this, &LineScheduler::onPortOpened);
    connect(m_comm, &cComm::FrameUnmatched, this, &LineScheduler::onFrameUnmatched);
    // A kept network line that drops: what waits has no reply of the module's, and the senders
    // go on (each of their requests is LineLost until the line is back).
    connect(m_comm, &cComm::LineReconnecting, this, [this] {
        cancelAll(Outcome::LineLost);
        emit reconnecting();
    });
    connect(m_comm, &cComm::LineRestored, this, [this] {
        m_lastSender = Sender::Nobody;
        m_lastCompletion = Transaction::Completion::FrameEnd;
        m_comm->setHoldLimit(cComm::kBufferSize);
        emit restored();
        startNext();
    });
    connect(m_comm, &cComm::PortClosed, this, [this] { onPortGone(Outcome::LineClosed); });
    connect(m_comm, &cComm::PortLost, this, [this] { onPortGone(Outcome::LineLost); });

    const auto settings = openAppSettings();
    bool ok = false;
    const int margin = settings->value(QStringLiteral("Line/ReplyMarginMs")).toInt(&ok);
    if (ok && margin >= 0)
        m_margin = milliseconds(margin);
    const int network = settings->value(QStringLiteral("Line/NetworkMarginMs")).toInt(&ok);
    if (ok && network >= 0)
        m_networkMargin = milliseconds(network);
}

LineScheduler::~LineScheduler()
{
    // Nobody is told any more: the senders go with the window that owns the scheduler.
    m_queue.clear();
    m_running.reset();
}

void LineScheduler::setReplyDelayTimer(QTimer *timer)
{
    if (m_delay)
        disconnect(m_delay, nullptr, this, nullptr);
    m_delay = timer ? timer : m_ownDelay;
    connect(m_delay, &QTimer::timeout, this, &LineScheduler::onDelayElapsed);
}

void LineScheduler::setIdleFrameHandler(std::function<bool()> accepts,
                                        std::function<void(const QByteArray &)> take)
{
    m_idleAccepts = std::move(accepts);
    m_idleTake = std::move(take);
}

int LineScheduler::submit(Transaction transaction)
{
    const int id = m_nextId++;
    if (!m_comm->PortOpen() || m_comm->Reconnecting()) {
        const Outcome why = m_comm->PortOpen() ? Outcome::LineLost : Outcome::LineClosed;
        QMetaObject::invokeMethod(
            this,
            [why, request = transaction.request, done = std::move(transaction.done)] {
                Result r;
                r.outcome = why;
                r.request = request;
                if (done)
                    done(r);
            },
            Qt::QueuedConnection);
        return id;
    }

    bool first = false;
    if (transaction.completion == Transaction::Completion::FrameEnd) {
        const Sender sender = transaction.sender;
        std::erase_if(m_queue, [&](const Pending &p) {
            return p.t.completion == Transaction::Completion::FrameEnd && p.t.sender == sender;
        });
        if (m_running && m_running->t.completion == Transaction::Completion::FrameEnd &&
            m_running->t.sender == sender) {
            // Superseded: its reply, arrived or not, belongs to nobody now.
            m_timeout->stop();
            m_deadline->stop();
            m_delay->stop();
            m_running.reset();
            m_phase = Phase::Idle;
            first = true;
        }
    }
    Pending p{id, std::move(transaction)};
    if (first)
        m_queue.push_front(std::move(p));
    else
        m_queue.push_back(std::move(p));
    startNext();
    return id;
}

void LineScheduler::cancel(int id)
{
    if (m_running && m_running->id == id) {
        m_dropRunningHandler = true;
        return;
    }
    std::erase_if(m_queue, [id](const Pending &p) { return p.id == id || p.settles == id; });
}

void LineScheduler::cancelSender(Sender sender)
{
    if (m_running && m_running->t.sender == sender)
        m_dropRunningHandler = true;
    std::erase_if(m_queue, [&](const Pending &p) { return p.t.sender == sender; });
}

bool LineScheduler::busy() const
{
    return m_running.has_value();
}

int LineScheduler::queued() const
{
    return static_cast<int>(m_queue.size());
}

void LineScheduler::hold()
{
    if (m_held)
        return;
    m_held = true;
    stopWaits();
    // The holder drives the port now: the running transaction cannot have its reply.
    cancelRunning(Outcome::Withdrawn);
    m_comm->setHoldLimit(cComm::kBufferSize);
    m_phase = Phase::Idle;
}

void LineScheduler::release()
{
    if (!m_held)
        return;
    m_held = false;
    startNext();
}

bool LineScheduler::held() const
{
    return m_held;
}

milliseconds LineScheduler::lineTime(int bytes) const
{
    const int rate = m_comm->lineRate();
    if (rate <= 0)
        return milliseconds(0);
    const int bitsPerByte = m_comm->bitsPerByte();
    return milliseconds((static_cast<qint64>(bytes) * bitsPerByte * 1000 + rate - 1) / rate);
}

milliseconds LineScheduler::replyTimeout(int requestLength, int replyLength) const
{
    return lineTime(requestLength + replyLength) + kFrameEndRule + m_margin +
           (m_comm->NetworkPort() ? m_networkMargin : milliseconds(0));
}

void LineScheduler::setReplyMargin(milliseconds margin)
{
    m_margin = margin;
}

bool LineScheduler::singleReads(std::uint8_t station) const
{
    return m_readPolicy.singleReads(station);
}

void LineScheduler::setSingleReads(std::uint8_t station)
{
    if (m_readPolicy.mark(station))
        emit fellBackToSingleReads(station);
}

void LineScheduler::clearSingleReads(std::uint8_t station)
{
    m_readPolicy.clear(station);
}

void LineScheduler::noteModulesFound(int count)
{
    m_collisions.modulesFound(count);
}

void LineScheduler::watchLateFrame(const QByteArray &frame)
{
    if (m_collisions.lateFrame(frame))
        emit collisionFound();
}

LineStats LineScheduler::stats() const
{
    LineStats s = m_stats;
    s.droppedBytes = m_comm->droppedBytes();
    return s;
}

std::deque<TrafficEntry> LineScheduler::history() const
{
    return m_history->entries();
}

void LineScheduler::record(bool sent, const QByteArray &bytes, Sender sender, int sinceRequestMs,
                           std::optional<Outcome> note, bool late)
{
    const std::int64_t when = (!sent && !bytes.isEmpty() && m_lastByteWallMs != 0)
                                  ? m_lastByteWallMs
                                  : QDateTime::currentMSecsSinceEpoch();
    m_history->append(when, sent, bytes, sender, sinceRequestMs, note, late,
                      !sent && !m_comm->echoKnown(), m_comm->wireForm(bytes, sent));
    announceRecorded();
}

void LineScheduler::announceRecorded()
{
    // Making the entry costs a copy of its frame: only for a window that follows the traffic.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&LineScheduler::trafficRecorded);
    if (isSignalConnected(signal))
        emit trafficRecorded(m_history->at(m_history->size() - 1));
}

milliseconds LineScheduler::sinceSent() const
{
    return std::chrono::duration_cast<milliseconds>(
        std::chrono::nanoseconds(steadyNs() - m_sentAtNs));
}

void LineScheduler::startNext()
{
    // A late reply names the station that did not answer: a request to another single station
    // refuses it, so it need not wait (a search asks station after station).
    if (m_guard->isActive() && !m_running && !m_queue.empty() &&
        m_queue.front().t.request.size() >= 2) {
        const std::uint8_t next = byteAt(m_queue.front().t.request, 0);
        if (next != 0 && m_guardStation != 0 && next != m_guardStation)
            m_guard->stop();
    }
    if (m_running || m_held || m_guard->isActive() || m_queue.empty() || !m_comm->PortOpen() ||
        m_comm->Reconnecting())
        return;
    settleFirst();
    m_running = std::move(m_queue.front());
    m_queue.pop_front();
    m_dropRunningHandler = false;
    const Transaction &t = m_running->t;

    // Whatever is still held belongs to an earlier request: it must not be taken for this one.
    m_delay->stop();
    if (m_comm->DataLen() > 0) {
        // Kept in the history either way; only a new sender's is a late reply (the form's
        // buttons drop it unread, as they always did).
        const QByteArray stale = m_comm->peekData();
        record(false, stale, m_lastSender, static_cast<int>(sinceSent().count()), std::nullopt,
               true);
        watchLateFrame(stale);
        if (m_lastCompletion == Transaction::Completion::Arrival)
            emit lateReply(stale, m_lastSender);
    }
    m_comm->DiscardReceived();
    m_comm->setHoldLimit(kMaxReplyBytes);

    m_handedAtNs = steadyNs();
    m_comm->SendData(t.request);
    m_collisions.requestSent();
    m_sentAtNs = steadyNs();
    m_droppedAtSend = m_comm->droppedBytes();
    m_pastDeadline = false;
    m_lastByteAtNs = 0;
    m_lastByteWallMs = 0;
    m_phase = Phase::Waiting;
    ++m_stats.requests;
    record(true, t.request, t.sender, -1, std::nullopt, false);
    emit frameSent(t.request, t.sender);
    emit statsChanged();

    if (t.expectedReplyLength <= 0) {
        // Nobody answers: the line is free once the request is out and a frame gap has passed.
        m_timeout->start(lineTime(static_cast<int>(t.request.size())) + milliseconds(100));
        return;
    }
    const milliseconds timeout =
        t.timeout > milliseconds(0)
            ? t.timeout
            : replyTimeout(static_cast<int>(t.request.size()), t.expectedReplyLength);
    m_timeout->start(timeout);
    m_deadline->start(timeout + kDeadlineGrace);
}

void LineScheduler::settleFirst()
{
    const Pending &next = m_queue.front();
    if (next.settles != 0 || next.t.completion != Transaction::Completion::Arrival ||
        next.t.expectedReplyLength <= 0 || m_comm->echoMode() != EchoMode::Auto ||
        m_comm->echoKnown())
        return;
    const std::optional<QByteArray> read = settlingRead(next.t.request);
    if (!read)
        return;
    Pending p;
    p.id = m_nextId++;
    p.settles = next.id;
    p.t.request = *read;
    p.t.expectedReplyLength = kSettlingReplyLength;
    p.t.timeout = next.t.timeout;
    p.t.sender = next.t.sender;
    m_queue.push_front(std::move(p));
}

void LineScheduler::settled(const Pending &read, const Result &result)
{
    if (m_queue.empty() || m_queue.front().id != read.settles || m_comm->echoKnown() ||
        result.outcome == Outcome::Withdrawn || result.lineEnded())
        return; // withdrawn, settled, or held: the write goes (or waits) as it is
    Pending write = std::move(m_queue.front());
    m_queue.pop_front();
    if (write.t.done)
        write.t.done(unsettledWrite(result, write.t.request));
}

Result LineScheduler::evaluate(const QByteArray &reply) const
{
    Result r = judgeReply(m_running->t.request, reply, m_running->t.expectedReplyLength);
    r.waited = sinceSent();
    return r;
}

void LineScheduler::onBytesArrived()
{
    if (m_held)
        return;
    m_lastByteAtNs = steadyNs();
    m_lastByteWallMs = QDateTime::currentMSecsSinceEpoch();
    if (m_running && m_pastDeadline) {
        finishOnNoise();
        return;
    }
    if (!m_running || m_phase != Phase::Waiting ||
        m_running->t.completion != Transaction::Completion::Arrival)
        return;
    if (mayHaveSeveralReplies(m_running->t.request))
        return; // the frame-end rule decides, after every module has answered
    const QByteArray held = m_comm->peekData();
    if (!replyComplete(m_running->t.request, held, m_running->t.expectedReplyLength))
        return; // the frame-end rule decides
    if (completeTooEarly(held, m_lastByteAtNs)) {
        dropEarlyFrame(m_comm->GetData());
        return;
    }
    const QByteArray reply = m_comm->GetData();
    // The frame is taken whole: its end need not be signalled any more.
    m_comm->DiscardReceived();
    finish(evaluate(reply));
}

bool LineScheduler::completeTooEarly(const QByteArray &frame, std::int64_t completeAtNs) const
{
    const LineTiming timing{m_comm->lineRate(), m_comm->leastBitsPerByte(), m_comm->NetworkPort()};
    return modbus::completeTooEarly(m_running->t.request, m_running->t.expectedReplyLength,
                                    frame.size(), timing,
                                    std::chrono::nanoseconds(completeAtNs - m_handedAtNs));
}

void LineScheduler::dropEarlyFrame(const QByteArray &frame)
{
    // Kept in the history as handed to nobody; the transaction waits on for its own reply, which
    // may already follow in the port's buffer.
    record(false, frame, m_lastSender, static_cast<int>(sinceSent().count()), std::nullopt, true);
    emit frameReceived(frame, m_lastSender);
    if (m_lastCompletion == Transaction::Completion::Arrival)
        emit lateReply(frame, m_lastSender);
    // A reply timeout that passed while the frame was held left its end to the frame.
    if (!m_timeout->isActive())
        finishRunning(Outcome::NoReply);
}

void LineScheduler::onFrameEnd()
{
    if (m_held || m_comm->DataLen() == 0)
        return;
    if (m_running && m_phase == Phase::Waiting &&
        m_running->t.completion == Transaction::Completion::Arrival) {
        if (completeTooEarly(m_comm->peekData(), m_lastByteAtNs)) {
            dropEarlyFrame(m_comm->GetData());
            return;
        }
        finish(evaluate(m_comm->GetData()));
        return;
    }
    if (m_running && (m_phase == Phase::Waiting || m_phase == Phase::Delay)) {
        // The form's rule: the reply is taken a fixed delay after the (last) frame end.
        m_timeout->stop();
        if (m_pastDeadline) {
            finishOnNoise();
            return;
        }
        m_phase = Phase::Delay;
        m_arrivedAtDelay = m_comm->DataLen() + droppedSinceSent();
        m_delay->stop();
        m_delay->start(kFrameEndReplyDelay);
        return;
    }
    if (m_running)
        return;
    if (m_lastCompletion == Transaction::Completion::Arrival && m_lastSender != Sender::Nobody) {
        takeUnclaimed(m_comm->GetData());
        return;
    }
    if (m_idleAccepts && m_idleAccepts()) {
        m_phase = Phase::IdleDelay;
        m_delay->stop();
        m_delay->start(kFrameEndReplyDelay);
    }
}

void LineScheduler::onFrameUnmatched(const UnmatchedFrame &frame)
{
    if (m_held)
        return;
    // A reply already held keeps its own judgement: this frame is no part of it.
    const bool forRunning = m_running && !frame.late && m_comm->DataLen() == 0 &&
                            (m_phase == Phase::Waiting || m_phase == Phase::Delay);
    if (!forRunning) {
        // Late, or with nothing outstanding: logged, handed to nobody, the buttons included.
        const Sender sender = m_running ? m_running->t.sender : m_lastSender;
        record(false, frame.frame, sender, static_cast<int>(sinceSent().count()), std::nullopt,
               true);
        emit lateReply(frame.frame, sender);
        return;
    }
    m_lastByteAtNs = steadyNs();
    m_lastByteWallMs = QDateTime::currentMSecsSinceEpoch();
    Result r;
    r.request = m_running->t.request;
    r.reply = frame.frame;
    r.outcome = Outcome::WrongReply;
    r.fault = frame.fault;
    r.waited = sinceSent();
    m_delay->stop();
    finish(std::move(r));
}

void LineScheduler::takeUnclaimed(const QByteArray &frame)
{
    watchLateFrame(frame);
    record(false, frame, m_lastSender, static_cast<int>(sinceSent().count()), std::nullopt, true);
    emit frameReceived(frame, m_lastSender);
    emit lateReply(frame, m_lastSender);
}

void LineScheduler::onDelayElapsed()
{
    // The first listener of a borrowed timer: it runs once per start.
    m_delay->stop();
    if (m_held)
        return;
    if (m_running && m_phase == Phase::Delay) {
        finish(evaluate(m_comm->GetData()));
        return;
    }
    if (!m_running && m_phase == Phase::IdleDelay) {
        m_phase = Phase::Idle;
        const bool any = m_comm->DataLen() > 0;
        const QByteArray frame = m_comm->GetData();
        if (any) {
            watchLateFrame(frame);
            const bool afterRequest = m_lastSender != Sender::Nobody;
            record(false, frame, m_lastSender,
                   afterRequest ? static_cast<int>(sinceSent().count()) : -1, std::nullopt,
                   afterRequest);
            emit frameReceived(frame, m_lastSender);
        }
        if (m_idleTake)
            m_idleTake(frame);
    }
}

void LineScheduler::onTimeout()
{
    if (!m_running || m_phase != Phase::Waiting)
        return;
    if (m_running->t.expectedReplyLength <= 0) {
        finishRunning(Outcome::Reply);
        return;
    }
    // Bytes came: the frame end will end the transaction, not the clock.
    if (m_comm->DataLen() > 0)
        return;
    finishRunning(Outcome::NoReply);
}

std::int64_t LineScheduler::droppedSinceSent() const
{
    return m_comm->droppedBytes() - m_droppedAtSend;
}

void LineScheduler::onDeadline()
{
    if (!m_running || m_held)
        return;
    if (m_phase == Phase::Delay) {
        // A line that fell silent at the frame end keeps the form's timing; one that did not is
        // noise.
        if (m_comm->DataLen() + droppedSinceSent() == m_arrivedAtDelay) {
            m_pastDeadline = true;
            return;
        }
        finishOnNoise();
        return;
    }
    if (m_phase != Phase::Waiting)
        return;
    // An echo that was all there was leaves nothing to end the wait.
    if (m_comm->DataLen() == 0 && droppedSinceSent() == 0) {
        finishRunning(Outcome::NoReply);
        return;
    }
    finishOnNoise();
}

void LineScheduler::finishOnNoise()
{
    Result r;
    r.request = m_running->t.request;
    r.outcome = Outcome::WrongReply;
    r.fault = ReplyFault::LineNoise;
    r.waited = sinceSent();
    r.reply = m_comm->peekData();
    r.dropped = droppedSinceSent();
    r.received = r.reply.size() + r.dropped;
    // What keeps coming belongs to nobody; no frame end is signalled for it.
    m_comm->DiscardReceived();
    m_delay->stop();
    finish(std::move(r));
}

void LineScheduler::finish(Result r)
{
    m_timeout->stop();
    m_deadline->stop();
    m_pastDeadline = false;
    const bool ended = r.outcome == Outcome::Withdrawn || r.lineEnded();
    if (!ended && r.fault != ReplyFault::LineNoise) {
        r.dropped = droppedSinceSent();
        // The form's reply with nothing held is GetData's one stale byte, not a byte received.
        const bool anyHeld = r.reply.size() > 1 || m_lastByteAtNs != 0;
        r.received = (anyHeld ? r.reply.size() : 0) + r.dropped;
    }
    Pending p = std::move(*m_running);
    m_running.reset();
    m_phase = Phase::Idle;
    const bool drop = m_dropRunningHandler;
    m_dropRunningHandler = false;
    m_lastSender = p.t.sender;
    m_lastCompletion = p.t.completion;
    if (m_collisions.judge(r))
        emit collisionFound();
    // After the form's request the port keeps its own buffer, as the form's rule has it; after
    // a new sender's, what comes is at most a late reply, one frame.
    m_comm->setHoldLimit(p.t.completion == Transaction::Completion::Arrival ? kMaxReplyBytes
                                                                            : cComm::kBufferSize);

    const int sinceRequest = m_lastByteAtNs != 0
                                 ? static_cast<int>((m_lastByteAtNs - m_sentAtNs) / 1000000)
                                 : static_cast<int>(r.waited.count());
    r.gateway = m_comm->GatewayPort();
    // The gateway's own answer ends the transaction: nothing later can come for it.
    if (r.outcome == Outcome::NoReply && r.gatewayException == 0) {
        m_guardStation = r.request.size() >= 1 ? byteAt(r.request, 0) : 0;
        m_guard->start();
    }
    m_stats.count(r, milliseconds(sinceRequest));
    recordOutcome(p, r, sinceRequest);
    if (!r.reply.isEmpty() && r.reply.size() >= 2 && r.fault != ReplyFault::LineNoise)
        emit frameReceived(r.reply, p.t.sender);
    emit transactionFinished(r, p.t.sender);
    emit statsChanged();
    if (p.settles != 0)
        settled(p, r);
    else if (!drop && p.t.done)
        p.t.done(r);
    startNext();
}

void LineScheduler::recordOutcome(const Pending &p, const Result &r, int sinceRequest)
{
    switch (r.outcome) {
    case Outcome::Reply:
        if (!r.reply.isEmpty())
            record(false, r.reply, p.t.sender, sinceRequest, std::nullopt, false);
        break;
    case Outcome::Exception:
        record(false, r.reply, p.t.sender, sinceRequest, Outcome::Exception, false);
        break;
    case Outcome::WrongReply:
        if (r.fault == ReplyFault::LineNoise) {
            m_history->appendNoise(QDateTime::currentMSecsSinceEpoch(), p.t.sender,
                                   static_cast<int>(r.waited.count()), Outcome::WrongReply,
                                   r.received, r.dropped);
            announceRecorded();
            return;
        }
        // A frame-end reply of the form is the one byte GetData gives for none: not a frame.
        if (r.reply.size() >= 2)
            record(false, r.reply, p.t.sender, sinceRequest, Outcome::WrongReply, false);
        break;
    case Outcome::NoReply:
        if (r.gatewayException != 0) {
            record(false, r.reply, p.t.sender, sinceRequest, Outcome::Exception, false);
            break;
        }
        record(false, {}, p.t.sender, static_cast<int>(r.waited.count()), Outcome::NoReply, false);
        break;
    case Outcome::Pending:
    case Outcome::Withdrawn:
    case Outcome::LineClosed:
    case Outcome::LineLost:
        break;
    }
    if (r.dropped > 0 && r.fault != ReplyFault::LineNoise) {
        m_history->appendNoise(QDateTime::currentMSecsSinceEpoch(), p.t.sender, sinceRequest,
                               std::nullopt, r.received, r.dropped);
        announceRecorded();
    }
}

void LineScheduler::stopWaits()
{
    m_timeout->stop();
    m_deadline->stop();
    if (m_phase == Phase::Delay || m_phase == Phase::IdleDelay)
        m_delay->stop();
}

void LineScheduler::finishRunning(Outcome outcome)
{
    Result r;
    r.outcome = outcome;
    r.request = m_running->t.request;
    r.waited = sinceSent();
    r.echoOnly = outcome == Outcome::NoReply && m_comm->echoOnly();
    finish(r);
}

void LineScheduler::cancelRunning(Outcome why)
{
    if (m_running)
        finishRunning(why);
}

void LineScheduler::cancelAll(Outcome why)
{
    stopWaits();
    m_guard->stop();
    std::deque<Pending> waiting;
    waiting.swap(m_queue);
    // finish() would start the next; the queue is empty now.
    cancelRunning(why);
    m_phase = Phase::Idle;
    for (Pending &p : waiting) {
        Result r;
        r.outcome = why;
        r.request = p.t.request;
        if (p.t.done)
            p.t.done(r);
    }
}

void LineScheduler::onPortOpened()
{
    m_stats = LineStats{};
    m_readPolicy.clearAll();
    m_collisions.reset();
    m_lastSender = Sender::Nobody;
    m_lastCompletion = Transaction::Completion::FrameEnd;
    m_comm->setHoldLimit(cComm::kBufferSize);
    emit statsChanged();
    startNext();
}

void LineScheduler::onPortGone(Outcome why)
{
    cancelAll(why);
    m_collisions.reset();
    emit lineClosed();
}

} // namespace modbus
