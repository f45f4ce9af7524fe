#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "base/messenger.h"

namespace Ui
{
class frmMain;
}
namespace device
{
struct Press;
}
class Lamp;
class Pipeline;

// The window side of every module parameter: the click of each read, write and command button,
// and the decoder of each read kind, applied to the window's controls. What a button sends and
// what a reply means are decided in device/; this class only reads and fills controls.
class ParameterButtons : public QObject
{
    Q_OBJECT
public:
    using StationByte = std::function<std::optional<QString>()>;

    ParameterButtons(Ui::frmMain *ui, Pipeline *pipeline, StationByte stationByte,
                     Messenger message, QObject *parent = nullptr);

private:
    // Sets the kind, puts the read-in-progress mark, then refuses or sends.
    void apply(const device::Press &press, const std::function<void()> &mark = {});
    void connectButtons();
    void addDecoders();
    int channel() const;
    QList<Lamp *> lamps() const;

    Ui::frmMain *m_ui;
    Pipeline *m_pipeline;
    StationByte m_stationByte;
    Messenger m_message;
};
