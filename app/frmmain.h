#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/monitor.h"

class cAutoComm;
class cComm;
class PortMap;
class ParameterButtons;
class Pipeline;
class PortPanel;

namespace Ui
{
class frmMain;
}

// The program's one working window: port panel, station address and channel, one frame per
// module parameter, and the traffic monitor. It is the composition root: its load creates
// what the window owns and wires it to the controls.
class frmMain : public QWidget
{
    Q_OBJECT

public:
    // The port map comes from the settings store, unless the creator hands one over.
    explicit frmMain(QWidget *parent = nullptr);
    explicit frmMain(std::unique_ptr<PortMap> ports, QWidget *parent = nullptr);
    ~frmMain() override;

    // The generated form, for the code that wires the controls and for tests.
    Ui::frmMain *ui() const { return m_ui.get(); }

    // Lent to the port object, which sets its interval and runs it.
    QTimer *timerPCComm() { return &m_timerPCComm; }
    // Reply delay of the request pipeline: 300 ms, stopped in its own tick.
    QTimer *Timer1() { return &m_Timer1; }

    TrafficMonitor &monitor() { return *m_monitor; }
    void AddMonitorText(const QString &text);
    // The monitor's content with CR LF line ends.
    QString monitorText() const;

    // Requests and replies are written to the monitor only while this is set.
    bool AllowMonitor = false;

    // What the load created; null after unload. The detector is replaced by every scan and
    // released when the scan ends.
    cComm *oComm() const { return m_oComm.get(); }
    cAutoComm *oAC() const { return m_oAC.get(); }
    Pipeline *pipeline() const { return m_pipeline.get(); }
    PortPanel *portPanel() const { return m_portPanel.get(); }

    // The station byte of the address box for a request; or, when the address is bad, the
    // message that says so, and nothing.
    std::optional<QString> stationByteOrMessage();

    // "自动查找": scans the ports and rates for a module.
    void Command1_Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void applyFonts();
    void applyHighlights();
    void connectControls();
    void load();
    void unload();

    void Command23_Click();

    void connectDetector(cAutoComm *detector);
    void oAC_StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    void oAC_EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    void oAC_RecvData(const QByteArray &outData);
    void oAC_AllOK();

    std::unique_ptr<Ui::frmMain> m_ui;
    std::unique_ptr<TrafficMonitor> m_monitor;
    QTimer m_timerPCComm;
    QTimer m_Timer1;
    bool m_shown = false;
    bool m_unloaded = false;

    // Destroyed in reverse order: everything that uses the port object goes before it.
    std::unique_ptr<PortMap> m_portMap;
    std::unique_ptr<cComm> m_oComm;
    std::unique_ptr<cAutoComm> m_oAC;
    std::unique_ptr<Pipeline> m_pipeline;
    std::unique_ptr<PortPanel> m_portPanel;
    std::unique_ptr<ParameterButtons> m_parameters;
};
