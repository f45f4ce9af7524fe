#pragma once

#include "session/assign.h"

#include <QTimer>
#include <memory>

class cAutoComm;
class cComm;

namespace modbus
{
class LineScheduler;
} // namespace modbus

// The command-line program's port as addressing sees it: reopened at other settings on the
// same number, and searched over the rates by the port-and-rate search.
namespace cli
{

class AssignPortLine : public QObject, public device::AssignLine
{
    Q_OBJECT
public:
    AssignPortLine(cComm *comm, modbus::LineScheduler *scheduler, int portNumber,
                   device::SerialSettings opened, QObject *parent = nullptr);
    ~AssignPortLine() override;

    device::SerialSettings settings() const override { return m_settings; }
    bool networkLine() const override;
    bool reopen(const device::SerialSettings &settings, QString *error) override;
    void search(std::function<void(std::optional<device::SerialSettings>)> done) override;
    void cancelSearch() override;

private:
    void searchEnded();

    cComm *m_comm;
    modbus::LineScheduler *m_scheduler;
    int m_port;
    device::SerialSettings m_settings;
    bool m_network = false;
    QTimer m_searchTimer;
    std::unique_ptr<cAutoComm> m_detector;
    std::optional<int> m_foundRate;
    std::function<void(std::optional<device::SerialSettings>)> m_searchDone;
};

} // namespace cli
