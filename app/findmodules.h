#pragma once

#include "detect/cautocomm.h"
#include "detect/stationscan.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

class ModuleFinderHost;
namespace modbus
{
class LineScheduler;
}
namespace Ui
{
class FindModules;
}

// 工具 → 查找模块…: which stations answer on the open port, and at which port and rate a
// module answers at all. One scan at a time; the main window's other senders wait meanwhile.
class FindModules : public QDialog
{
    Q_OBJECT
public:
    FindModules(ModuleFinderHost &host, QWidget *parent);
    ~FindModules() override;

    Ui::FindModules *ui() const { return m_ui.get(); }
    bool stationScanRunning() const { return m_scan->running(); }
    bool portSearchRunning() const { return m_detector != nullptr; }
    bool running() const { return stationScanRunning() || portSearchRunning(); }
    // The stations the station scans of this window have found, for 模块配置's batch.
    std::vector<int> foundStations() const
    {
        std::vector<int> stations;
        for (const detect::FoundStation &f : m_scan->found())
            stations.push_back(f.station);
        return stations;
    }

    void startStationScan();
    void startPortSearch();
    // Stops the running scan after the probe on the line; found rows stay.
    void cancel();
    // Puts the station of the table's row into the main window's 站地址.
    void useStation(int row);
    // Selects the port and rate of the port table's row in the main window's port panel.
    void usePort(int row);


protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void connectControls();
    void setRunning(bool running);
    void updateStationWait();
    void updateTime();
    void stationProbed(int station);
    void stationFound(int index);
    void stationUpdated(int index);
    void stationScanFinished(detect::StationScan::End end);
    void fillStationRow(int index);
    void portStarted(std::int32_t port, std::int32_t rate);
    void portAnswered(const QByteArray &bytes);
    void portSearchEnded();

    ModuleFinderHost &m_host;
    std::unique_ptr<Ui::FindModules> m_ui;
    detect::StationScan *m_scan;
    QPointer<cAutoComm> m_detector;
    int m_portsFound = 0;
    bool m_portCollision = false; // several modules answered the probe somewhere
    int m_combinationsDone = 0;
    QElapsedTimer m_portClock;
    std::chrono::milliseconds m_portElapsed{0};
    enum class LastScan { None, Stations, Ports } m_lastScan = LastScan::None;
    QTimer m_clockTick; // elapsed time moves on between two steps
};
