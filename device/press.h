#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <utility>

// What one parameter button does, as plain data, so that the window only applies it:
//   1. when `kind` is set, CmdType becomes it;
//   2. when `clear` is set, the control the reply will fill gets its read-in-progress mark;
//   3. then either `refusal` is shown (nothing is sent), or the station byte SS is taken from
//      the station address box and `request(SS)` goes to SendHexCommand.
// A list selection is passed as the list's current index, -1 (or any position the list lacks)
// for none. Steps 1 and 2 happen even when step 3 refuses, for the buttons whose handler sets the
// kind or clears the control before it checks its inputs. The station address is checked last, as
// the request is built.
namespace device
{

struct Press {
    std::optional<int> kind;
    bool clear = false;
    QString refusal;
    std::function<QString(const QString &ss)> request;

    bool sends() const { return static_cast<bool>(request); }
};

// Refusal texts of missing inputs. The run-time error description that follows them is always
// empty here; the two selection texts keep the line break before it.
QString noChannelMessage();   // "请先选择通道"
QString noTypeMessage();      // "请先选择类型" CR LF
QString noSelectionMessage(); // "请先选择" CR LF
QString noParameterMessage(); // "请输入参数"

// Shared by the button functions of this folder.
namespace detail
{
// A list's current index as a position of a list of `count` entries, or none.
std::optional<int> selected(int currentIndex, int count);

inline Press refuse(std::optional<int> kind, bool clear, QString message)
{
    return {kind, clear, std::move(message), {}};
}
inline Press send(std::optional<int> kind, bool clear,
                  std::function<QString(const QString &ss)> request)
{
    return {kind, clear, {}, std::move(request)};
}

// Whether a button sets its kind and clears its control before its check, so that a refusal
// has done both already, or checks first and touches nothing when it refuses.
enum class Check { First, AfterMark };

// A read of one channel's register; refused with noChannelMessage() without a channel.
Press channelRead(int kind, int channelIndex, Check check,
                  QString (*build)(const QString &ss, int channel));
// A write (kind Write) of one list position; refused with `refusal` without a selection, the
// kind set then only when `kindOnRefusal` says so.
Press positionWrite(int position, int count, std::optional<int> kindOnRefusal, QString refusal,
                    QString (*build)(const QString &ss, int position));
} // namespace detail

} // namespace device
