/*
 * Reads the port entries from the settings and works out which device each port number stands for.
 * The inputs are the explicit entries, the switch for system ports and the cached device list; a
 * change to one of them clears m_mapValid. Path and description queries go through map(), which
 * enumerates devices and rebuilds the table only when it has to. Except on Windows, assign() does
 * the numbering.
 */
#include "serial/portmap.h"

#include "base/settingsstore.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSettings>
#include <algorithm>
#include <set>

namespace
{

const char kSection[] = "Ports";
const char kSystemPortsKey[] = "SystemPorts";

QString infoText(const QSerialPortInfo &info)
{
    QStringList parts;
    if (!info.description().isEmpty())
        parts << info.description();
    if (!info.manufacturer().isEmpty() && info.manufacturer() != info.description())
        parts << info.manufacturer();
    return parts.join(QStringLiteral(", "));
}

bool isUsbAdapter(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

// canonicalFilePath() is empty for a path that does not exist, so an unplugged device is still
// compared by its configured name.
QString canonicalOrSelf(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

PortMap::PortMap()
{
    reload();
}

void PortMap::reload()
{
    m_explicit.clear();
    const auto settings = openAppSettings();
    settings->beginGroup(QLatin1String(kSection));
    // Only numbers that have a "COMn.option" key can have options: every program start reads
    // this, and asking for each option of all 100 numbers cost more than the rest of a read.
    std::set<int> withOptions;
    for (const QString &key : settings->childKeys()) {
        if (!key.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        // "COM12.echo" has its dot at 5, so the two characters from 3 give the number 12.
        // "COM.echo" fails dot > 3 and is dropped further down, where ".echo" is no number.
        if (const qsizetype dot = key.indexOf(u'.'); dot > 3) {
            const int number = key.mid(3, dot - 3).toInt(&ok);
            if (ok && number >= 1 && number <= kMaxPort)
                withOptions.insert(number);
            continue;
        }
        const int number = key.mid(3).toInt(&ok);
        const QString path = settings->value(key).toString().trimmed();
        if (ok && number >= 1 && number <= kMaxPort && !path.isEmpty())
            m_explicit.insert(number, path);
    }
    m_systemEnabled = settings->value(QLatin1String(kSystemPortsKey), true).toBool();
    // The group has to be left before the options are read: readPortOptions() asks for full keys
    // such as "Ports/COM3.echo", which would be sought under "Ports/Ports" inside it.
    settings->endGroup();
    m_options.clear();
    m_optionProblems.clear();
    for (const int number : withOptions) {
        const PortOptions options = readPortOptions(*settings, number, &m_optionProblems);
        // Default options need no entry, since options() returns them for a missing number anyway.
        if (!(options == PortOptions{}))
            m_options.insert(number, options);
    }
    m_systemListed = false;
    m_system.clear();
    m_mapValid = false;
}

void PortMap::setHostLookup(HostLookup lookup)
{
    // An empty function selects the system's lookup, so m_lookup can be called without a check.
    m_lookup = lookup ? std::move(lookup) : systemHostLookup();
}

void PortMap::setExplicit(const QMap<int, QString> &entries)
{
    m_explicit = entries;
    m_mapValid = false;
}

void PortMap::setSystemPortsEnabled(bool enabled)
{
    m_systemEnabled = enabled;
    m_mapValid = false;
}

void PortMap::refreshSystemPorts() const
{
    m_system.clear();
    m_systemListed = false;
    m_mapValid = false;
    if (!m_systemEnabled)
        return;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        m_system.append({info.systemLocation(), infoText(info)});
    m_systemListed = true;
}

const QMap<int, PortMap::Entry> &PortMap::map() const
{
    // Has to come before the validity check, because refreshSystemPorts() clears m_mapValid and
    // the table must be built from the new list.
    if (m_systemEnabled && !m_systemListed)
        refreshSystemPorts();
    if (!m_mapValid) {
#ifdef Q_OS_WIN
        m_map.clear();
        // Each number from 1 to kMaxPort gets an entry, whether or not a device is present, and
        // m_explicit is not used.
        for (int n = 1; n <= kMaxPort; ++n) {
            const QString name = QStringLiteral("COM%1").arg(n);
            QString description = name;
            for (const SystemPort &port : m_system) {
                if (port.path.compare(name, Qt::CaseInsensitive) == 0 &&
                    !port.description.isEmpty())
                    description += QStringLiteral(" (%1)").arg(port.description);
            }
            m_map.insert(n, {name, description, false});
        }
#else
        m_map = assign(m_explicit, m_systemEnabled ? m_system : QList<SystemPort>());
#endif
        m_mapValid = true;
    }
    return m_map;
}

QString PortMap::devicePath(int port) const
{
    return map().value(port).path;
}

QString PortMap::openPath(int port) const
{
    const QString path = devicePath(port);
    if (isNetworkEntry(path))
        return path;
#ifdef Q_OS_WIN
    return path;
#else
    return path.isEmpty() ? path : canonicalOrSelf(path);
#endif
}

QString PortMap::description(int port) const
{
    return map().value(port).description;
}

QMap<int, PortMap::Entry> PortMap::entries() const
{
    return map();
}

// Explicit entries are placed first and the system devices fill the free numbers. With 2 =
// /dev/ttyS0 and the devices ttyS0, ttyS1 and ttyUSB0, ttyUSB0 sorts first and gets 1, ttyS0 is
// already taken and is skipped, and ttyS1 gets 3.
QMap<int, PortMap::Entry> PortMap::assign(const QMap<int, QString> &explicitEntries,
                                          QList<SystemPort> systemPorts, int maxPort)
{
    QMap<int, Entry> result;
    QStringList taken;
    for (auto it = explicitEntries.cbegin(); it != explicitEntries.cend(); ++it) {
        if (it.key() < 1 || it.key() > maxPort)
            continue;
        // Network entries are not added to `taken`, as they name no local device. One that neither
        // parser accepts goes on as a plain path and keeps its number.
        if (const auto address = parseTcpAddress(it.value())) {
            result.insert(it.key(), {it.value(), networkPortToolTip(*address), true});
            continue;
        }
        if (const auto address = parseModbusTcpAddress(it.value())) {
            result.insert(it.key(), {it.value(), gatewayToolTip(*address), true});
            continue;
        }
        QString description = it.value();
        const QString target = canonicalOrSelf(it.value());
        if (target != it.value())
            description += QStringLiteral(" -> %1").arg(target);
        for (const SystemPort &port : systemPorts) {
            if (canonicalOrSelf(port.path) == target && !port.description.isEmpty())
                description += QStringLiteral(" (%1)").arg(port.description);
        }
        result.insert(it.key(), {it.value(), description, true});
        taken << target;
    }

    std::stable_sort(
        systemPorts.begin(), systemPorts.end(), [](const SystemPort &a, const SystemPort &b) {
            const bool usbA = isUsbAdapter(a.path);
            const bool usbB = isUsbAdapter(b.path);
            if (usbA != usbB)
                return usbA;
            return naturalLess(QFileInfo(a.path).fileName(), QFileInfo(b.path).fileName());
        });

    int number = 1;
    for (const SystemPort &port : systemPorts) {
        const QString target = canonicalOrSelf(port.path);
        if (taken.contains(target))
            continue;
        // `number` is not reset between devices, so the numbers rise in sorted order and the gaps
        // between explicit entries are filled.
        while (number <= maxPort && result.contains(number))
            ++number;
        if (number > maxPort)
            break;
        QString description = port.path;
        if (!port.description.isEmpty())
            description += QStringLiteral(" (%1)").arg(port.description);
        result.insert(number, {port.path, description, false});
        taken << target;
    }
    return result;
}

// Walks both names together and takes a run of digits as one number: in "ttyS2" and "ttyS10" the
// runs "2" and "10" differ in length, so the shorter is less.
bool PortMap::naturalLess(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Compare the runs as numbers without converting: strip leading zeros, then length.
            QStringView ra = QStringView(a).mid(i, ei - i);
            QStringView rb = QStringView(b).mid(j, ej - j);
            while (ra.size() > 1 && ra.front() == u'0')
                ra = ra.mid(1);
            while (rb.size() > 1 && rb.front() == u'0')
                rb = rb.mid(1);
            if (ra.size() != rb.size())
                return ra.size() < rb.size();
            const int c = ra.compare(rb);
            if (c != 0)
                return c < 0;
            // The runs are equal in value but may differ in length ("07" and "7"), so each index
            // moves to its own end.
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    // At least one name has ended here, and the one with less left comes first: "ttyS" before
    // "ttyS1".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    // "ttyS07" and "ttyS7" get here with nothing left; the plain comparison gives them a fixed
    // order, so the sort does not treat different names as equal.
    return a < b;
}
