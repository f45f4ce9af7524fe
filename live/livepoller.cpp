/*
 * Polling is a chain of callbacks: start() may first read the sensor types and enable states, then
 * each cycle reads the temperatures, optionally the resistances, and finishCycle() emits the
 * result and arms the timer for the next cycle. The callbacks of one cycle share m_cycle and
 * m_read. A callback that finds its read cancelled returns without scheduling anything, which ends
 * the chain; any other failure is recorded in the channels and polling goes on.
 */
#include "live/livepoller.h"

#include <algorithm>

#include "line/linescheduler.h"
#include "serial/ccomm.h"

namespace live
{

using std::chrono::milliseconds;

namespace
{
// The port closed under the read (or the read was withdrawn): that is no cycle of the
// module's, and lineClosed follows. A network line that dropped while the port stays open is
// being connected again: its cycles are rows of their own (line-lost) and polling goes on.
bool cancelled(const device::BlockOutcome &outcome, const cComm &comm)
{
    if (outcome.kind() == modbus::Outcome::LineLost)
        return !comm.PortOpen();
    return outcome.kind() == modbus::Outcome::Withdrawn || outcome.result.lineEnded();
}
} // namespace

LivePoller::LivePoller(modbus::LineScheduler *scheduler, Clock clock, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_reader(scheduler, modbus::Sender::Live),
      m_clock(std::move(clock))
{
    // Single shot, because finishCycle() arms it anew with what is left of the period; a repeating
    // timer could fire while a cycle's reads are still on the line.
    m_next.setSingleShot(true);
    // Qt's default coarse timer may be off by 5 %, about 50 ms in a period of 1000 ms.
    m_next.setTimerType(Qt::PreciseTimer);
    connect(&m_next, &QTimer::timeout, this, &LivePoller::startCycle);
    connect(m_scheduler, &modbus::LineScheduler::lineClosed, this, [this] {
        if (!m_running)
            return;
        // Stopped before the signal, so a listener sees running() false and may call start() from
        // its slot.
        stop();
        emit lineLost();
    });
}

LivePoller::~LivePoller()
{
    stop();
}

void LivePoller::start(std::uint8_t station)
{
    // Ends a poll still in progress and gives back its hold on the network line, so that each
    // keepNetworkLine() below is paired with one release.
    stop();
    m_station = station;
    m_running = true;
    m_keepsLine = true;
    m_scheduler->comm()->keepNetworkLine();
    if (m_readsSetup)
        readSetup();
    else
        startCycle();
}

void LivePoller::stop()
{
    m_running = false;
    m_next.stop();
    m_reader.cancel();
    // The exchange makes the release happen once per start(), although stop() also runs from
    // start(), the destructor and lineClosed when nothing is polling.
    if (std::exchange(m_keepsLine, false))
        m_scheduler->comm()->releaseNetworkLine();
}

void LivePoller::readSetup()
{
    // Shared, because it must outlive this function and both asynchronous reads; each lambda holds
    // a copy of the pointer.
    auto setup = std::make_shared<ChannelSetup>();
    m_reader.readChannels(
        m_station, device::ChannelRegister::SensorType,
        [this, setup](const device::ChannelValues &types, const device::BlockOutcome &outcome) {
            if (cancelled(outcome, *m_scheduler->comm()))
                return;
            for (std::size_t ch = 0; ch < types.size(); ++ch)
                setup->types[ch] = types[ch].raw;
            m_reader.readChannels(m_station, device::ChannelRegister::Enable,
                                  [this, setup](const device::ChannelValues &enables,
                                                const device::BlockOutcome &outcome) {
                                      if (cancelled(outcome, *m_scheduler->comm()))
                                          return;
                                      for (std::size_t ch = 0; ch < enables.size(); ++ch)
                                          setup->enables[ch] = enables[ch].raw;
                                      // Reached after a failed read too: channels without a value
                                      // stay empty, and the cycles start all the same.
                                      emit setupRead(*setup);
                                      startCycle();
                                  });
        });
}

void LivePoller::startCycle()
{
    if (!m_running)
        return;
    // Started before the first request, so the period runs from cycle start to cycle start and
    // includes the time on the line.
    m_cycleClock.start();
    m_cycle = Cycle{};
    m_reader.readChannels(
        m_station, device::ChannelRegister::Temperature,
        [this](const device::ChannelValues &values, const device::BlockOutcome &outcome) {
            temperaturesRead(values, outcome);
        });
}

void LivePoller::temperaturesRead(const device::ChannelValues &values,
                                  const device::BlockOutcome &outcome)
{
    if (cancelled(outcome, *m_scheduler->comm()))
        return;
    // Taken once the temperatures are in, so the time stamp does not move with the resistance read
    // that may follow.
    m_cycle.when = m_clock();
    m_read = outcome.result;
    takeTemperatures(m_cycle, values, outcome);
    if (!m_resistances) {
        finishCycle();
        return;
    }
    m_reader.readChannels(
        m_station, device::ChannelRegister::Resistance,
        [this](const device::ChannelValues &values, const device::BlockOutcome &outcome) {
            resistancesRead(values, outcome);
        });
}

void LivePoller::resistancesRead(const device::ChannelValues &values,
                                 const device::BlockOutcome &outcome)
{
    if (cancelled(outcome, *m_scheduler->comm()))
        return;
    // The first failure is kept; a good resistance read must not hide a failed temperature read.
    if (m_read.ok())
        m_read = outcome.result;
    const ChannelState missing = stateOf(outcome);
    for (std::size_t ch = 0; ch < values.size(); ++ch) {
        ChannelReading &r = m_cycle.channels[ch];
        // An open sensor's register holds 65535, a number of no meaning beside no temperature.
        if (r.temperature)
            r.resistance = values[ch].raw;
        // A channel whose temperature came but whose resistance did not loses its Ok yet keeps the
        // temperature. Open and earlier failures keep their own state.
        if (!values[ch].raw && r.state == ChannelState::Ok) {
            r.state = missing == ChannelState::Ok ? ChannelState::NoReply : missing;
            r.exceptionCode = outcome.exceptionCode;
        }
    }
    finishCycle();
}

void LivePoller::finishCycle()
{
    const milliseconds took{m_cycleClock.elapsed()};
    emit cycleDone(m_cycle, m_read);
    if (!m_running) // stopped by a listener
        return;
    // With a period of 1000 ms, a cycle of 300 ms leaves a wait of 700 ms; one of 1000 or 1200 ms
    // counts as too short and the next starts with a wait of 0, still by way of the event loop.
    const bool tooShort = took >= m_period;
    const bool silent =
        std::any_of(m_cycle.channels.begin(), m_cycle.channels.end(),
                    [](const ChannelReading &r) { return r.state == ChannelState::NoReply; });
    if (silent)
        emit noReply(m_station);
    else
        emit overrun(tooShort, took);
    // Checked again because a listener of the second signal can stop polling as well; the timer
    // must not be armed after stop().
    if (!m_running)
        return;
    m_next.start(tooShort ? milliseconds(0) : m_period - took);
}

} // namespace live
