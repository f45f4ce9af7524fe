#pragma once

#include <QString>
#include <QStringList>

namespace cli
{

class Output;

// What a writing command has done, for the words of an interruption: confirmed by the module,
// on the line without its reply yet, not sent.
class WriteLedger
{
public:
    // `item` goes on the line now; `rest` is what is still to be sent after it.
    void sent(const QString &item, const QStringList &rest = {});
    // The module's reply confirmed what was sent last.
    void confirm();
    // The three lists on standard error (and with --json as one object), after a stop signal.
    void tell(Output &out, const QString &signalName) const;

private:
    QStringList m_confirmed;
    QStringList m_unconfirmed;
    QStringList m_unsent;
};

} // namespace cli
