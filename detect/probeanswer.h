#pragma once

#include <QByteArray>

// What a search makes of the bytes that came back for its probe. Both searches judge answers
// here and nowhere else.
namespace detect
{

// The probe of both searches and of the CLI's detect: five registers from 0 at station 0, which
// every module on the line answers, CRC included.
QByteArray portProbe();

enum class ProbeAnswer {
    Silent,    // nothing came
    Module,    // a reply to the probe: CRC right, from the station asked (any for station 0)
    Exception, // the station refused the probe with an exception reply: a module is there
    Garbled,   // bytes came, but no reply to this probe (CRC fault, another station, garbled)
    Collision, // CRC-right replies of two or more stations to a probe of station 0
};

// An exact copy of the probe at the start of the bytes (a 2-wire adapter's echo) is taken
// away first, and a copy alone is silence, never an answer.
ProbeAnswer probeAnswer(const QByteArray &probe, const QByteArray &bytes);

// A module answers at this address (or combination); several do for a collision.
inline bool somebodyAnswers(ProbeAnswer answer)
{
    return answer == ProbeAnswer::Module || answer == ProbeAnswer::Exception ||
           answer == ProbeAnswer::Collision;
}

} // namespace detect
