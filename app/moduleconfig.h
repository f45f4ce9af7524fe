#pragma once

#include "device/profile.h"
#include "device/record.h"
#include "session/batch.h"
#include "session/profileio.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTableWidget;
class QTableWidgetItem;

namespace modbus
{
class LineScheduler;
}

namespace Ui
{
class ModuleConfig;
}

// 工具 → 模块配置…: a module's whole configuration in one table. Read it, save it as a profile
// file, open one, compare it with the module, write it into the module and verify it, and
// export the commissioning record; the profile's channel settings to many stations in turn, each
// read back, with a row per station. The table shows either the working profile (after 打开,
// 读取全部 or an edit) or the module's values (after 比较 or 写入模块, marked cell by cell).
class ModuleConfig : public QWidget
{
    Q_OBJECT
public:
    // How a cell is marked: by its background, none for Mark::None.
    enum class Mark { None, Differs, Verified, Failed, Unconfirmed };
    static QColor markColour(Mark mark);

    explicit ModuleConfig(modbus::LineScheduler *scheduler, QWidget *parent = nullptr);
    ~ModuleConfig() override;

    Ui::ModuleConfig *ui() const { return m_ui.get(); }

    void setStation(int station);
    // For the record, asked when a record is taken: "COM1 9600".
    void setPortDescription(std::function<QString()> describe) { m_portText = std::move(describe); }
    // The stations 查找模块 found in this run, asked when 查找到的站 is pressed.
    void setFoundStations(std::function<std::vector<int>()> found)
    {
        m_foundStations = std::move(found);
    }

    // What the buttons do after their file dialog.
    void readAll();
    bool openProfile(const QString &path);
    bool saveProfile(const QString &path);
    void compare();
    void writeModule();
    bool exportRecord(const QString &path); // .pdf, else CSV
    // The record's loop check read now from its station, then exportRecord; a batch's record
    // has its loop checks already. workFinished follows.
    void exportWithLoopCheck(const QString &path);
    // 写入多个站: the channel settings to every station of the list, never the line settings.
    void writeStations();
    // 查找到的站: the list becomes the stations found; told when there are none.
    void takeFoundStations();
    // 位号…: the site's tag table in a dialog of its own.
    void editTags();
    const std::optional<device::BatchResult> &batchResult() const { return m_batchResult; }

    // A typed value or a list entry's text for a cell, checked as the main window checks it.
    bool edit(device::Cell cell, const QString &text);

    bool busy() const { return m_session->running() || m_batch->running() || m_loop->running(); }
    // Compare and write need a profile; without one the user is told so.
    bool profileLoaded();
    const std::optional<device::Profile> &profile() const { return m_profile; }
    // The values in the table now.
    const device::Snapshot &shown() const { return m_shown; }
    // The table's item of a cell.
    QTableWidgetItem *item(device::Cell cell) const;
    QString statusText() const;

signals:
    // 读取全部, 比较 or 写入模块 ended (its table and messages are in place).
    void workFinished();

private:
    enum class Work { None, ReadAll, Compare };

    void connectControls();
    void setupTables();
    void showProfile();
    void showValues(const device::Snapshot &values);
    void refreshTable();
    void setBusy(bool busy, const QString &what = {});
    void setStatus(const QString &text);
    // A closed port is told at once: the work would only end as cancelled.
    bool portOpen();
    // 写入模块 asks once, naming how many values it writes; true when the user agrees.
    bool confirmWrite(const device::ApplyOptions &options);
    void onProgress(int done, int total, const QString &step);
    void onReadFinished(const device::ReadResult &result);
    void onApplyFinished(const device::ApplyResult &result);
    void rememberRecord(const QString &title, const device::Snapshot &values,
                        const std::array<bool, device::kCellCount> &verified);
    std::uint8_t station() const;
    void onBatchStation(const device::StationResult &result);
    void onBatchFinished(const device::BatchResult &result);
    void fillBatchRow(int row, const device::StationResult &result);
    device::RecordSite recordSite() const;
    void siteEdited();
    // The heading of a record: time, port, version, site; tags of the station.
    void stampRecord(device::Record &record, int station) const;

    void openClicked();
    void saveClicked();
    void exportClicked();

    std::unique_ptr<Ui::ModuleConfig> m_ui;
    modbus::LineScheduler *m_scheduler;
    device::ProfileSession *m_session;
    device::BatchApply *m_batch;
    device::LoopCheckReader *m_loop;
    std::function<std::vector<int>()> m_foundStations;
    std::optional<device::BatchResult> m_batchResult;
    std::optional<device::BatchRecord> m_batchRecord;
    bool m_recordIsBatch = false; // the last record taken is the batch's
    Work m_work = Work::None;
    std::function<QString()> m_portText;

    std::optional<device::Profile> m_profile;
    QString m_profileSource; // for the view line: the file, or "模块"
    device::Snapshot m_shown;
    std::array<Mark, device::kCellCount> m_marks{};
    std::array<QString, device::kCellCount> m_tips{};
    int m_differences = 0;
    std::optional<device::Record> m_record;
    bool m_toldLineLost = false;
    bool m_fellBack = false;    // the module refused a block read during the running work
    bool m_profileView = false; // the table shows the working profile and can be edited
};
