#include "session/profileio.h"

#include "device/describe.h"
#include "line/linescheduler.h"
#include "modbus/exception.h"
#include "session/blockread.h"
#include <QCoreApplication>

#include <QTimer>
#include <algorithm>

namespace device
{

namespace
{

// Reads of 读取全部, in order: the five channel registers, then the module registers.
constexpr int kReadCount = int(kChannelFields.size()) + 1;
// A function 06 echo and a function 16 reply are both eight bytes.
constexpr int kWriteReplyLength = 8;

QString readStepName(int index)
{
    if (index < int(kChannelFields.size()))
        return QCoreApplication::translate("device", "读取CH1..CH%1 %2")
            .arg(reg::kChannelCount)
            .arg(fieldName(kChannelFields[index]));
    return QCoreApplication::translate("device", "读取模块参数");
}

} // namespace

int ApplyResult::count(CheckState state) const
{
    return int(std::count_if(checks.begin(), checks.end(),
                             [state](const CellCheck &c) { return c.state == state; }));
}

QString ProfileSession::senderName()
{
    return QStringLiteral("profile");
}

ProfileSession::ProfileSession(modbus::LineScheduler *scheduler, QObject *parent)
    : QObject(parent), m_scheduler(scheduler),
      m_reader(new BlockReader(scheduler, senderName(), this))
{
    qRegisterMetaType<device::ReadResult>();
    qRegisterMetaType<device::ApplyResult>();
    connect(m_scheduler, &modbus::LineScheduler::lineClosed, this, [this] {
        if (running())
            m_lineLost = true;
    });
}

ProfileSession::~ProfileSession()
{
    m_reader->cancel();
    if (m_pendingId)
        m_scheduler->cancel(m_pendingId);
}

void ProfileSession::cancel()
{
    if (!running() || m_cancel)
        return;
    m_cancel = true;
    // Nothing of the withdrawn transaction comes back; the end is told from the event loop, as
    // for every other end.
    if (m_state == State::Writing) {
        if (m_pendingId)
            m_scheduler->cancel(m_pendingId);
        m_pendingId = 0;
        m_apply.cancelled = true;
        m_apply.error =
            QCoreApplication::translate("device", "写入已取消：%1，未读回，没有任何一项已校验")
                .arg(howFar());
        QTimer::singleShot(0, this, [this] { finishApply(); });
    } else {
        m_reader->cancel();
        m_read.cancelled = true;
        QTimer::singleShot(0, this, [this] {
            finishRead(false, QCoreApplication::translate("device", "已取消"));
        });
    }
}

// --- reading ------------------------------------------------------------------------------

void ProfileSession::readAll(std::uint8_t station)
{
    if (running())
        return;
    m_cancel = false;
    m_lineLost = false;
    m_state = State::Reading;
    m_progressBase = 0;
    m_progressTotal = kReadCount;
    startRead(station);
}

void ProfileSession::startRead(std::uint8_t station)
{
    m_station = station;
    m_read = ReadResult{};
    m_readIndex = 0;
    readNext();
}

void ProfileSession::readNext()
{
    emit progress(m_progressBase + m_readIndex, m_progressTotal, readStepName(m_readIndex));
    if (m_readIndex < int(kChannelFields.size())) {
        const Field field = kChannelFields[m_readIndex];
        m_reader->readChannels(
            m_station, channelRegister(field),
            [this, field](const ChannelValues &values, const BlockOutcome &outcome) {
                for (int ch = 0; ch < reg::kChannelCount; ++ch)
                    if (values[ch].raw)
                        m_read.values.set({field, ch}, *values[ch].raw);
                if (!outcome.ok) {
                    m_read.failure = outcome.result;
                    finishRead(false, QCoreApplication::translate("device", "%1失败：%2")
                                          .arg(readStepName(m_readIndex), outcome.error));
                    return;
                }
                ++m_readIndex;
                readNext();
            });
        return;
    }
    m_reader->readModule(
        m_station, [this](const std::optional<ModuleValues> &module, const BlockOutcome &outcome) {
            if (module) {
                m_read.values.set({Field::Station, -1}, module->station);
                m_read.values.set({Field::Baud, -1}, module->baudCode);
                m_read.values.set({Field::ModuleTemperature, -1},
                                  static_cast<std::uint16_t>(module->moduleTemperature));
                m_read.values.set({Field::Id, -1}, module->id);
                m_read.values.set({Field::StopBits, -1}, module->stopCode);
                m_read.values.set({Field::Parity, -1}, module->parityCode);
            }
            if (!outcome.ok || !module) {
                m_read.failure = outcome.result;
                finishRead(false, QCoreApplication::translate("device", "%1失败：%2")
                                      .arg(readStepName(m_readIndex), outcome.error));
                return;
            }
            ++m_readIndex;
            emit progress(m_progressBase + m_readIndex, m_progressTotal, readStepName(m_readIndex));
            finishRead(true, {});
        });
}

void ProfileSession::finishRead(bool complete, const QString &error)
{
    m_read.complete = complete;
    m_read.lineLost = m_lineLost;
    if (m_lineLost && !complete)
        m_read.error =
            QCoreApplication::translate("device", "串口已断开：%1").arg(readStepName(m_readIndex));
    else
        m_read.error = error;
    if (m_cancel && !complete)
        m_read.cancelled = true;
    if (m_state == State::ReadingBack) {
        m_apply.readBack = m_read;
        finishApply();
        return;
    }
    m_state = State::Idle;
    emit readFinished(m_read);
}

// --- writing ------------------------------------------------------------------------------

void ProfileSession::apply(std::uint8_t station, const Profile &profile,
                           const ApplyOptions &options)
{
    if (running())
        return;
    m_cancel = false;
    m_lineLost = false;
    m_station = station;
    m_profile = profile;
    m_options = options;
    m_plan = applyPlan(profile, options);
    m_stepIndex = 0;
    m_apply = ApplyResult{};
    m_readBack = false;
    m_apply.singleWrites = options.singleWrites;
    m_apply.stepsTotal = int(m_plan.size());
    m_state = State::Writing;
    writeNext();
}

void ProfileSession::writeNext()
{
    if (m_stepIndex >= m_plan.size()) {
        m_apply.wroteAll = true;
        m_readBack = true;
        m_state = State::ReadingBack;
        m_progressBase = int(m_plan.size());
        m_progressTotal = m_progressBase + kReadCount;
        startRead(m_station);
        return;
    }
    const WriteStep &step = m_plan[m_stepIndex];
    emit progress(int(m_stepIndex), int(m_plan.size()) + kReadCount,
                  QCoreApplication::translate("device", "写入%1").arg(step.description()));
    emit writeSent(step, std::vector<WriteStep>(m_plan.begin() + std::ptrdiff_t(m_stepIndex) + 1,
                                                m_plan.end()));
    modbus::Transaction t;
    t.request = step.block() ? writeBlockRequest(m_station, step.address, step.values)
                             : writeRequest(m_station, step.address, step.values.front());
    t.expectedReplyLength = kWriteReplyLength;
    t.sender = senderName();
    t.done = [this](const modbus::Result &result) {
        m_pendingId = 0;
        onWritten(result);
    };
    m_pendingId = m_scheduler->submit(std::move(t));
}

void ProfileSession::onWritten(const modbus::Result &reply)
{
    const WriteStep step = m_plan[m_stepIndex];
    // A reply of the right shape that names another register or value confirms nothing.
    const bool confirmed = reply.ok() && writeConfirmed(reply.request, reply.reply);
    modbus::Result result = reply;
    if (reply.ok() && !confirmed)
        result.outcome = modbus::Outcome::WrongReply;
    if (confirmed) {
        m_apply.written.insert(m_apply.written.end(), step.cells.begin(), step.cells.end());
        ++m_stepIndex;
        m_apply.stepsDone = int(m_stepIndex);
        emit writeEnded(step, reply, true);
        if (!m_cancel)
            writeNext();
        return;
    }
    if (result.outcome == modbus::Outcome::Exception && step.block()) {
        // The module refuses block writes (or one value of this block): repeat this and every
        // later block per register, which also finds the value it refuses, if any.
        std::vector<WriteStep> rest;
        for (std::size_t i = m_stepIndex; i < m_plan.size(); ++i) {
            if (m_plan[i].block()) {
                const std::vector<WriteStep> singles = singleSteps(m_plan[i]);
                rest.insert(rest.end(), singles.begin(), singles.end());
            } else {
                rest.push_back(m_plan[i]);
            }
        }
        m_plan.resize(m_stepIndex);
        m_plan.insert(m_plan.end(), rest.begin(), rest.end());
        m_apply.singleWrites = true;
        m_apply.stepsTotal = int(m_plan.size());
        emit fellBackToSingleWrites(m_station);
        if (!m_cancel)
            writeNext();
        return;
    }
    emit writeEnded(step, reply, false);
    if (m_cancel)
        return;
    if (result.lineEnded() || result.outcome == modbus::Outcome::Withdrawn || m_lineLost) {
        // The port went away, was closed or taken under the write: nothing can be read back.
        m_apply.lineLost = true;
        m_apply.error =
            QCoreApplication::translate("device", "写入中断，串口已断开：%1。模块的值未能读回，"
                                                  "没有任何一项已校验。")
                .arg(howFar());
        finishApply();
        return;
    }
    if (result.outcome == modbus::Outcome::Exception) {
        m_apply.refused = true;
        m_apply.error =
            QCoreApplication::translate("device", "模块拒绝了%1的值%2：%3。写入在此停止，%4。")
                .arg(step.description())
                .arg(displayText(step.cells.front(), step.values.front()))
                .arg(device::outcomeWords(result, modbus::Wording::Detailed), howFar());
    } else {
        m_apply.error = QCoreApplication::translate("device", "写入%1时%2。写入在此停止，%3。")
                            .arg(step.description(),
                                 device::outcomeWords(result, modbus::Wording::Detailed), howFar());
    }
    // Read back what the module holds, so that nothing is shown that is not in it.
    m_readBack = true;
    m_state = State::ReadingBack;
    m_progressBase = int(m_plan.size());
    m_progressTotal = m_progressBase + kReadCount;
    startRead(m_station);
}

QString ProfileSession::howFar() const
{
    int cells = 0;
    for (const WriteStep &s : m_plan)
        cells += int(s.cells.size());
    if (m_apply.written.empty())
        return QCoreApplication::translate("device", "尚未写入任何一项（共%1项）").arg(cells);
    return QCoreApplication::translate("device", "已写入%1项（共%2项），最后写入的是%3")
        .arg(m_apply.written.size())
        .arg(cells)
        .arg(m_plan[m_stepIndex - 1].description());
}

void ProfileSession::finishApply()
{
    m_apply.checks = verify(m_profile, m_options, m_apply.written, m_apply.readBack.values);
    if (m_readBack) {
        const ReadResult &back = m_apply.readBack;
        if (back.complete) {
            if (!m_apply.error.isEmpty())
                m_apply.error += QCoreApplication::translate("device", "表中显示从模块读回的值。");
        } else {
            m_apply.lineLost = m_apply.lineLost || back.lineLost;
            const QString why =
                QCoreApplication::translate("device", "读回未完成（%1），只有读回的项已校验。")
                    .arg(back.error);
            m_apply.error += m_apply.error.isEmpty()
                                 ? QCoreApplication::translate("device", "写入完成，但") + why
                                 : why;
        }
    }
    m_state = State::Idle;
    m_pendingId = 0;
    emit applyFinished(m_apply);
}

} // namespace device
