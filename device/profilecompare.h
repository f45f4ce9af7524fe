#pragma once

#include "device/profile.h"

#include <cstdint>
#include <optional>
#include <vector>

// 比较: where a module's registers differ from a profile, judged by what the values mean.
namespace device
{

struct Difference {
    Cell cell;
    std::uint16_t profile = 0;
    std::optional<std::uint16_t> module; // none: the module's value was not read
};
// The compared cells where the module differs from the profile, in allCells() order.
std::vector<Difference> compare(const Profile &profile, const Snapshot &module);

} // namespace device
