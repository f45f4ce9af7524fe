/*
 * Writes one profile to a list of stations and reports each of them. start() hands the list to the
 * batch, which comes back through stationDone for a station and through finished at the end.
 * finished tells the stations that were not run, writes the record file if one was asked for, then
 * gives the summary and the exit code. Both handlers return at once when the command has already
 * ended.
 */
#include "cli/batch.h"

#include "base/savefile.h"
#include "cli/invocation.h"
#include "cli/pdfrecord.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace cli
{

namespace
{

// Disabled channels are left out, so a reader has to go by the channel number, which counts from
// 1, and not by the position in the array.
QJsonArray loopJson(const device::LoopCheck &loop)
{
    QJsonArray channels;
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        const device::LoopChannel &c = loop.channels[ch];
        if (!c.enabled)
            continue;
        // Indexed by the value of LoopState, so the order here has to follow that enumeration.
        static const char *const kStates[] = {"ok", "open", "no-reply"};
        QJsonObject o{{QStringLiteral("channel"), ch + 1},
                      {QStringLiteral("state"), QLatin1String(kStates[int(c.state)])}};
        // The temperature is held in tenths of a degree: 253 goes out as 25.3. It is read only for
        // a normal loop, which must therefore carry one; the other states give null.
        o.insert(QStringLiteral("temperature"), c.state == device::LoopState::Normal
                                                    ? QJsonValue(*c.temperature / 10.0)
                                                    : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("resistance"),
                 c.resistance ? QJsonValue(*c.resistance) : QJsonValue(QJsonValue::Null));
        channels.append(o);
    }
    return channels;
}

} // namespace

// The order decides: a lost line wins over whatever the stations did before it. With two stations
// verified and one silent, neither all verified nor none answered holds, so the result is
// kModuleRefused.
int batchExitCode(const device::BatchResult &result)
{
    if (result.lineLost)
        return kPortFailed;
    if (result.allVerified())
        return kDone;
    if (result.noneAnswered())
        return kNoReply;
    return kModuleRefused;
}

// m_batch takes the scheduler from m_target, which the class declares earlier and which is
// therefore already filled.
BatchApplyCommand::BatchApplyCommand(Target target, device::Profile profile, Settings settings,
                                     Ending ending, QObject *parent)
    : Unit(parent), m_target(std::move(target)), m_profile(std::move(profile)),
      m_settings(std::move(settings)), m_ending(std::move(ending)), m_batch(m_target.scheduler)
{
    connect(&m_batch, &device::BatchApply::stationFinished, this, &BatchApplyCommand::stationDone);
    connect(&m_batch, &device::BatchApply::finished, this, &BatchApplyCommand::finished);
}

void BatchApplyCommand::start()
{
    device::BatchOptions options;
    options.stopOnError = m_settings.stopOnError;
    m_ending.out().note(QCoreApplication::translate("cli", "写入 %1 个站 (%2), 不写通信参数")
                            .arg(m_settings.stations.size())
                            .arg(device::stationListText(m_settings.stations)));
    m_batch.start(m_settings.stations, m_profile, options);
}

// Also called by finished for the stations that were not run, so it has to cope with a result that
// has no checks and no loop.
void BatchApplyCommand::stationDone(const device::StationResult &r)
{
    if (m_ending.ended())
        return;
    const int verified = r.apply.count(device::CheckState::Verified);
    QString plain = QCoreApplication::translate("cli", "站 %1: %2")
                        .arg(r.station)
                        .arg(device::stationOutcomeText(r.outcome));
    if (r.outcome == device::StationOutcome::Verified)
        plain += QCoreApplication::translate("cli", " (%1 项)").arg(verified);
    // Differences say more than the error text, so the plain line shows the error only when there
    // are none. The JSON object carries both.
    if (!r.differences.isEmpty())
        plain += QStringLiteral(": ") + r.differences.join(QStringLiteral("; "));
    else if (!r.error.isEmpty() && r.outcome != device::StationOutcome::Verified)
        plain += QStringLiteral(": ") + r.error;
    QJsonObject o{{QStringLiteral("station"), r.station},
                  {QStringLiteral("outcome"), device::stationOutcomeKey(r.outcome)},
                  {QStringLiteral("verified"), verified},
                  {QStringLiteral("checked"), int(r.apply.checks.size())}};
    QJsonArray differences;
    // Only mismatches are listed. Each must have a value read back, as it is taken without a test.
    for (const device::CellCheck &c : r.apply.checks)
        if (c.state == device::CheckState::Mismatch)
            differences.append(QJsonObject{{QStringLiteral("cell"), device::cellName(c.cell)},
                                           {QStringLiteral("wanted"), c.wanted},
                                           {QStringLiteral("readBack"), *c.readBack}});
    o.insert(QStringLiteral("differences"), differences);
    if (!r.error.isEmpty())
        o.insert(QStringLiteral("error"), r.error);
    // Without a loop check the key is missing, which differs from an empty array: that one means
    // the check ran and found no channel enabled.
    if (r.loop.taken) {
        o.insert(QStringLiteral("loop"), loopJson(r.loop));
        if (r.loop.inputs) {
            QJsonArray inputs;
            for (bool set : *r.loop.inputs)
                inputs.append(set);
            o.insert(QStringLiteral("inputs"), inputs);
        }
    }
    m_ending.out().result(plain, o);
}

void BatchApplyCommand::finished(const device::BatchResult &result)
{
    if (m_ending.ended())
        return;
    // Stations after a stop are told too, so that the table has every listed station.
    for (const device::StationResult &r : result.stations)
        if (r.outcome == device::StationOutcome::NotRun)
            stationDone(r);
    // The record comes before the summary. If it cannot be written, the command has already ended
    // with that error, and neither the summary nor the batch's own exit code follows.
    if (!m_settings.recordPath.isEmpty() && !writeRecord(result))
        return;
    // Silent stations are not counted as failed, they have their own figure. Of five stations with
    // two verified, one differing, one silent and one not run, the summary gives 2, 1, 1 and 1.
    const int failed = result.count(device::StationOutcome::Differs) +
                       result.count(device::StationOutcome::Refused) +
                       result.count(device::StationOutcome::Failed) +
                       result.count(device::StationOutcome::LineLost);
    m_ending.out().note(
        QCoreApplication::translate("cli", "%1 个站: %2 个已写入并校验, %3 个未通过, %4 个无应答, "
                                           "%5 个未进行")
            .arg(result.stations.size())
            .arg(result.count(device::StationOutcome::Verified))
            .arg(failed)
            .arg(result.count(device::StationOutcome::NoReply))
            .arg(result.count(device::StationOutcome::NotRun) +
                 result.count(device::StationOutcome::Cancelled)));
    m_ending.end(batchExitCode(result));
}

// Returns false only after ending the command itself, so the caller must not end it again.
bool BatchApplyCommand::writeRecord(const device::BatchResult &result)
{
    device::BatchRecord record;
    record.when = QDateTime::currentDateTime();
    record.title = QCoreApplication::translate("cli", "批量写入记录");
    record.profileName = m_settings.profileName;
    record.port = m_settings.lineText;
    record.version = QCoreApplication::applicationVersion();
    record.site = m_settings.site;
    // Every station in the result gets a page, whatever its outcome. The tags are looked up per
    // station, since the same channel carries another tag on another station.
    for (const device::StationResult &s : result.stations) {
        device::Record page = device::stationPage(record, s);
        page.tags = m_settings.tags.stationTags(s.station);
        record.stations.push_back(page);
    }
    const QString &path = m_settings.recordPath;
    QString error;
    bool ok = false;
    // The extension alone picks the format, in either case of letters; any other name gets CSV.
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        ok = writeBatchRecordPdf(record, path, &error);
    } else {
        const base::SaveResult saved = base::saveFile(path, device::batchRecordCsv(record));
        ok = saved.ok;
        // Filled in even when the save succeeded, but used only when it failed.
        error = QCoreApplication::translate("cli", "写入记录 %1 失败: %2").arg(path, saved.reason);
    }
    if (!ok) {
        // The stations are written all the same: their lines above say how each one ended.
        m_ending.fail(kBadUsage, error);
        return false;
    }
    m_ending.out().result(QCoreApplication::translate("cli", "记录已写入 %1").arg(path),
                          {{QStringLiteral("record"), path}});
    return true;
}

} // namespace cli
