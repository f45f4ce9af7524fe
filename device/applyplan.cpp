/*
 * Turns a profile into an ordered list of write requests and later judges what the module reads
 * back. applyPlan() builds the list from blocks of eight channels, which singleSteps() splits
 * where a block cannot be used. verify() builds the same plan again and compares cell by cell, so
 * it needs the profile and options of the write. lineSettingsProblem() is a separate check that
 * applyPlan() does not make itself.
 */
#include "device/applyplan.h"

#include "device/registers.h"

#include <QCoreApplication>
#include <algorithm>

namespace device
{

QString WriteStep::description() const
{
    if (cells.empty())
        return {};
    // A split channel field has one value per step and is named by its own cell, like a line
    // setting.
    if (block() && isChannelField(cells.front().field))
        return QStringLiteral("CH1..CH%1 %2")
            .arg(reg::kChannelCount)
            .arg(fieldName(cells.front().field));
    return cellName(cells.front());
}

std::vector<WriteStep> applyPlan(const Profile &profile, const ApplyOptions &options)
{
    std::vector<WriteStep> plan;
    for (Field f : kChannelFields) {
        WriteStep step;
        step.address = fieldBase(f);
        for (int ch = 0; ch < reg::kChannelCount; ++ch) {
            step.cells.push_back({f, ch});
            // Dereferenced without a test: profileValue() must have a value for each channel of
            // each field in kChannelFields.
            step.values.push_back(*profileValue(profile, {f, ch}));
        }
        // The step is built as a block first in both cases, so the cells come in the same order
        // whether or not it is split.
        if (options.singleWrites || !reg::hasAllChannelWrite(step.address)) {
            const std::vector<WriteStep> singles = singleSteps(step);
            plan.insert(plan.end(), singles.begin(), singles.end());
        } else {
            plan.push_back(std::move(step));
        }
    }
    if (options.lineSettings) {
        // The station address last: the module answers at its old one until restarted anyway,
        // and a refused address then leaves the rest written.
        for (Field f : {Field::Baud, Field::Parity, Field::StopBits, Field::Station}) {
            // Channel -1 marks a setting of the whole module.
            const Cell cell{f, -1};
            plan.push_back({cellRegister(cell), {*profileValue(profile, cell)}, {cell}});
        }
    }
    return plan;
}

// Values and cells must be equally long, as one index walks both. A block of eight at address 100
// becomes requests to 100 through 107.
std::vector<WriteStep> singleSteps(const WriteStep &block)
{
    std::vector<WriteStep> steps;
    for (std::size_t i = 0; i < block.values.size(); ++i)
        steps.push_back(
            {static_cast<std::uint16_t>(block.address + i), {block.values[i]}, {block.cells[i]}});
    return steps;
}

std::optional<QString> lineSettingsProblem(const Profile &profile)
{
    const std::uint16_t station = profile.module.station;
    if (station < kFirstStation || station > kLastStation)
        return QCoreApplication::translate("device",
                                           "站地址%1不能写入：模块的站地址必须是%2到%3之间的整数")
            .arg(station)
            .arg(kFirstStation)
            .arg(kLastStation);
    const std::uint16_t code = profile.module.baudCode;
    // The size test comes first because the code is used as an index right after it. A rate of 0
    // in the table marks a code that has no usable rate.
    if (code >= reg::kModuleBaudRates.size() || reg::kModuleBaudRates[code] == 0 ||
        code == reg::kModuleBaud43000Code)
        return QCoreApplication::translate(
                   "device", "波特率代码%1（%2）不能写入：写入后本工具无法以该波特率连接模块")
            .arg(code)
            // The file's own code, not a module's register: 8 is 43000 here.
            .arg(code < reg::kModuleBaudRates.size() && reg::kModuleBaudRates[code] != 0
                     ? QString::number(reg::kModuleBaudRates[code])
                     : QCoreApplication::translate("device", reg::kUnsupportedBaud));
    return std::nullopt;
}

std::vector<CellCheck> verify(const Profile &profile, const ApplyOptions &options,
                              const std::vector<Cell> &written, const Snapshot &readBack)
{
    std::vector<CellCheck> checks;
    for (const WriteStep &step : applyPlan(profile, options)) {
        for (std::size_t i = 0; i < step.cells.size(); ++i) {
            CellCheck check{step.cells[i], step.values[i], readBack.value(step.cells[i])};
            const bool wasWritten =
                std::find(written.begin(), written.end(), check.cell) != written.end();
            // The order of the tests matters: a cell whose write was not confirmed stays
            // NotWritten even if the module happens to hold the wanted value. For the rest, the
            // value read back goes through cellCode() before it is compared with the wanted one.
            if (!wasWritten)
                check.state = CheckState::NotWritten;
            else if (!check.readBack)
                check.state = CheckState::NotRead;
            else
                check.state = cellCode(check.cell, *check.readBack) == check.wanted
                                  ? CheckState::Verified
                                  : CheckState::Mismatch;
            checks.push_back(check);
        }
    }
    return checks;
}

} // namespace device
