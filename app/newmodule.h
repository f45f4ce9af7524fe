#pragma once

#include "session/assign.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class NewModuleHost;
class cAutoComm;
namespace Ui
{
class NewModule;
}

// 工具 → 新模块…: one new module alone on the line gets its station address and, if asked,
// rate, parity and stop bits; then 下一个模块 does the next one at the next address.
class NewModule : public QDialog
{
    Q_OBJECT
public:
    NewModule(NewModuleHost &host, QWidget *parent);
    ~NewModule() override;

    Ui::NewModule *ui() const { return m_ui.get(); }
    bool running() const { return m_session->running(); }
    // The target the controls name.
    device::AssignTarget target() const;

    void start();
    void next();
    void cancel();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    class PanelLine;

    void connectControls();
    void updateControls();
    void stepDone(device::AssignStep step, const modbus::Result &result, bool ok);
    void finished(const device::AssignReport &report);
    void addStep(const QString &step, const QString &outcome, bool ok);

    NewModuleHost &m_host;
    std::unique_ptr<Ui::NewModule> m_ui;
    std::unique_ptr<PanelLine> m_line;
    device::AssignSession *m_session;
    // The target of the running addressing, for the words of its steps.
    device::AssignTarget m_running;
};
