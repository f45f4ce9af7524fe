/*
 * Compares a loaded profile with what the module reports and tells the outcome through m_ending.
 * start() asks SessionCommand for the configuration and passes compare() as the handler of the
 * snapshot. compare() then writes one result for each difference before it ends the run, so the
 * exit code comes after the details.
 */
#include "cli/compare.h"

#include "cli/invocation.h"
#include "device/profilecompare.h"

#include <QCoreApplication>

namespace cli
{

CompareCommand::CompareCommand(Target target, device::Profile profile, QString file, Ending ending)
    : SessionCommand(std::move(target), std::move(ending)), m_profile(std::move(profile)),
      m_file(std::move(file))
{
}

void CompareCommand::start()
{
    readConfiguration(QCoreApplication::translate("cli", "读取模块配置"),
                      [this](const device::Snapshot &snapshot) { compare(snapshot); });
}

void CompareCommand::compare(const device::Snapshot &snapshot)
{
    const std::vector<device::Difference> differences = device::compare(m_profile, snapshot);
    for (const device::Difference &d : differences) {
        // The JSON object carries the values as they stand in the Difference; displayText() shapes
        // just the text line.
        QJsonObject o = cellJson(d.cell);
        o.insert(QStringLiteral("file"), d.profile);
        // A cell the module gave no value for becomes an explicit null, so the key is present
        // either way.
        o.insert(QStringLiteral("module"),
                 d.module ? QJsonValue(*d.module) : QJsonValue(QJsonValue::Null));
        m_ending.out().result(QCoreApplication::translate("cli", "%1: 文件 %2, 模块 %3")
                                  .arg(device::cellName(d.cell),
                                       device::displayText(d.cell, d.profile),
                                       d.module ? device::displayText(d.cell, *d.module)
                                                : QCoreApplication::translate("cli", "未读到")),
                              o);
    }
    if (differences.empty()) {
        m_ending.out().result(
            QCoreApplication::translate("cli", "模块与配置文件 %1 一致").arg(m_file),
            {{QStringLiteral("command"), "compare"}, {QStringLiteral("differences"), 0}});
        m_ending.end(kDone);
        return;
    }
    // The differences are already written by now; this adds their number and the failing exit
    // code.
    m_ending.fail(kModuleRefused,
                  QCoreApplication::translate("cli", "模块与配置文件 %1 有 %2 处不同")
                      .arg(m_file)
                      .arg(differences.size()));
}

} // namespace cli
