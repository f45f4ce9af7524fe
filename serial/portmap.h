#pragma once

#include "serial/portoptions.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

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
//
// A value tcp://HOST:PORT names a network serial server's port instead of a device; keys
// "COMn.echo", "COMn.rs485" ... hold the options of a port (see PortOptions).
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

    // Reads the "Ports" section of the settings store.
    PortMap();

    // Reads the "Ports" section again and forgets the enumerated system devices.
    void reload();
    void setExplicit(const QMap<int, QString> &entries);
    // The numbers the settings (or setExplicit) name, with their paths.
    QMap<int, QString> explicitEntries() const { return m_explicit; }
    void setSystemPortsEnabled(bool enabled);
    bool systemPortsEnabled() const { return m_systemEnabled; }
    // Enumerates the system's devices anew (when they are enabled).
    void refreshSystemPorts() const;

    // Empty when the number names no device.
    QString devicePath(int port) const;
    // The device path with every symbolic link resolved: what has to be opened, since a device
    // reached through two names would otherwise be locked twice.
    QString openPath(int port) const;
    QString description(int port) const;
    QMap<int, Entry> entries() const;

    // Gives numbers to explicit entries and system devices as described above; a system device
    // that an explicit entry already names gets no second number.
    static QMap<int, Entry> assign(const QMap<int, QString> &explicitEntries,
                                   QList<SystemPort> systemPorts, int maxPort = kMaxPort);
    // "ttyS2" before "ttyS10".
    static bool naturalLess(const QString &a, const QString &b);

    // The options of a number as the settings give them, and what in them was not understood.
    PortOptions options(int port) const { return m_options.value(port); }
    void setOptions(int port, const PortOptions &options) { m_options.insert(port, options); }
    QStringList optionProblems() const { return m_optionProblems; }

    // How the host names of tcp:// entries are looked up (the system's resolver unless set).
    void setHostLookup(HostLookup lookup);
    const HostLookup &hostLookup() const { return m_lookup; }

private:
    const QMap<int, Entry> &map() const;

    QMap<int, QString> m_explicit;
    bool m_systemEnabled = true;
    // What the system lists, and the numbers given from it, are kept until asked again.
    mutable bool m_systemListed = false;
    mutable QList<SystemPort> m_system;
    mutable bool m_mapValid = false;
    mutable QMap<int, Entry> m_map;
    QMap<int, PortOptions> m_options;
    QStringList m_optionProblems;
    HostLookup m_lookup = systemHostLookup();
};
