/*
 * Holds the simulated module's registers as a map from address to 16-bit value and rules on what
 * may be done with each address. access() sorts addresses into classes, and the other predicates
 * build on it. write() keeps to the line's rules, while force() passes them by and pins a measured
 * register. Measured values are derived: updateMeasurements() works them out from the step count,
 * offsets, sensor types, drift and noise, so functions that change one of these inputs end by
 * calling it. Settings are kept across runs as JSON, checked by storedFromJson() before
 * loadStored() applies them.
 */
#include "sim/register_map.h"

#include "device/registers.h"

#include <QJsonValue>
#include <algorithm>
#include <cmath>

namespace sim
{

namespace
{

// The sum is done in int, so a block near the top of the address range cannot wrap round to 0.
bool inBlock(std::uint16_t address, std::uint16_t base, int count = reg::kChannelCount)
{
    return address >= base && address < base + count;
}

// Tenths of a degree around which each channel's reading moves.
constexpr std::array<int, reg::kChannelCount> kBaseTemperature{235, 241,  228, 256,
                                                               219, 1000, -52, 0};
constexpr int kBaseModuleTemperature = 312;
// A small repeating swing, so readings look alive yet stay predictable.
constexpr std::array<int, 8> kSwing{0, 1, 2, 1, 0, -1, -2, -1};

constexpr std::uint16_t kDefaultK = 1000;
constexpr std::uint16_t kDefaultB = 1000;
constexpr std::uint16_t kDefaultId = 23101;
constexpr std::uint16_t kDefaultInputs = 0x05;
constexpr std::uint16_t kOpenCircuitResistance = 0xFFFF;

// Where the drifting readings wander around; CH8 reads a room like the others.
constexpr std::array<int, reg::kChannelCount> kDriftBase{235, 241, 228, 256, 219, 1000, -52, 247};
// Per step: the pull back towards the base and the wander's step (tenths), so that the wander
// stays within about a degree; the reading's own noise.
constexpr double kWanderPull = 0.01;
constexpr double kWanderStep = 1.2;
constexpr double kNoise = 0.8;
constexpr double kPi = 3.14159265358979323846;

// Uniform in [0, 1) from the generator's 32 bits, the same on every platform (the standard's
// distributions are not).
double uniform(std::mt19937 &random)
{
    return double(random()) / 4294967296.0;
}

// Box-Muller.
double gaussian(std::mt19937 &random)
{
    // Taking the uniform from 1 shuts out zero, whose logarithm would be infinite. The two draws
    // are separate statements because their order must be fixed for a seed to repeat its readings.
    const double u = 1.0 - uniform(random); // (0, 1]
    const double v = uniform(random);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * kPi * v);
}

// Clamps to the signed 16-bit range, then gives the two's complement pattern a register carries:
// -52 becomes 0xFFCC.
std::uint16_t pattern(int value)
{
    return static_cast<std::uint16_t>(
        static_cast<std::int16_t>(std::clamp(value, int(INT16_MIN), int(INT16_MAX))));
}

} // namespace

RegisterMap::RegisterMap(const FactorySettings &factory)
{
    for (std::uint16_t a = 0; a < 8; ++a)
        m_values[a] = 0;
    m_values[reg::kDigitalInputs] = kDefaultInputs;
    m_values[reg::kStationAddress] = static_cast<std::uint16_t>(factory.address);
    m_values[reg::kBaudCode] = static_cast<std::uint16_t>(factory.baudCode);
    m_values[reg::kId] = kDefaultId;
    m_values[reg::kStopBitsCode] = static_cast<std::uint16_t>(factory.stopBitsCode);
    m_values[reg::kParityCode] = static_cast<std::uint16_t>(factory.parityCode);
    m_values[reg::kRestart] = 0;
    m_values[reg::kCommReset] = 0;
    for (std::uint16_t ch = 0; ch < reg::kChannelCount; ++ch) {
        // CH2 carries a PT1000 and CH6 a type K thermocouple; the rest PT100.
        std::uint8_t type = reg::kSensorTypes[0].code;
        if (ch == 1)
            type = reg::kSensorTypes[1].code;
        else if (ch == 5)
            type = reg::kSensorTypes[2].code;
        m_values[reg::kSensorTypeBase + ch] = type;
        m_values[reg::kOffsetBase + ch] = 0;
        m_values[reg::kEnableBase + ch] = 1;
        m_values[reg::kBBase + ch] = kDefaultB;
        m_values[reg::kKBase + ch] = kDefaultK;
    }
    // Must come last: the temperatures and resistances are computed from the offsets and sensor
    // types set above.
    updateMeasurements();
}

// Classes as the line sees them. Addresses below 8 are readable but neither writable nor kept;
// whatever matches no case or block is unmapped.
Access RegisterMap::access(std::uint16_t address)
{
    if (address < 8)
        return Access::Reserved;
    switch (address) {
    case reg::kDigitalInputs:
    case reg::kModuleTemperature:
    case reg::kId:
        return Access::ReadOnly;
    case reg::kStationAddress:
    case reg::kBaudCode:
    case reg::kStopBitsCode:
    case reg::kParityCode:
        return Access::ReadWrite;
    case reg::kRestart:
    case reg::kCommReset:
        return Access::Command;
    default:
        break;
    }
    if (inBlock(address, reg::kTemperatureBase) || inBlock(address, reg::kResistanceBase))
        return Access::ReadOnly;
    if (inBlock(address, reg::kSensorTypeBase) || inBlock(address, reg::kOffsetBase) ||
        inBlock(address, reg::kEnableBase) || inBlock(address, reg::kBBase) ||
        inBlock(address, reg::kKBase))
        return Access::ReadWrite;
    return Access::Unmapped;
}

bool RegisterMap::isReadable(std::uint16_t address)
{
    return access(address) != Access::Unmapped;
}

// Commands, reserved addresses and measured values are left out, which leaves the settings plus
// the two read-only registers that are not measured: the digital inputs and the ID.
bool RegisterMap::isStored(std::uint16_t address)
{
    const Access a = access(address);
    return a == Access::ReadWrite || (a == Access::ReadOnly && !isMeasured(address));
}

bool RegisterMap::isMeasured(std::uint16_t address)
{
    return address == reg::kModuleTemperature || inBlock(address, reg::kTemperatureBase) ||
           inBlock(address, reg::kResistanceBase);
}

// Says whether a write of this value would be taken. Registers that are not read-write get false
// from the last line, whatever the value.
bool RegisterMap::acceptsValue(std::uint16_t address, std::uint16_t value)
{
    switch (address) {
    case reg::kStationAddress:
        return value >= 1 && value <= 247; // Modbus unicast addresses
    // The size test comes first so that a value beyond the table never indexes it.
    case reg::kBaudCode:
        // Codes 0 and 1 name no rate; 8 (43000) is one the module itself can run at.
        return value < reg::kModuleBaudRates.size() && reg::kModuleBaudRates[value] != 0;
    case reg::kStopBitsCode:
    case reg::kParityCode:
        return value <= 2;
    default:
        break;
    }
    if (inBlock(address, reg::kSensorTypeBase))
        return std::any_of(reg::kSensorTypes.begin(), reg::kSensorTypes.end(),
                           [value](const reg::SensorType &t) { return t.code == value; });
    if (inBlock(address, reg::kEnableBase))
        return value <= 1;
    // Offset, B and K take any 16-bit pattern.
    return access(address) == Access::ReadWrite;
}

// An address with no entry reads as 0, the same as a register holding 0; isReadable() tells the
// two apart.
std::uint16_t RegisterMap::value(std::uint16_t address) const
{
    const auto it = m_values.find(address);
    return it == m_values.end() ? 0 : it->second;
}

// A refused write is dropped without a sign, so a caller that must report it has to ask access()
// and acceptsValue() itself. Commands are not stored here either.
void RegisterMap::write(std::uint16_t address, std::uint16_t value)
{
    if (access(address) != Access::ReadWrite || !acceptsValue(address, value))
        return;
    m_values[address] = value;
    updateMeasurements(); // an offset shows in the temperature at once
}

// Takes any value for any mapped register, even one acceptsValue() refuses; false means the
// address is unmapped.
bool RegisterMap::force(std::uint16_t address, std::uint16_t value)
{
    if (!isReadable(address))
        return false;
    m_values[address] = value;
    // The pin has to be set before the update below, which would otherwise overwrite the value at
    // once.
    if (isMeasured(address))
        m_pinned.insert(address);
    updateMeasurements();
    return true;
}

void RegisterMap::advanceMeasurements()
{
    ++m_step;
    if (m_drift) {
        for (Drift &d : m_drift->channels) {
            // Each step keeps 99% of the wander and adds a random push, so its standard deviation
            // settles near 1.2 / sqrt(1 - 0.99²), about 8.5 tenths. Drawing wander before noise is
            // part of what a seed reproduces.
            d.wander += -kWanderPull * d.wander + kWanderStep * gaussian(m_drift->random);
            d.noise = kNoise * gaussian(m_drift->random);
        }
    }
    updateMeasurements();
}

// Gives each channel a slow sine of 0.5 to 3 degrees with a period of 300 to 1200 steps. The step
// count is not reset, so the same seed repeats the same readings only when set at the same step.
void RegisterMap::setDrift(std::uint32_t seed)
{
    Drifting drifting{std::mt19937(seed), {}};
    for (Drift &d : drifting.channels) {
        d.amplitude = 5.0 + 25.0 * uniform(drifting.random);
        d.period = 300.0 + 900.0 * uniform(drifting.random);
        d.phase = 2.0 * kPi * uniform(drifting.random);
        d.noise = kNoise * gaussian(drifting.random);
    }
    m_drift = std::move(drifting);
    updateMeasurements();
}

// The band is the full width, not the distance to either side: 10 gives whole tenths from -5 to 5.
// A negative band counts as zero.
void RegisterMap::setReadingNoise(double bandTenths)
{
    m_noiseBand = std::max(0.0, bandTenths);
    drawReadingNoise();
}

// The drawn values are held until the next draw, so recomputing after a write does not make the
// readings jump. They come from a generator of their own and leave the drift's sequence alone.
void RegisterMap::drawReadingNoise()
{
    for (int &tenths : m_readingNoise)
        tenths = m_noiseBand > 0.0
                     ? static_cast<int>(std::lround((uniform(m_noiseRandom) - 0.5) * m_noiseBand))
                     : 0;
    updateMeasurements();
}

// The channel counts from 0 here, unlike the 1 to 8 of the simulator's options. An empty value
// matches no channel.
void RegisterMap::setOpenChannel(std::optional<int> channel)
{
    m_openChannel = channel;
    updateMeasurements();
}

// Needs m_drift to be set. The parts are summed before rounding, so small ones are not lost one by
// one.
int RegisterMap::driftingTenths(int channel) const
{
    const Drift &d = m_drift->channels[static_cast<std::size_t>(channel)];
    const double wave = d.amplitude * std::sin(2.0 * kPi * double(m_step) / d.period + d.phase);
    return kDriftBase[static_cast<std::size_t>(channel)] +
           static_cast<int>(std::lround(wave + d.wander + d.noise));
}

// Recomputes every measured register that is not pinned. Calling it again with nothing changed
// gives the same values, since no random numbers are drawn here.
void RegisterMap::updateMeasurements()
{
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        const auto tAddr = static_cast<std::uint16_t>(reg::kTemperatureBase + ch);
        if (!m_pinned.count(tAddr)) {
            if (m_openChannel == ch) {
                m_values[tAddr] = pattern(reg::kTemperatureFault);
            } else {
                // Offset is in hundredths, the reading in tenths of a degree.
                const int offset = static_cast<std::int16_t>(m_values[reg::kOffsetBase + ch]) / 10;
                const int measured =
                    m_drift ? driftingTenths(ch)
                            : kBaseTemperature[ch] + kSwing[(m_step + ch) % kSwing.size()];
                const int tenths = measured + offset + m_readingNoise[static_cast<std::size_t>(ch)];
                // A drifting reading never lands on the fault mark by chance.
                m_values[tAddr] =
                    pattern(m_drift && tenths == reg::kTemperatureFault ? tenths + 1 : tenths);
            }
        }
        const auto rAddr = static_cast<std::uint16_t>(reg::kResistanceBase + ch);
        if (!m_pinned.count(rAddr)) {
            // Read back from the register rather than from the sum above, so a pinned or
            // open-circuit temperature also decides the resistance.
            const int tenths = static_cast<std::int16_t>(m_values[tAddr]);
            if (tenths == reg::kTemperatureFault) {
                m_values[rAddr] = kOpenCircuitResistance;
            } else {
                // Platinum element, alpha 0.00385, in tenths of an ohm.
                const double r0 = m_values[reg::kSensorTypeBase + ch] == 1 ? 1000.0 : 100.0;
                // With 100 ohms at 0 degrees, 235 tenths give 109.0475 ohms, stored as 1090. The
                // ceiling of 65534 below keeps 0xFFFF for an open circuit alone.
                const double ohms = r0 * (1.0 + 0.00385 * tenths / 10.0);
                m_values[rAddr] =
                    static_cast<std::uint16_t>(std::clamp(std::lround(ohms * 10.0), 0L, 65534L));
            }
        }
    }
    if (!m_pinned.count(reg::kModuleTemperature))
        m_values[reg::kModuleTemperature] =
            pattern(kBaseModuleTemperature + kSwing[(m_step / 2) % kSwing.size()]);
}

namespace
{
// Four upper-case hex digits with leading zeros, such as 000A for 10; storedFromJson() insists on
// that length.
QString storedKey(std::uint16_t address)
{
    return QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper();
}
} // namespace

QJsonObject RegisterMap::storedToJson() const
{
    QJsonObject registers;
    for (const auto &[address, value] : m_values)
        if (isStored(address))
            registers.insert(storedKey(address), value);
    return registers;
}

// All or nothing: the first bad entry yields no map and, if error is given, the reason. An empty
// object is valid and yields an empty map.
std::optional<std::map<std::uint16_t, std::uint16_t>>
RegisterMap::storedFromJson(const QJsonObject &object, QString *error)
{
    std::map<std::uint16_t, std::uint16_t> stored;
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool ok = false;
        const uint address = it.key().toUInt(&ok, 16);
        if (!ok || it.key().size() != 4 || !isStored(static_cast<std::uint16_t>(address)))
            return fail(QStringLiteral("register %1 is not one that is kept").arg(it.key()));
        const double number = it.value().toDouble(-1);
        if (!it.value().isDouble() || number < 0 || number > 0xFFFF || number != std::floor(number))
            return fail(QStringLiteral("register %1 has no 16-bit value").arg(it.key()));
        const auto a = static_cast<std::uint16_t>(address);
        const auto v = static_cast<std::uint16_t>(number);
        // Kept read-only registers skip the value test, as acceptsValue() would refuse them
        // whatever they hold.
        if (access(a) == Access::ReadWrite && !acceptsValue(a, v))
            return fail(QStringLiteral("register %1 holds %2, which the module would not accept")
                            .arg(it.key())
                            .arg(v));
        stored[a] = v;
    }
    return stored;
}

// Registers absent from the map keep their present values. Values are not checked again, so they
// should have passed storedFromJson().
void RegisterMap::loadStored(const std::map<std::uint16_t, std::uint16_t> &stored)
{
    for (const auto &[address, value] : stored)
        if (isStored(address))
            m_values[address] = value;
    updateMeasurements();
}

} // namespace sim
