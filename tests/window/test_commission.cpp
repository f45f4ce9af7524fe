// 工具 → 新模块… and 工具 → 偏移校准… through the real main window: the menu entries, the
// dialogs' controls, and what the simulated modules hold afterwards.

#include "app/calibration.h"
#include "app/frmmain.h"
#include "app/messagebox.h"
#include "app/newmodule.h"
#include "device/registers.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_calibration.h"
#include "ui_frmmain.h"
#include "ui_newmodule.h"

#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;
using namespace std::chrono_literals;
using sim::ModuleSimulator;

namespace
{

// An upper bound for the waits below. They end as soon as their condition holds, so the long limit
// costs time only when a check fails.
constexpr int kWaitMs = 60000;

// The tools menu's entry by its source text, without its accelerator.
QAction *toolsEntry(frmMain &window, const QString &text)
{
    // The pattern takes out a bracketed ampersand with the one character after it, so "新模块(&N)…"
    // matches "新模块…". text() returns a copy, so the menu keeps its accelerator. The rest of the
    // text, ellipsis included, must match exactly.
    for (QAction *a : window.toolsMenu()->actions())
        if (a->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)"))) == text)
            return a;
    return nullptr;
}

} // namespace

// Each test function builds its recorder, folder, module and window as locals, in that order. They
// are destroyed in reverse, so the window goes while its module still exists, and the folder
// holding the link outlives both.
class TestCommission : public QObject
{
    Q_OBJECT

private slots:
    void init() { clearSettings(); }
    void newModulesThroughTheWindow();
    void calibrationThroughTheWindow();
    void unsteadyReadingsAreNotWritten();
};

void TestCommission::newModulesThroughTheWindow()
{
    MessageRecorder messages;
    QTemporaryDir dir;
    ModuleSimulator::Options fresh;
    fresh.measurementInterval = 0ms;
    fresh.restartTime = 300ms;
    std::unique_ptr<ModuleSimulator> module = startModule(dir, QStringLiteral("com1"), fresh);
    QVERIFY(module);
    std::unique_ptr<frmMain> window = openWindowOn(*module, fresh);
    QVERIFY(window->oComm()->PortOpen());

    QAction *entry = toolsEntry(*window, QStringLiteral("新模块…"));
    QVERIFY(entry);
    entry->trigger();
    // The dialog is found among the window's descendants, so the window owns it and the test must
    // not delete it.
    NewModule *dialog = window->findChild<NewModule *>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    Ui::NewModule *ui = dialog->ui();
    QVERIFY(!ui->btnNext->isEnabled()); // no module found yet
    QVERIFY(ui->lblNetwork->isHidden());
    // 43000 and the codes without a rate are not offered.
    QCOMPARE(ui->comboBaud->findText(QStringLiteral("43000")), -1);
    QVERIFY(ui->comboBaud->findText(QStringLiteral("19200")) >= 0);

    ui->spinStation->setValue(12);
    ui->chkBaud->setChecked(true);
    ui->comboBaud->setCurrentIndex(ui->comboBaud->findText(QStringLiteral("19200")));
    ui->chkParity->setChecked(true);
    ui->comboParity->setCurrentIndex(ui->comboParity->findText(QStringLiteral("ODD")));
    ui->btnStart->click();
    // This must hold as soon as click() returns. If the run began later, the wait below could see
    // "not running" at once and the results would be checked too early.
    QVERIFY(dialog->running());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->running(), kWaitMs);
    QVERIFY2(ui->lblResult->text().contains(QStringLiteral("站地址 12")),
             qPrintable(ui->lblResult->text()));
    // These three checks ask the simulator, not the dialog, so a success text without a real
    // change fails here. ODD is stored as code 1.
    QCOMPARE(module->activeAddress(), 12);
    QCOMPARE(module->activeBaud(), 19200);
    QCOMPARE(module->reg(reg::kParityCode), std::uint16_t(1));
    // The port panel shows where the line is now.
    QVERIFY(window->oComm()->PortOpen());
    QCOMPARE(window->ui()->Combt->currentText(), QStringLiteral("19200"));
    QCOMPARE(window->ui()->Parity->currentIndex(), 1);
    QVERIFY(ui->tableSteps->rowCount() >= 7);
    // The address moves on by one; the settings stay.
    QCOMPARE(ui->spinStation->value(), 13);
    QVERIFY(ui->chkBaud->isChecked());
    QVERIFY(ui->btnNext->isEnabled());

    // The next new module, at the factory settings, where the first was found.
    module->stop();
    module.reset();
    // The test does not close the port; the window must notice the loss itself. The wait also
    // keeps the new module, which takes the same link name, from appearing before the old line is
    // dropped.
    QTRY_VERIFY_WITH_TIMEOUT(!window->oComm()->PortOpen(), kWaitMs);
    QCOMPARE(messages.messages().size(), 1); // the unplug, told once
    module = startModule(dir, QStringLiteral("com1"), fresh);
    QVERIFY(module);
    // The port is closed here and the new module starts from `fresh` again, while the first one
    // ended at 19200 and ODD. The run must reopen the line and search at the starting settings,
    // not the last ones used.
    ui->btnNext->click();
    QVERIFY(dialog->running());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->running(), kWaitMs);
    QVERIFY2(ui->lblResult->text().contains(QStringLiteral("站地址 13")),
             qPrintable(ui->lblResult->text()));
    QCOMPARE(module->activeAddress(), 13);
    QCOMPARE(module->activeBaud(), 19200);
    QCOMPARE(module->reg(reg::kParityCode), std::uint16_t(1));
}

void TestCommission::calibrationThroughTheWindow()
{
    MessageRecorder messages;
    QTemporaryDir dir;
    ModuleSimulator::Options still;
    still.measurementInterval = 0ms;
    std::unique_ptr<ModuleSimulator> module = startModule(dir, QStringLiteral("com1"), still);
    QVERIFY(module);
    std::unique_ptr<frmMain> window = openWindowOn(*module, still);
    QVERIFY(window->oComm()->PortOpen());
    window->ui()->CHx->setCurrentIndex(0);

    QAction *entry = toolsEntry(*window, QStringLiteral("偏移校准…"));
    QVERIFY(entry);
    entry->trigger();
    Calibration *dialog = window->findChild<Calibration *>();
    QVERIFY(dialog);
    Ui::Calibration *ui = dialog->ui();
    QCOMPARE(ui->spinStation->value(), module->activeAddress());
    QCOMPARE(ui->comboChannel->currentIndex(), 0);
    QCOMPARE(ui->spinReads->value(), 10);
    QVERIFY(!ui->btnWrite->isEnabled());

    ui->spinReference->setValue(25.0);
    ui->spinReads->setValue(3);
    ui->btnMeasure->click();
    QTRY_VERIFY_WITH_TIMEOUT(ui->btnWrite->isEnabled(), kWaitMs);
    QCOMPARE(ui->lblMeanBefore->text(), QStringLiteral("23.50 ℃"));
    QCOMPARE(ui->lblSpreadBefore->text(), QStringLiteral("0.00 ℃"));
    QCOMPARE(ui->lblOffsetBefore->text(), QStringLiteral("0"));
    // The reference 25.00 less the mean 23.50 is 1.50 ℃, and the register counts hundredths of a
    // degree, so the proposed offset is 0 + 150.
    QCOMPARE(ui->lblOffsetAfter->text(), QStringLiteral("150"));
    QCOMPARE(ui->listReadings->count(), 3);
    QCOMPARE(module->reg(reg::kOffsetBase), std::uint16_t(0)); // nothing written yet

    ui->btnWrite->click();
    // A free measure button says only that nothing is running. The result text must be there too,
    // and its opening words tell a completed calibration from a failed one.
    QTRY_VERIFY_WITH_TIMEOUT(ui->btnMeasure->isEnabled() && !ui->lblResult->text().isEmpty(),
                             kWaitMs);
    QVERIFY2(ui->lblResult->text().startsWith(QStringLiteral("校准完成")),
             qPrintable(ui->lblResult->text()));
    QCOMPARE(ui->lblMeanAfter->text(), QStringLiteral("25.00 ℃"));
    QCOMPARE(module->reg(reg::kOffsetBase), std::uint16_t(150));
    QVERIFY(ui->btnRestore->isEnabled());

    ui->btnRestore->click();
    // The register changes in the module before the dialog has handled the reply, so the buttons
    // are waited for as well.
    QTRY_VERIFY_WITH_TIMEOUT(module->reg(reg::kOffsetBase) == 0 && !ui->btnRestore->isEnabled() &&
                                 ui->btnMeasure->isEnabled(),
                             kWaitMs);
}

void TestCommission::unsteadyReadingsAreNotWritten()
{
    MessageRecorder messages;
    QTemporaryDir dir;
    ModuleSimulator::Options noisy;
    noisy.measurementInterval = 0ms;
    noisy.noise = 2.0;
    std::unique_ptr<ModuleSimulator> module = startModule(dir, QStringLiteral("com1"), noisy);
    QVERIFY(module);
    std::unique_ptr<frmMain> window = openWindowOn(*module, noisy);
    toolsEntry(*window, QStringLiteral("偏移校准…"))->trigger();
    Calibration *dialog = window->findChild<Calibration *>();
    QVERIFY(dialog);
    Ui::Calibration *ui = dialog->ui();
    ui->spinReads->setValue(4);
    ui->btnMeasure->click();
    // The write button cannot mark the end here as it does for steady readings, because it has to
    // stay disabled. The verdict text and the free measure button mark it instead.
    QTRY_VERIFY_WITH_TIMEOUT(ui->btnMeasure->isEnabled() && !ui->lblResult->text().isEmpty(),
                             kWaitMs);
    QVERIFY2(ui->lblResult->text().startsWith(QStringLiteral("读数不稳定")),
             qPrintable(ui->lblResult->text()));
    QVERIFY(!ui->btnWrite->isEnabled());
    QCOMPARE(module->reg(reg::kOffsetBase), std::uint16_t(0));
}

// Supplies main(). The .moc include below is needed because the Q_OBJECT class is declared in this
// source file and not in a header.
TQM_WINDOW_TEST_MAIN(TestCommission)

#include "test_commission.moc"
