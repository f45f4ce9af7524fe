#include "cli/scan.h"

#include "cli/invocation.h"
#include "detect/probeanswer.h"
#include "device/parameters.h"
#include "modbus/exception.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace cli
{

ScanCommand::ScanCommand(modbus::LineScheduler *scheduler, cComm *comm, Settings settings,
                         Ending ending, QObject *parent)
    : Unit(parent), m_settings(std::move(settings)), m_ending(std::move(ending)),
      m_scan(scheduler, comm)
{
}

ScanCommand::~ScanCommand() = default;

void ScanCommand::start()
{
    connect(&m_scan, &detect::StationScan::finished, this, [this](detect::StationScan::End end) {
        if (end == detect::StationScan::End::PortClosed) {
            m_ending.fail(kPortFailed, QCoreApplication::translate("cli", "扫描中串口 %1 已关闭")
                                           .arg(m_settings.portName));
            return;
        }
        ended();
    });
    QString why;
    if (!m_scan.start(m_settings.scan, &why)) {
        m_ending.fail(kBadUsage, why);
        return;
    }
    m_ending.out().note(QCoreApplication::translate("cli", "扫描站 %1 到 %2 (每站等待 %3 ms) ...")
                            .arg(m_settings.scan.first)
                            .arg(m_settings.scan.last)
                            .arg(m_scan.waitPerStation().count()));
}

void ScanCommand::ended()
{
    const QList<detect::FoundStation> found = m_scan.found();
    for (const detect::FoundStation &f : found) {
        QJsonObject o{{QStringLiteral("station"), f.station}};
        QString plain = QCoreApplication::translate("cli", "站 %1").arg(f.station);
        if (f.answer == detect::ProbeAnswer::Exception) {
            o.insert(QStringLiteral("exception"), f.exceptionCode);
            plain += QCoreApplication::translate("cli", ": 回答异常 %1 (%2)")
                         .arg(f.exceptionCode, 2, 16, QLatin1Char('0'))
                         .arg(modbus::exceptionMeaning(f.exceptionCode));
        }
        if (f.id) {
            o.insert(QStringLiteral("id"), *f.id);
            plain += QStringLiteral(" ID %1").arg(*f.id);
        }
        if (f.module) {
            const device::ModuleValues &m = *f.module;
            o.insert(QStringLiteral("baud"), device::paramJson(device::Param::Baud, m.baudCode));
            o.insert(QStringLiteral("parity"),
                     device::paramJson(device::Param::Parity, m.parityCode));
            o.insert(QStringLiteral("stop"),
                     device::paramJson(device::Param::StopBits, m.stopCode));
            o.insert(QStringLiteral("module_temperature"),
                     device::paramJson(device::Param::ModuleTemperature,
                                       static_cast<std::uint16_t>(m.moduleTemperature)));
            plain +=
                QCoreApplication::translate("cli", ", 波特率 %1, 校验 %2, 停止位 %3, 模块温度 %4")
                    .arg(device::paramText(device::Param::Baud, m.baudCode),
                         device::paramText(device::Param::Parity, m.parityCode),
                         device::paramText(device::Param::StopBits, m.stopCode),
                         device::paramText(device::Param::ModuleTemperature,
                                           static_cast<std::uint16_t>(m.moduleTemperature)));
        }
        m_ending.out().result(plain, o);
    }
    if (found.isEmpty()) {
        m_ending.fail(kNoReply,
                      QCoreApplication::translate("cli", "站 %1 到 %2 都无应答 (%3, %4 bit/s)")
                          .arg(m_settings.scan.first)
                          .arg(m_settings.scan.last)
                          .arg(m_settings.portName)
                          .arg(m_settings.baud));
        return;
    }
    m_ending.end(kDone);
}

} // namespace cli
