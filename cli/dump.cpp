/*
 * Reads the module's configuration and stores it as a JSON profile in a file or on standard
 * output. start() refuses targets that cannot be written, then requests the configuration; save()
 * receives the snapshot, converts it to a profile, serializes it and writes it. Both treat an
 * empty name and "-" as standard output, so the two tests have to stay the same.
 */
#include "cli/dump.h"

#include "base/savefile.h"
#include "cli/invocation.h"
#include "device/profilefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cerrno>
#include <cstdio>

namespace cli
{

DumpCommand::DumpCommand(Target target, QString file, Ending ending)
    : SessionCommand(std::move(target), std::move(ending)), m_file(std::move(file))
{
}

void DumpCommand::start()
{
    // Standard output is given the kind Missing, which passes the test below without any path
    // being looked up.
    const bool toStdout = m_file.isEmpty() || m_file == QLatin1String("-");
    // A target that can never be written is told before the module is asked anything.
    const base::TargetKind kind = toStdout ? base::TargetKind::Missing : base::targetKind(m_file);
    if (kind == base::TargetKind::Directory || kind == base::TargetKind::BlockDevice ||
        kind == base::TargetKind::Socket || kind == base::TargetKind::Other) {
        m_ending.fail(kBadUsage, QCoreApplication::translate("cli", "无法写入配置文件 %1: %2")
                                     .arg(m_file, base::refusalReason(kind)));
        return;
    }
    readConfiguration(QCoreApplication::translate("cli", "读取模块配置"),
                      [this](const device::Snapshot &snapshot) { save(snapshot); });
}

void DumpCommand::save(const device::Snapshot &snapshot)
{
    QString error;
    // The conversion comes before any writing, so a snapshot that makes no profile leaves the
    // target as it was.
    const std::optional<device::Profile> profile = device::profileOf(snapshot, &error);
    if (!profile) {
        m_ending.fail(kModuleRefused,
                      QCoreApplication::translate("cli", "模块配置无法存为配置文件: ") + error);
        return;
    }
    const QByteArray json = device::profileToJson(*profile, QDateTime::currentDateTime());
    if (m_file.isEmpty() || m_file == QLatin1String("-")) {
        const bool written = std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()),
                                         stdout) == static_cast<std::size_t>(json.size());
        // fwrite() may succeed by filling the buffer alone; a full disk or a closed pipe can show
        // up as late as the flush. Both results are therefore needed before success is told.
        if (std::fflush(stdout) != 0 || !written) {
            m_ending.fail(kBadUsage, QCoreApplication::translate("cli", "写入标准输出失败: %1")
                                         .arg(qt_error_string(errno)));
            return;
        }
        // No result() here, unlike after saving to a file: the profile itself is the output.
        m_ending.end(kDone);
        return;
    }
    const base::SaveResult saved =
        base::saveFile(m_file, json, base::SpecialTargets::WriteDirectly);
    if (!saved) {
        m_ending.fail(kBadUsage, QCoreApplication::translate("cli", "写入配置文件 %1 失败: %2")
                                     .arg(m_file, saved.reason));
        return;
    }
    m_ending.out().result(QCoreApplication::translate("cli", "模块配置已保存到 %1").arg(m_file),
                          {{QStringLiteral("command"), "dump"},
                           {QStringLiteral("file"), m_file},
                           {QStringLiteral("saved"), true}});
    m_ending.end(kDone);
}

} // namespace cli
