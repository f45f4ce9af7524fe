/*
 * Prints results and notes to one stream and errors to another, and flushes after each line, so
 * that a reader on a pipe sees it at once and not when a buffer fills.
 */
#include "cli/output.h"

#include <QJsonDocument>

namespace cli
{

namespace
{
// A message is one line: the window's texts may hold line breaks.
QString oneLine(QString text)
{
    // The pair goes first: taken singly, "a\r\nb" would come out with two spaces.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text.trimmed();
}
} // namespace

void Output::result(const QString &plain, const QJsonObject &object)
{
    if (m_json)
        std::fprintf(m_out, "%s\n",
                     QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    else
        std::fprintf(m_out, "%s\n", qUtf8Printable(plain));
    std::fflush(m_out);
}

void Output::note(const QString &plain)
{
    if (m_json)
        return;
    std::fprintf(m_out, "%s\n", qUtf8Printable(plain));
    std::fflush(m_out);
}

void Output::error(const QString &message)
{
    std::fprintf(m_err, "tqm5516-cli: %s\n", qUtf8Printable(oneLine(message)));
    std::fflush(m_err);
}

} // namespace cli
