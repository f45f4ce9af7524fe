#pragma once

#include <QJsonObject>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace sim
{

// How the module treats one holding register.
enum class Access {
    Unmapped,  // any access: exception 02
    Reserved,  // 0x0000..0x0007: reads 0, so the detection probe gets a normal reply
    ReadOnly,  // measured or factory values; a write gives exception 02
    ReadWrite, // configuration, kept across power cycles
    Command,   // restart and communication reset: written with function 06 only, read as 0
};

// Factory settings a fresh module starts with (the line settings come from the caller).
struct FactorySettings {
    int address = 1;
    int baudCode = 5;
    int stopBitsCode = 0;
    int parityCode = 0;
};

// The module's register contents. Configuration registers hold what was written; the
// measured ones (temperatures, resistances, module temperature) follow a fixed, repeating
// pattern so that tests can predict them, and a register set from outside keeps its value.
class RegisterMap
{
public:
    explicit RegisterMap(const FactorySettings &factory = {});

    static Access access(std::uint16_t address);
    static bool isReadable(std::uint16_t address);
    // Configuration and identity registers that a state file keeps.
    static bool isStored(std::uint16_t address);
    static bool isMeasured(std::uint16_t address);
    // Whether a line write of value to a ReadWrite register is one the module accepts.
    static bool acceptsValue(std::uint16_t address, std::uint16_t value);

    std::uint16_t value(std::uint16_t address) const;
    // A line write: the value must be accepted and the register ReadWrite.
    void write(std::uint16_t address, std::uint16_t value);
    // Sets any readable register; a measured register keeps the value from then on.
    bool force(std::uint16_t address, std::uint16_t value);

    // One step of the measured values' pattern.
    void advanceMeasurements();

    // Drifting readings instead of the fixed pattern: per channel a slow wave and a wander
    // back towards its base, with noise on every reading; the same seed gives the same
    // readings step by step.
    void setDrift(std::uint32_t seed);
    // The channel (0..7) whose sensor reads open, or none. The fixed pattern opens CH8.
    void setOpenChannel(std::optional<int> channel);

    // Readings scatter evenly over a band this many tenths wide; drawReadingNoise draws anew.
    void setReadingNoise(double bandTenths);
    void drawReadingNoise();

    // Stored registers as {"001E": 1, ...}.
    QJsonObject storedToJson() const;
    // The stored registers of a state object; nothing when it is broken (error says why).
    static std::optional<std::map<std::uint16_t, std::uint16_t>>
    storedFromJson(const QJsonObject &object, QString *error);
    void loadStored(const std::map<std::uint16_t, std::uint16_t> &stored);

    static constexpr int kOpenChannel = 7; // CH8's sensor reads open

private:
    void updateMeasurements();
    int driftingTenths(int channel) const;

    struct Drift {
        double wander = 0;    // tenths of a degree, pulled back towards 0
        double amplitude = 0; // of the slow wave, tenths
        double period = 0;    // of the slow wave, steps
        double phase = 0;
        double noise = 0; // of the current reading, tenths
    };
    struct Drifting {
        std::mt19937 random;
        std::array<Drift, 8> channels{};
    };
    std::optional<Drifting> m_drift;
    std::optional<int> m_openChannel = kOpenChannel;
    double m_noiseBand = 0.0; // tenths
    std::mt19937 m_noiseRandom{5516};
    std::array<int, 8> m_readingNoise{}; // tenths, per channel

    std::map<std::uint16_t, std::uint16_t> m_values;
    std::set<std::uint16_t> m_pinned;
    unsigned m_step = 0;
};

} // namespace sim
