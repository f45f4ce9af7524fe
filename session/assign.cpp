/*
 * Gives a module that answers at station 0 its new address and, where asked, new line settings,
 * then restarts it and checks its ID at the new address. A run goes from looking, with a search of
 * the line if nothing answers, through the writes, the restart and a reopening where needed to the
 * verification, each step begun by the outcome of the one before. m_generation rises when a run
 * starts and when it ends, which makes callbacks from an earlier run recognisable as outdated.
 * finish() closes a run and emits its report, which the functions ahead of the session turn into
 * words for the user.
 */
#include "session/assign.h"

#include "session/runrequest.h"

#include "device/describe.h"
#include "device/registers.h"
#include "line/linescheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace device
{

namespace
{

// A question for the ID at the new address waits this long beyond the line time of question and
// answer, so that the next can follow 0.5 s after it (with the scheduler's quiet time after a
// missing reply); a module that answers at all answers well within it.
constexpr std::chrono::milliseconds kVerifyMargin{250};

// Looks at station 0 before giving up on telling one module from several: two alike in a row
// decide, and a line that keeps changing its mind is no line to write on.
constexpr int kMaxLooks = 4;

// Garbled replies are what two modules talking at once produce. Silence, an exception or a wrong
// reply with another fault says nothing about a second module.
bool collisionSign(const modbus::Result &result)
{
    if (result.outcome != modbus::Outcome::WrongReply)
        return false;
    switch (result.fault) {
    case modbus::ReplyFault::Crc:
    case modbus::ReplyFault::Length:
    case modbus::ReplyFault::Collision:
    case modbus::ReplyFault::LineNoise:
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns the first fault found. start() calls this before anything is sent, because
// settingsAfter() later uses the baud code as a table index without testing it.
TargetFault checkTarget(const AssignTarget &target, bool networkLine)
{
    // Modbus gives single devices the addresses 1 to 247. Station 0 is where new modules are
    // looked for, so it cannot be a target.
    if (target.station < 1 || target.station > 247)
        return TargetFault::Station;
    if (networkLine && target.changesLine())
        return TargetFault::NetworkLine;
    if (target.baudCode) {
        const int code = *target.baudCode;
        // The range comes first because the next test indexes the table with the code. An entry of
        // 0 is no usable rate.
        if (code < 0 || code >= static_cast<int>(reg::kModuleBaudRates.size()) ||
            reg::kModuleBaudRates[static_cast<std::size_t>(code)] == 0 ||
            code == reg::kModuleBaud43000Code)
            return TargetFault::Baud;
    }
    if (target.parityCode && (*target.parityCode < 0 || *target.parityCode > 2))
        return TargetFault::Parity;
    // Code 0 stands for one stop bit and code 2 for two, as settingsAfter() reads them; code 1 is
    // refused with the rest.
    if (target.stopCode && *target.stopCode != 0 && *target.stopCode != 2)
        return TargetFault::Stop;
    return TargetFault::None;
}

QString targetFaultWords(TargetFault fault)
{
    switch (fault) {
    case TargetFault::None:
        return {};
    case TargetFault::Station:
        return QCoreApplication::translate("assign", "新站地址必须是 1 到 247");
    case TargetFault::Baud:
        return QCoreApplication::translate(
            "assign", "不能写入这个波特率: 写入后无法再连接模块 (可选 1200 到 115200, 43000 除外)");
    case TargetFault::Parity:
        return QCoreApplication::translate("assign", "校验必须是 NONE, ODD 或 EVEN");
    case TargetFault::Stop:
        return QCoreApplication::translate("assign", "停止位必须是 1 或 2 (PC 端不支持 1.5 位)");
    case TargetFault::NetworkLine:
        return QCoreApplication::translate(
            "assign", "网络串口服务器的线路: 波特率, 校验和停止位由服务器设置, 只能写入站地址");
    }
    return {};
}

std::optional<int> baudCodeOfRate(int rate)
{
    // Refused before the search, because a table entry of 0 means no rate and would otherwise be
    // found like one. A code returned from here still has to pass checkTarget().
    if (rate <= 0)
        return std::nullopt;
    const auto it = std::find(reg::kModuleBaudRates.begin(), reg::kModuleBaudRates.end(), rate);
    if (it == reg::kModuleBaudRates.end())
        return std::nullopt;
    return static_cast<int>(it - reg::kModuleBaudRates.begin());
}

// What the target leaves out stays as it was: 9600 bit/s, parity 0 and 1 stop bit with only stop
// code 2 set become 9600, parity 0 and 2 stop bits. The baud code must have passed checkTarget().
SerialSettings settingsAfter(const SerialSettings &before, const AssignTarget &target)
{
    SerialSettings after = before;
    if (target.baudCode)
        after.rate = reg::kModuleBaudRates[static_cast<std::size_t>(*target.baudCode)];
    if (target.parityCode)
        after.parity = *target.parityCode;
    if (target.stopCode)
        after.stopBits = *target.stopCode == 2 ? 2 : 1;
    return after;
}

QString serialSettingsWords(const SerialSettings &settings)
{
    // Brought into 0 to 2 before it is used as an index, so a stray value shows a wrong name
    // instead of reading outside the table.
    const int parity = std::clamp(settings.parity, 0, 2);
    return QCoreApplication::translate("assign", "%1 bit/s, 校验 %2, 停止位 %3")
        .arg(settings.rate)
        .arg(QLatin1String(reg::kParityNames[static_cast<std::size_t>(parity)]))
        .arg(settings.stopBits);
}

QString assignStepWords(AssignStep step, const AssignTarget &target)
{
    switch (step) {
    case AssignStep::Look:
        return QCoreApplication::translate("assign", "在站地址 0 查找模块");
    case AssignStep::Search:
        return QCoreApplication::translate("assign", "查找端口和波特率");
    case AssignStep::WriteStation:
        return QCoreApplication::translate("assign", "写入站地址 %1").arg(target.station);
    case AssignStep::WriteBaud:
        return QCoreApplication::translate("assign", "写入波特率 %1")
            .arg(reg::kModuleBaudRates[static_cast<std::size_t>(target.baudCode.value_or(0))]);
    case AssignStep::WriteParity:
        return QCoreApplication::translate("assign", "写入校验 %1")
            .arg(QLatin1String(
                reg::kParityNames[static_cast<std::size_t>(target.parityCode.value_or(0))]));
    case AssignStep::WriteStop:
        return QCoreApplication::translate("assign", "写入停止位 %1")
            .arg(target.stopCode.value_or(0) == 2 ? 2 : 1);
    case AssignStep::Restart:
        return QCoreApplication::translate("assign", "重启模块");
    case AssignStep::Reopen:
        return QCoreApplication::translate("assign", "按新设置打开串口");
    case AssignStep::Verify:
        return QCoreApplication::translate("assign", "在站地址 %1 读取 ID").arg(target.station);
    }
    return {};
}

QString assignStepOutcomeWords(AssignStep step, const modbus::Result &result, bool ok)
{
    if (ok) {
        if (step == AssignStep::Restart && result.outcome == modbus::Outcome::NoReply)
            return QCoreApplication::translate("assign", "无应答 (重启中, 正常)");
        return QCoreApplication::translate("assign", "完成");
    }
    // Search and Reopen are reported with a default-made Result, so their failure has to be told
    // by the step alone, before the outcome is looked at.
    if (step == AssignStep::Search)
        return QCoreApplication::translate("assign", "没有找到");
    if (step == AssignStep::Reopen)
        return QCoreApplication::translate("assign", "失败");
    if (result.outcome == modbus::Outcome::WrongReply &&
        result.fault == modbus::ReplyFault::Collision)
        return QCoreApplication::translate("assign", "线上不止一个模块: 新模块请单独接线");
    // A well-formed reply can still fail its step, for example when the verification reads another
    // module's ID.
    if (result.outcome == modbus::Outcome::Reply)
        return QCoreApplication::translate("assign", "应答不符");
    const QString words = device::outcomeWords(result);
    return words.isEmpty() ? QCoreApplication::translate("assign", "失败") : words;
}

// Lists the confirmed writes in the order they were made. The text is empty when there were none,
// and assignEndWords() uses that to leave out what would not apply.
QString writtenWords(const AssignReport &report)
{
    QStringList parts;
    const AssignTarget &t = report.target;
    for (AssignStep step : report.written) {
        switch (step) {
        case AssignStep::WriteStation:
            parts << QCoreApplication::translate("assign", "站地址 %1").arg(t.station);
            break;
        case AssignStep::WriteBaud:
            parts
                << QCoreApplication::translate("assign", "波特率 %1")
                       .arg(
                           reg::kModuleBaudRates[static_cast<std::size_t>(t.baudCode.value_or(0))]);
            break;
        case AssignStep::WriteParity:
            parts
                << QCoreApplication::translate("assign", "校验 %1")
                       .arg(QLatin1String(
                           reg::kParityNames[static_cast<std::size_t>(t.parityCode.value_or(0))]));
            break;
        case AssignStep::WriteStop:
            parts << QCoreApplication::translate("assign", "停止位 %1")
                         .arg(t.stopCode.value_or(0) == 2 ? 2 : 1);
            break;
        default:
            break;
        }
    }
    return parts.join(QStringLiteral(", "));
}

QString assignEndWords(const AssignReport &report)
{
    const QString where = QCoreApplication::translate("assign", "模块现在应在站地址 %1, %2 应答")
                              .arg(report.target.station)
                              .arg(serialSettingsWords(report.expectedAt));
    const QString written = writtenWords(report);
    switch (report.end) {
    case AssignEnd::Done:
        return QCoreApplication::translate("assign", "模块 (ID %1) 已设为站地址 %2, %3")
            .arg(report.found ? report.found->id : 0)
            .arg(report.target.station)
            .arg(serialSettingsWords(report.expectedAt));
    case AssignEnd::TargetRefused:
        return targetFaultWords(report.targetFault);
    case AssignEnd::Collision:
        return QCoreApplication::translate("assign", "线上不止一个模块: 新模块请单独接线");
    case AssignEnd::NoModule:
        return report.searched
                   ? QCoreApplication::translate("assign",
                                                 "没有找到模块: 站地址 0 和端口波特率查找都无应答")
                   : QCoreApplication::translate("assign", "没有找到模块: 站地址 0 无应答");
    // A refusal comes before the module has restarted, so the text says that the written values
    // take effect after a restart and does not name the new place as the current one.
    case AssignEnd::Refused:
        if (written.isEmpty())
            return QCoreApplication::translate("assign", "模块没有确认: %1")
                .arg(device::outcomeWords(report.failure, modbus::Wording::Detailed));
        return QCoreApplication::translate("assign", "模块没有确认: %1. 已写入: %2 (重启后生效)")
            .arg(device::outcomeWords(report.failure, modbus::Wording::Detailed), written);
    case AssignEnd::NotBack:
        return QCoreApplication::translate("assign", "模块重启后没有在新站地址应答. 已写入: %1. %2")
            .arg(written, where);
    // startNext() can end here before anything was written; the place where the module should
    // answer is then left out.
    case AssignEnd::ReopenFailed:
        return QCoreApplication::translate("assign", "串口无法按新设置打开: %1. %2")
            .arg(report.reopenError, written.isEmpty() ? QString() : where);
    case AssignEnd::LineLost:
        return written.isEmpty()
                   ? QCoreApplication::translate("assign", "串口已关闭或断开")
                   : QCoreApplication::translate("assign", "串口已关闭或断开. 已写入: %1. %2")
                         .arg(written, where);
    case AssignEnd::Cancelled:
        return written.isEmpty()
                   ? QCoreApplication::translate("assign", "已取消")
                   : QCoreApplication::translate("assign", "已取消. 已写入: %1 (重启后生效)")
                         .arg(written);
    }
    return {};
}

// The scheduler and the line are borrowed and must outlive the session, since its destructor still
// calls them during a run. The reader sends under kSender as well, so that late replies to its
// frames are recognised below as the session's own.
AssignSession::AssignSession(modbus::LineScheduler *scheduler, AssignLine *line, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_line(line),
      m_reader(new BlockReader(scheduler, kSender, this)), m_verifyTimer(new QTimer(this))
{
    qRegisterMetaType<device::AssignReport>();
    m_verifyTimer->setSingleShot(true);
    connect(m_verifyTimer, &QTimer::timeout, this, &AssignSession::verify);
    // A second frame for a look at station 0 is a second module.
    connect(m_scheduler, &modbus::LineScheduler::lateReply, this,
            [this](const QByteArray &, modbus::Sender sender) {
                if (m_running && sender == kSender)
                    m_lateSeen = true;
            });
}

AssignSession::~AssignSession()
{
    // Takes back what is outstanding without calling finish(), so no report is emitted from the
    // destructor. The generation rises first, which makes a look or search callback set off by the
    // cancelling return at once.
    if (m_running) {
        ++m_generation;
        m_reader->cancel();
        if (m_pendingId)
            m_scheduler->cancel(m_pendingId);
        m_line->cancelSearch();
    }
}

void AssignSession::start(const AssignTarget &target)
{
    if (m_running)
        return;
    ++m_generation;
    m_running = true;
    m_report = AssignReport{};
    m_report.target = target;
    m_looks = 0;
    m_collidedInARow = 0;
    m_cleanInARow = 0;
    m_lateSeen = false;
    m_writes.clear();
    m_writeIndex = 0;
    m_report.targetFault = checkTarget(target, m_line->networkLine());
    // The refusal is reported from the event loop, so the caller has left start() before
    // finished() is emitted. If the run is cancelled before that, the generation no longer matches
    // and the second report is dropped.
    if (m_report.targetFault != TargetFault::None) {
        const int generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                finish(AssignEnd::TargetRefused);
        });
        return;
    }
    // The scheduler's collision mark may already be set from earlier traffic. Its state is kept so
    // that look() blames this run's modules only for a mark that appears after this point.
    m_collidedAtStart = m_scheduler->collision();
    m_clock.start();
    look();
}

// Goes on to the next module of a series. Without a target the last one is used with the station
// raised by one: 5 becomes 6, while 247 returns false. It needs an earlier find, because the line
// is reopened with the settings at which the last module was first found, not with those written
// to it. True means that a report follows or has already been emitted.
bool AssignSession::startNext(std::optional<AssignTarget> target)
{
    if (m_running || !m_haveFound || (!target && m_report.target.station >= 247))
        return false;
    AssignTarget next = m_report.target;
    ++next.station;
    if (target)
        next = *target;
    // Opened anew even at the same settings: the last module's unplugging may have closed it.
    QString error;
    const bool opened = m_line->reopen(m_lastFoundAt, &error);
    emit stepDone(AssignStep::Reopen, modbus::Result{}, opened);
    if (!opened) {
        // finish() does nothing without a run, so one is set up by hand just to report the
        // failure. finished() is emitted before this method returns.
        m_report = AssignReport{};
        m_report.target = next;
        m_report.reopenError = error;
        m_report.expectedAt = m_lastFoundAt;
        m_running = true;
        finish(AssignEnd::ReopenFailed);
        return true;
    }
    start(next);
    return true;
}

void AssignSession::cancel()
{
    if (!m_running)
        return;
    // Raised before anything is withdrawn, so that a look or search callback set off by the
    // cancelling is already outdated and the report comes from the finish() below.
    ++m_generation;
    m_reader->cancel();
    if (m_pendingId)
        m_scheduler->cancel(m_pendingId);
    m_pendingId = 0;
    m_verifyTimer->stop();
    m_line->cancelSearch();
    finish(AssignEnd::Cancelled);
}

// Writes, the restart and the verification are sent this way; the looks go through m_reader. That
// is why cancel() has to stop both the reader and the pending ID.
void AssignSession::submit(QByteArray request, int replyLength,
                           std::function<void(const modbus::Result &)> done,
                           std::chrono::milliseconds timeout)
{
    modbus::Transaction t;
    t.request = std::move(request);
    t.expectedReplyLength = replyLength;
    t.timeout = timeout;
    t.sender = kSender;
    submitForRun(*m_scheduler, std::move(t), m_generation, m_pendingId, std::move(done));
}

// Each reply handler asks this first, because these outcomes end the run whatever the step was. On
// true the report has already been emitted and the handler must return without starting anything.
bool AssignSession::stopIfEnded(const modbus::Result &result)
{
    if (result.outcome == modbus::Outcome::Withdrawn) {
        finish(AssignEnd::Cancelled, result);
        return true;
    }
    if (result.lineEnded()) {
        finish(AssignEnd::LineLost, result);
        return true;
    }
    return false;
}

void AssignSession::look()
{
    ++m_looks;
    m_lateSeen = false;
    const bool collidedBefore = m_collidedAtStart;
    const int generation = m_generation;
    m_reader->readModule(
        0, [this, generation, collidedBefore](const std::optional<ModuleValues> &values,
                                              const BlockOutcome &outcome) {
            if (generation != m_generation)
                return;
            // A late second frame may still be on its way: let the event loop deliver it.
            QTimer::singleShot(0, this, [this, generation, values, outcome, collidedBefore] {
                if (generation != m_generation)
                    return;
                // A reply may read well although a second module spoke too. If the mark appeared
                // since the run or the search began, the good reply is recast as a collision, so
                // that onLooked() does not count it as clean. Other outcomes keep their own fault.
                const bool newCollision = !collidedBefore && m_scheduler->collision();
                BlockOutcome seen = outcome;
                if (newCollision && seen.result.outcome == modbus::Outcome::Reply) {
                    seen.result.outcome = modbus::Outcome::WrongReply;
                    seen.result.fault = modbus::ReplyFault::Collision;
                }
                onLooked(values, seen);
            });
        });
}

// Decides what a look at station 0 means. Two clean looks in a row that read the same module lead
// to the writes, and two collided ones in a row end the run. A line that alternates is stopped by
// the look limit: clean, collided, clean, collided ends as a collision at the fourth look.
void AssignSession::onLooked(const std::optional<ModuleValues> &values, const BlockOutcome &outcome)
{
    const modbus::Result &result = outcome.result;
    if (stopIfEnded(result))
        return;
    bool several = collisionSign(result) || m_lateSeen;
    // Two looks that read different modules are two modules taking turns.
    if (!several && values && m_report.found && m_cleanInARow > 0 &&
        (values->id != m_report.found->id || values->station != m_report.found->station))
        several = true;
    if (several) {
        m_cleanInARow = 0;
        if (++m_collidedInARow >= 2 || m_looks >= kMaxLooks) {
            modbus::Result told = result;
            told.outcome = modbus::Outcome::WrongReply;
            told.fault = modbus::ReplyFault::Collision;
            emit stepDone(AssignStep::Look, told, false);
            finish(AssignEnd::Collision, told);
            return;
        }
        look();
        return;
    }
    m_collidedInARow = 0;
    // Silence leads to a search once in a run at most. After a search, or on a network line, whose
    // settings belong to the server, it ends the run instead.
    if (result.outcome == modbus::Outcome::NoReply && !values) {
        emit stepDone(AssignStep::Look, result, false);
        if (m_report.searched || m_line->networkLine()) {
            finish(AssignEnd::NoModule, result);
            return;
        }
        searchLine();
        return;
    }
    // Something answered, but with an exception or a wrong reply that does not point to a
    // collision, so looking again or searching would not help.
    if (!outcome.ok || !values) {
        emit stepDone(AssignStep::Look, result, false);
        finish(AssignEnd::Refused, result);
        return;
    }
    m_report.found = values;
    if (++m_cleanInARow < 2) {
        look();
        return;
    }
    emit stepDone(AssignStep::Look, result, true);
    // Taken now and not at the start, since a search may have changed the line. The copy in
    // m_lastFoundAt outlives the report, which start() replaces, and serves startNext().
    m_report.foundAt = m_line->settings();
    m_lastFoundAt = m_report.foundAt;
    m_haveFound = true;
    m_report.expectedAt = settingsAfter(m_report.foundAt, m_report.target);

    const AssignTarget &target = m_report.target;
    // Every write is addressed to station 0, even those that follow the new station address,
    // because the values take effect only at the restart. The optional settings are queued only
    // when the target names them, so the others are left untouched in the module.
    m_writes.emplace_back(
        AssignStep::WriteStation,
        writeRequest(0, reg::kStationAddress, static_cast<std::uint16_t>(target.station)));
    if (target.baudCode)
        m_writes.emplace_back(
            AssignStep::WriteBaud,
            writeRequest(0, reg::kBaudCode, static_cast<std::uint16_t>(*target.baudCode)));
    if (target.parityCode)
        m_writes.emplace_back(
            AssignStep::WriteParity,
            writeRequest(0, reg::kParityCode, static_cast<std::uint16_t>(*target.parityCode)));
    if (target.stopCode)
        m_writes.emplace_back(
            AssignStep::WriteStop,
            writeRequest(0, reg::kStopBitsCode, static_cast<std::uint16_t>(*target.stopCode)));
    m_writeIndex = 0;
    writeNext();
}

void AssignSession::searchLine()
{
    m_report.searched = true;
    const int generation = m_generation;
    m_line->search([this, generation](std::optional<SerialSettings> found) {
        if (generation != m_generation)
            return;
        emit stepDone(AssignStep::Search, modbus::Result{}, found.has_value());
        if (!found) {
            finish(AssignEnd::NoModule);
            return;
        }
        // The looks begin anew, as the earlier ones were made before the search, and the collision
        // mark is sampled again. m_report.searched stays set, so silence after a successful search
        // ends the run instead of starting another search.
        m_looks = 0;
        m_cleanInARow = 0;
        m_collidedInARow = 0;
        m_collidedAtStart = m_scheduler->collision();
        m_report.found.reset();
        look();
    });
}

// Sends one write and calls itself again from the confirmation, so a later write is never sent
// before the earlier one is confirmed. An exhausted list leads to the restart.
void AssignSession::writeNext()
{
    if (m_writeIndex >= m_writes.size()) {
        restart();
        return;
    }
    const AssignStep step = m_writes[m_writeIndex].first;
    const QByteArray request = m_writes[m_writeIndex].second;
    submit(request, 8, [this, step, request](const modbus::Result &result) {
        if (stopIfEnded(result))
            return;
        // A valid reply is not enough: it must also confirm this very request.
        const bool confirmed = result.ok() && writeConfirmed(request, result.reply);
        emit stepDone(step, result, confirmed);
        // The first unconfirmed write stops the run before the remaining writes and the restart.
        // The earlier ones are already in the module, which is why the report carries them in
        // written.
        if (!confirmed) {
            finish(AssignEnd::Refused, result);
            return;
        }
        m_report.written.push_back(step);
        ++m_writeIndex;
        writeNext();
    });
}

void AssignSession::restart()
{
    const QByteArray request = writeRequest(0, reg::kRestart, reg::kRestartKey);
    submit(request, 8, [this, request](const modbus::Result &result) {
        if (stopIfEnded(result))
            return;
        // A module may restart before its echo leaves: silence (or what it garbles on its way
        // down) is no failure. A refusal is.
        const bool refused = result.outcome == modbus::Outcome::Exception;
        m_report.restartAnswered = result.ok() && writeConfirmed(request, result.reply);
        emit stepDone(AssignStep::Restart, result, !refused);
        if (refused) {
            finish(AssignEnd::Refused, result);
            return;
        }
        reopenAtTarget();
    });
}

void AssignSession::reopenAtTarget()
{
    // When only the station changes, the settings are equal, the port stays open and no Reopen
    // step is reported. Otherwise the port must follow the module to its new settings before the
    // ID can be read.
    if (m_report.expectedAt != m_line->settings()) {
        QString error;
        const bool opened = m_line->reopen(m_report.expectedAt, &error);
        emit stepDone(AssignStep::Reopen, modbus::Result{}, opened);
        if (!opened) {
            m_report.reopenError = error;
            finish(AssignEnd::ReopenFailed);
            return;
        }
    }
    // Started after the reopening, so the time that takes is not counted against the verification.
    m_verifyClock.start();
    m_lastVerifyStart = 0;
    verify();
}

void AssignSession::verify()
{
    m_lastVerifyStart = m_verifyClock.elapsed();
    ++m_report.verifyAttempts;
    const QByteArray request =
        readRequest(static_cast<std::uint8_t>(m_report.target.station), reg::kId, 1);
    // A network server's way adds its own delays: its line keeps the scheduler's timeout.
    std::chrono::milliseconds timeout{0};
    if (!m_line->networkLine() && m_report.expectedAt.rate > 0) {
        // Counts 11 bits a byte: start, 8 data, parity and stop, the longest common form. A
        // question of 8 bytes and a reply of 7 make 165 bits, or 17 ms at 9600 bit/s; with the 1
        // ms that covers rounding and the margin of 250 ms the timeout is 268 ms.
        const auto bits = 11 * (request.size() + readReplyLength(1));
        timeout =
            std::chrono::milliseconds(1 + bits * 1000 / m_report.expectedAt.rate) + kVerifyMargin;
    }
    submit(
        request, readReplyLength(1), [this](const modbus::Result &result) { onVerified(result); },
        timeout);
}

void AssignSession::onVerified(const modbus::Result &result)
{
    if (stopIfEnded(result))
        return;
    const std::optional<std::vector<std::uint16_t>> id = readValues(result.reply, 1);
    // The ID must be that of the module found at station 0. Another module that already has the
    // new address would answer with its own ID, and that does not count as success.
    if (result.ok() && id && m_report.found && id->front() == m_report.found->id) {
        m_report.elapsed = std::chrono::milliseconds(m_clock.elapsed());
        emit stepDone(AssignStep::Verify, result, true);
        finish(AssignEnd::Done);
        return;
    }
    // Attempts are spaced from start to start, but never set in the past. With 500 ms between
    // them, one begun at 1000 and answered at 1268 is followed at 1500; if it ended at 1700, the
    // next is due at once.
    const qint64 nextStart =
        std::max<qint64>(m_lastVerifyStart + kVerifyEvery.count(), m_verifyClock.elapsed());
    // The limit applies to the start of an attempt, so the last one may still be waiting for its
    // reply when the time has passed. Silence and wrong answers are both retried until then.
    if (nextStart > m_verifyTime.count()) {
        emit stepDone(AssignStep::Verify, result, false);
        finish(AssignEnd::NotBack, result);
        return;
    }
    m_verifyTimer->start(std::chrono::milliseconds(nextStart - m_verifyClock.elapsed()));
}

void AssignSession::finish(AssignEnd end, const modbus::Result &failure)
{
    // Keeps a second ending of the same run from being reported.
    if (!m_running)
        return;
    // The state is settled before the signal: a handler of finished() sees the run as over, and
    // callbacks still on their way are outdated. Nothing is withdrawn from the scheduler here;
    // cancel() does that before it calls this.
    ++m_generation;
    m_running = false;
    m_pendingId = 0;
    m_verifyTimer->stop();
    m_report.end = end;
    m_report.failure = failure;
    emit finished(m_report);
}

} // namespace device
