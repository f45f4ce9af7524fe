#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/modulefinderhost.h"
#include "app/monitor.h"
#include "line/sender.h"

class FindModules;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class ModuleConfig;
class TrafficWindow;
class cAutoComm;
class LiveView;
class cComm;
class PortMap;
class ParameterButtons;
class Pipeline;
class PortPanel;
namespace modbus
{
class LineScheduler;
}

namespace Ui
{
class frmMain;
}

// The program's one working window: port panel, station address and channel, one frame per
// module parameter, and the traffic monitor, in the form widget below a menu bar that leads
// to the windows beyond the form. It is the composition root: its load creates what the
// window owns and wires it to the controls.
class frmMain : public QWidget, private ModuleFinderHost
{
    Q_OBJECT

public:
    // The port map comes from the settings store, unless the creator hands one over.
    explicit frmMain(QWidget *parent = nullptr);
    explicit frmMain(std::unique_ptr<PortMap> ports, QWidget *parent = nullptr);
    ~frmMain() override;

    // The generated form, for the code that wires the controls and for tests.
    Ui::frmMain *ui() const { return m_ui.get(); }
    // The widget that holds the form, 651 x 605, under the menu bar.
    QWidget *form() const { return m_form; }
    QMenuBar *menuBar() const { return m_menuBar; }
    // Other windows add their entry here.
    QMenu *toolsMenu() const { return m_toolsMenu; }
    QAction *saveLogAction() const { return m_saveLog; }
    QAction *monitorAllAction() const { return m_monitorAll; }
    // The line's counters in the menu bar's corner.
    QLabel *statusLine() const { return m_statusLine; }
    // Every sender's way to the line of the window's port.
    modbus::LineScheduler *scheduler() const { return m_scheduler.get(); }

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

    // The station byte of the address box for a request; or, when the address is bad, the
    // message that says so, and nothing.
    std::optional<QString> stationByteOrMessage();

    // "自动查找": scans the ports and rates for a module.
    void Command1_Click();

    // What 查找模块 is given.
    ModuleFinderHost &moduleFinderHost() { return *this; }

    // Writes the timed traffic log, whole or not at all; a failure is told with the path and
    // the system's reason. Returns whether the file was written.
    bool saveTrafficLog(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void openLiveView();
    void showFindModules();
    void updateStatusLine();
    void connectLine();
    void chooseTrafficLogFile();
    void openUserGuide();
    void showAbout();
    // Other senders' traffic reaches the form's monitor only while everything is monitored.
    bool monitorsSender(modbus::Sender sender) const;
    void applyFonts();
    void applyHighlights();
    void connectControls();
    void load();
    void unload();

    void Command23_Click();
    void showModuleConfig();
    void showTrafficWindow();

    // ModuleFinderHost
    modbus::LineScheduler *finderLine() const override { return m_scheduler.get(); }
    cComm *finderComm() const override { return m_oComm.get(); }
    cAutoComm *startPortSearch() override;
    void takePort(int port, int rate) override;
    void takeStation(int station) override;

    // The form's search selects what answered; the dialog's leaves that to the dialog.
    enum class FoundPort { Select, Leave };
    bool startDetection(FoundPort found);
    void connectDetector(cAutoComm *detector, FoundPort found);

    // Once several modules have answered station 0, a write to it reaches them all: asked.
    bool confirmWrite(const QByteArray &frame);
    void oAC_StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    void oAC_EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    void oAC_RecvData(const QByteArray &outData);
    void oAC_AllOK();

    std::unique_ptr<Ui::frmMain> m_ui;
    QMenuBar *m_menuBar = nullptr;
    QWidget *m_form = nullptr;
    QMenu *m_toolsMenu = nullptr;
    QAction *m_saveLog = nullptr;
    QAction *m_monitorAll = nullptr;
    QLabel *m_statusLine = nullptr;
    std::unique_ptr<TrafficMonitor> m_monitor;
    QTimer m_timerPCComm;
    QTimer m_Timer1;
    bool m_shown = false;
    bool m_unloaded = false;
    bool m_detecting = false; // a port-and-rate search runs

    // Destroyed in reverse order: everything that uses the port object goes before it.
    std::unique_ptr<PortMap> m_portMap;
    std::unique_ptr<cComm> m_oComm;
    std::unique_ptr<modbus::LineScheduler> m_scheduler;
    QPointer<FindModules> m_findModules;
    std::unique_ptr<cAutoComm> m_oAC;
    std::unique_ptr<Pipeline> m_pipeline;
    std::unique_ptr<PortPanel> m_portPanel;
    std::unique_ptr<ParameterButtons> m_parameters;
    // Created by its menu entry; goes before the scheduler it polls through.
    std::unique_ptr<LiveView> m_liveView;
    QPointer<ModuleConfig> m_moduleConfig;   // a window of its own, gone before the scheduler
    QPointer<TrafficWindow> m_trafficWindow; // likewise
};
