#pragma once

#include "cli/output.h"

#include <QString>
#include <functional>
#include <utility>

namespace cli
{

// What a command unit shares with the program: where its output goes and how the run ends,
// once, with its exit code.
class Ending
{
public:
    Ending(Output &out, std::function<void(int code)> finish)
        : m_out(out), m_finish(std::move(finish))
    {
    }

    Output &out() const { return m_out; }
    bool ended() const { return m_ended; }
    void end(int code)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_finish(code);
    }
    void fail(int code, const QString &message)
    {
        if (m_ended)
            return;
        m_out.error(message);
        end(code);
    }

private:
    Output &m_out;
    std::function<void(int)> m_finish;
    bool m_ended = false;
};

} // namespace cli
