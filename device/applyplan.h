#pragma once

#include "device/profile.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// 写入模块 as a plan: the write requests of a profile in the order they go, and the check of
// what was read back against what was written.
namespace device
{

struct ApplyOptions {
    bool lineSettings = false; // also station, rate, parity and stop bits, after the channels
    bool singleWrites = false; // function 06 per register (the module refuses block writes)
};

// One write request: function 16 of eight registers (a channel field of every channel, each
// its own value) or function 06 of one.
struct WriteStep {
    std::uint16_t address = 0;
    std::vector<std::uint16_t> values;
    std::vector<Cell> cells; // the cells it sets, in register order
    bool block() const { return values.size() > 1; }
    // "CH1..CH8 K值", "CH3 K值", "站地址"
    QString description() const;
};

// The requests in order: the channel fields (type, enable, K, B, offset), then, when asked, the
// line settings (rate, parity, stop bits, station address last). The offsets go one register
// per request: the module has no all-channel write for them.
std::vector<WriteStep> applyPlan(const Profile &profile, const ApplyOptions &options);
// A block step as function 06 requests, one per register.
std::vector<WriteStep> singleSteps(const WriteStep &block);
// Why the line settings of the profile cannot be written (a station address no module can have,
// 0 or above 247; a rate code the tool cannot open the port at afterwards: 不支持 or 43000);
// none when they can.
std::optional<QString> lineSettingsProblem(const Profile &profile);

enum class CheckState {
    NotWritten, // the write stopped before it: the module's own value is shown
    NotRead,    // written, but not read back
    Verified,   // written and read back equal
    Mismatch,   // written, but the module reads back another value
};
struct CellCheck {
    Cell cell;
    std::uint16_t wanted = 0;
    std::optional<std::uint16_t> readBack;
    CheckState state = CheckState::NotRead;
};
// The cells the plan writes, each with its state: `written` holds the cells whose request the
// module confirmed, `readBack` what was read afterwards.
std::vector<CellCheck> verify(const Profile &profile, const ApplyOptions &options,
                              const std::vector<Cell> &written, const Snapshot &readBack);

} // namespace device
