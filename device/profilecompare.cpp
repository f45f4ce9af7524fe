/*
 * Lists the compared cells that the module lacks or whose register, decoded, differs from the
 * profile's value.
 */
#include "device/profilecompare.h"

namespace device
{

std::vector<Difference> compare(const Profile &profile, const Snapshot &module)
{
    std::vector<Difference> differences;
    for (const Cell &cell : allCells()) {
        if (!isCompared(cell.field))
            continue;
        // Only the ID and module temperature can lack a value, and isCompared() excludes both.
        const std::uint16_t wanted = *profileValue(profile, cell);
        const std::optional<std::uint16_t> actual = module.value(cell);
        if (!actual || cellCode(cell, *actual) != wanted)
            differences.push_back({cell, wanted, actual});
    }
    return differences;
}

} // namespace device
