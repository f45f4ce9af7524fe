#pragma once

#include "serial/portoptions.h"

#include <QList>
#include <QMap>
#include <QString>

// Turns a port number (1 is COM1) into the device to open.
//
// On Windows the device is "COMn" itself. Elsewhere the settings section "Ports" names ports
// explicitly: key "COMn", value a device path. The numbers not named there go, in ascending
// order, to the system's serial devices: USB adapters (ttyUSB*, ttyACM*) first, then the rest,
// each group in natural order of the name. The key "Ports/SystemPorts" = false leaves the system
// devices out, so that only the named ports exist.
//
// The system's devices are enumerated once and cached (an enumeration takes tens of
// milliseconds) until refreshSystemPorts() or reload(). setExplicit() and
// setSystemPortsEnabled() override the settings in memory until the next reload().
class PortMap
{
public:
    static constexpr int kMaxPort = 100;

    struct SystemPort {
        QString path;
        QString description;
    };
    struct Entry {
        QString path;        // as configured or enumerated
        QString description; // for a tool tip
        bool explicitEntry = false;
    };

    static PortMap &instance();

    // Reads the "Ports" section again and forgets the enumerated system devices.
    void reload();
    void setExplicit(const QMap<int, QString> &entries);
    void setSystemPortsEnabled(bool enabled);
    bool systemPortsEnabled() const { return m_systemEnabled; }
    // Enumerates the system's devices anew (when they are enabled).
    void refreshSystemPorts();

    // Empty when the number names no device.
    QString devicePath(int port);
    // The device path with every symbolic link resolved: what has to be opened, since a device
    // reached through two names would otherwise be locked twice.
    QString openPath(int port);
    QString description(int port);
    QMap<int, Entry> entries();

    // Gives numbers to explicit entries and system devices as described above; a system device
    // that an explicit entry already names gets no second number.
    static QMap<int, Entry> assign(const QMap<int, QString> &explicitEntries,
                                   QList<SystemPort> systemPorts, int maxPort = kMaxPort);
    // "ttyS2" before "ttyS10".
    static bool naturalLess(const QString &a, const QString &b);

    // How the host names of tcp:// entries are looked up (the system's resolver unless set).
    void setHostLookup(HostLookup lookup);
    const HostLookup &hostLookup() const { return m_lookup; }

private:
    PortMap();
    const QMap<int, Entry> &map();

    QMap<int, QString> m_explicit;
    bool m_systemEnabled = true;
    bool m_systemListed = false;
    QList<SystemPort> m_system;
    bool m_mapValid = false;
    QMap<int, Entry> m_map;
    HostLookup m_lookup = systemHostLookup();
};
