/*
 * Keeps the labels of a command's writes in three lists and prints them when a run is interrupted.
 * The lists are true only if sent() precedes each request and confirm() follows its reply.
 */
#include "cli/ledger.h"

#include "cli/output.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

namespace cli
{

void WriteLedger::sent(const QString &item, const QStringList &rest)
{
    // Replaces the previous item instead of adding to it, so confirm() has to run before the next
    // sent() or that item drops out of every list.
    m_unconfirmed = {item};
    m_unsent = rest;
}

void WriteLedger::confirm()
{
    m_confirmed += m_unconfirmed;
    m_unconfirmed.clear();
}

void WriteLedger::tell(Output &out, const QString &signalName) const
{
    const QString none = QCoreApplication::translate("cli", "无");
    const auto list = [&none](const QStringList &items) {
        return items.isEmpty() ? none : items.join(QStringLiteral(", "));
    };
    out.error(QCoreApplication::translate("cli", "已写入: %1").arg(list(m_confirmed)));
    if (!m_unconfirmed.isEmpty())
        out.error(QCoreApplication::translate("cli", "已发出, 未得到应答 (不确定是否写入): %1")
                      .arg(list(m_unconfirmed)));
    out.error(QCoreApplication::translate("cli", "未写入: %1").arg(list(m_unsent)));
    // JSON gets the bare lists: an empty one stays [] and never carries the placeholder word.
    if (out.json())
        out.result({}, {{QStringLiteral("interrupted"), signalName},
                        {QStringLiteral("written"), QJsonArray::fromStringList(m_confirmed)},
                        {QStringLiteral("unconfirmed"), QJsonArray::fromStringList(m_unconfirmed)},
                        {QStringLiteral("unwritten"), QJsonArray::fromStringList(m_unsent)}});
}

} // namespace cli
