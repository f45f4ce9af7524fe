#include "cli/write.h"

#include "cli/invocation.h"
#include "cli/params.h"
#include "session/blockread.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace cli
{

namespace
{

bool lineSetting(device::Param p)
{
    return p == device::Param::Station || p == device::Param::Baud || p == device::Param::Parity ||
           p == device::Param::StopBits;
}

} // namespace

WriteCommand::WriteCommand(Target target, Settings settings, Ending ending)
    : m_settings(std::move(settings)), m_ending(std::move(ending)),
      m_exchange(std::move(target), m_ending)
{
}

QJsonObject WriteCommand::writtenJson(int channel) const
{
    QJsonObject o = valueJson(m_settings.param, m_settings.value, channel);
    o.insert(QStringLiteral("written"), true);
    return o;
}

void WriteCommand::start()
{
    const device::ParamInfo &p = device::info(m_settings.param);
    // Offsets have no all-channel write: they go one channel per request like any list.
    if (!p.perChannel || !m_settings.allChannels || !reg::hasAllChannelWrite(p.address)) {
        writeSingles(0);
        return;
    }
    const std::vector<std::uint16_t> values(reg::kChannelCount, m_settings.value);
    const QByteArray request =
        device::writeBlockRequest(m_exchange.target().station, p.address, values);
    const QString what =
        QCoreApplication::translate("cli", "写入 CH1..CH8 %1").arg(paramLabel(p.param));
    m_ledger.sent(QStringLiteral("CH1..CH8 %1").arg(paramLabel(p.param)));
    m_exchange.transact(request, 8, what, [this, request, what](const QByteArray &reply) {
        if (!device::writeConfirmed(request, reply)) {
            m_ending.fail(kModuleRefused,
                          what + QCoreApplication::translate("cli", ": 应答与请求不符, 未核对"));
            return;
        }
        m_ledger.confirm();
        QJsonObject o = writtenJson(-1);
        QJsonArray channels;
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            channels.append(ch + 1);
        o.insert(QStringLiteral("channels"), channels);
        m_ending.out().result(QCoreApplication::translate("cli", "CH1..CH8 %1 %2 已写入")
                                  .arg(paramLabel(m_settings.param),
                                       device::paramText(m_settings.param, m_settings.value)),
                              o);
        m_ending.end(kDone);
    });
}

void WriteCommand::writeSingles(std::size_t next)
{
    const device::ParamInfo &p = device::info(m_settings.param);
    const bool perChannel = p.perChannel;
    if (next >= (perChannel ? m_settings.channels.size() : 1)) {
        if (lineSetting(m_settings.param))
            m_ending.out().note(QCoreApplication::translate("cli", "重启模块后生效 (restart)"));
        m_ending.end(kDone);
        return;
    }
    const int channel = perChannel ? m_settings.channels[next] : -1;
    const auto address = static_cast<std::uint16_t>(p.address + (perChannel ? channel : 0));
    const QByteArray request =
        device::writeRequest(m_exchange.target().station, address, m_settings.value);
    const QString what =
        perChannel ? QCoreApplication::translate("cli", "写入 %1 %2")
                         .arg(channelName(channel), paramLabel(p.param))
                   : QCoreApplication::translate("cli", "写入%1").arg(paramLabel(p.param));
    const auto cell = [&p](int ch) {
        return ch >= 0 ? channelName(ch) + u' ' + paramLabel(p.param) : paramLabel(p.param);
    };
    QStringList rest;
    for (std::size_t i = next + 1; perChannel && i < m_settings.channels.size(); ++i)
        rest << cell(m_settings.channels[i]);
    m_ledger.sent(cell(channel), rest);
    m_exchange.transact(
        request, int(request.size()), what,
        [this, request, channel, next, what](const QByteArray &reply) {
            // The module echoes an accepted write; another value did not verify.
            if (!device::writeConfirmed(request, reply)) {
                m_ending.fail(kModuleRefused,
                              what + QCoreApplication::translate("cli", ": 回显与写入的值不符"));
                return;
            }
            m_ledger.confirm();
            QString plain = QCoreApplication::translate("cli", "%1 %2 已写入")
                                .arg(paramLabel(m_settings.param),
                                     device::paramText(m_settings.param, m_settings.value));
            if (channel >= 0)
                plain = channelName(channel) + u' ' + plain;
            m_ending.out().result(plain, writtenJson(channel));
            writeSingles(next + 1);
        });
}

} // namespace cli
