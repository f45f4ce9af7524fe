#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdio>

// Results on standard output: a plain line for people, or with --json one JSON object per line
// for scripts. Errors on standard error, one line each, naming the cause.
namespace cli
{

class Output
{
public:
    explicit Output(bool json, std::FILE *out = stdout, std::FILE *err = stderr)
        : m_json(json), m_out(out), m_err(err)
    {
    }

    bool json() const { return m_json; }
    // One result: `plain` for people, `object` for scripts.
    void result(const QString &plain, const QJsonObject &object);
    // A line for people only (not shown with --json).
    void note(const QString &plain);
    void error(const QString &message);
    // Something people should know that is no failure; on standard error like the errors.
    void warning(const QString &message) { error(message); }

private:
    bool m_json;
    std::FILE *m_out;
    std::FILE *m_err;
};

} // namespace cli
