#pragma once

#include "session/calibration.h"

#include <QDialog>
#include <memory>

namespace modbus
{
class LineScheduler;
}
namespace Ui
{
class Calibration;
}

// 工具 → 偏移校准…: a channel's offset corrected against a reference temperature that the
// engineer types in. 测量 reads and proposes, 写入 writes and proves, 恢复原偏移 undoes it.
class Calibration : public QDialog
{
    Q_OBJECT
public:
    Calibration(modbus::LineScheduler *scheduler, QWidget *parent);
    ~Calibration() override;

    Ui::Calibration *ui() const { return m_ui.get(); }
    // The station and channel (0..7) to start with, from the main window.
    void setStation(int station);
    void setChannel(int channel);

    void measure();
    void write();
    void restore();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void connectControls();
    void updateControls();
    void reading(int done, int total, double value);
    void measured(const device::CalibrationMeasure &measure);
    void checked(const device::CalibrationCheck &check);
    void restored(bool ok, int offset, const modbus::Result &failure);
    void tell(const QString &text, bool good);

    std::unique_ptr<Ui::Calibration> m_ui;
    device::CalibrationSession *m_session;
    bool m_canRestore = false;
    // The readings of the second pass go to the after column.
    bool m_afterPass = false;
};
