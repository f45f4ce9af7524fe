/*
 * Checks how port settings become addresses and driver requests: text is parsed into a TcpAddress,
 * host names are resolved through a replaceable lookup, and keys of the "Ports" group are read
 * into PortOptions. The RS-485 part is followed from those options through rs485Request() down to
 * the driver, first as plain values, then on a pseudo-terminal, then through cComm with a shared
 * LineRecord that notes what was asked. Slots ending in _data fill the rows their namesakes fetch.
 * Expected problem texts are matched only in part, so the wording around them may change.
 */
#include "test_portoptions.h"

#include "pty.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "serial/portoptions.h"
#include "serial/rs485.h"
#include "tests/support/recordingbackend.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

// Qt Test carries the columns in QVariant, so a custom type needs this declaration before
// addColumn and QFETCH name it.
Q_DECLARE_METATYPE(Rs485Settings)
Q_DECLARE_METATYPE(Rs485Request)
Q_DECLARE_METATYPE(modbus::EchoMode)
Q_DECLARE_METATYPE(QList<Rs485Request>)

void TestPortOptions::tcpAddress_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("problem"); // a part of the text for a refused value

    QTest::newRow("address") << "tcp://127.0.0.1:4001"
                             << "127.0.0.1" << 4001 << "";
    QTest::newRow("name, scheme in capitals") << "TCP://server-3.plant:502"
                                              << "server-3.plant" << 502 << "";
    // The host is expected without its brackets. The round trip at the end of tcpAddress() then
    // needs text() to give a form that parses again, although this host contains colons itself.
    QTest::newRow("IPv6 in brackets") << "tcp://[::1]:4001"
                                      << "::1" << 4001 << "";
    // This row and the next hold the two ends of the accepted range, 1 and 65535; the rows for 0
    // and 65536 lie just outside it.
    QTest::newRow("lowest port") << "tcp://h:1"
                                 << "h" << 1 << "";
    QTest::newRow("highest port") << "tcp://h:65535"
                                  << "h" << 65535 << "";
    // Blanks around the value and one slash after the port are dropped, not taken as part of the
    // port.
    QTest::newRow("blanks and a slash") << "  tcp://h:23/ "
                                        << "h" << 23 << "";
    QTest::newRow("no port") << "tcp://server"
                             << "" << 0 << "缺少端口号";
    QTest::newRow("colon, no port") << "tcp://server:"
                                    << "" << 0 << "缺少端口号";
    QTest::newRow("port 0") << "tcp://server:0"
                            << "" << 0 << "超出范围 1..65535";
    QTest::newRow("port 65536") << "tcp://server:65536"
                                << "" << 0 << "超出范围 1..65535";
    // 99999999999 does not fit a 32-bit integer, yet it has to be reported as out of range and not
    // as something that is no number.
    QTest::newRow("huge port") << "tcp://server:99999999999"
                               << "" << 0 << "超出范围";
    QTest::newRow("negative port") << "tcp://server:-1"
                                   << "" << 0 << "不是整数";
    QTest::newRow("port in words") << "tcp://server:modbus"
                                   << "" << 0 << "不是整数";
    QTest::newRow("no host") << "tcp://:4001"
                             << "" << 0 << "缺少主机名";
    QTest::newRow("nothing after the scheme") << "tcp://"
                                              << "" << 0 << "缺少主机名";
    // Without brackets the colons of the address cannot be told from the one before the port, so
    // the value is refused and the text has to mention the brackets.
    QTest::newRow("IPv6 without brackets") << "tcp://::1:4001"
                                           << "" << 0 << "[]";
    QTest::newRow("unclosed bracket") << "tcp://[::1:4001"
                                      << "" << 0 << "]";
    QTest::newRow("a path, not a server") << "/dev/ttyUSB0"
                                          << "" << 0 << "tcp://";
}

void TestPortOptions::tcpAddress()
{
    QFETCH(QString, value);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, problem);
    QString why;
    const std::optional<TcpAddress> address = parseTcpAddress(value, &why);
    // An empty host column marks a row to be refused; the port column, 0 there, is not looked at.
    if (host.isEmpty()) {
        QVERIFY(!address);
        QVERIFY2(why.contains(problem), qPrintable(why));
        return;
    }
    QVERIFY2(address, qPrintable(why));
    QCOMPARE(address->host, host);
    // QCOMPARE wants both sides of one type, and the column is an int.
    QCOMPARE(int(address->port), port);
    // The text form reads back to the same address.
    QCOMPARE(parseTcpAddress(QStringLiteral("tcp://") + address->text()), address);
}

// Answers at once, later from the event loop, and a failure with the resolver's reason.
void TestPortOptions::lookupAnswers()
{
    QStringList asked;
    // The timers hold copies of done, because the lookup has returned by the time they fire. A
    // failure is an empty address list together with the resolver's reason.
    const HostLookup lookup = [&asked](const QString &host, auto done) {
        asked << host;
        if (host == QLatin1String("now.plant"))
            done({{QStringLiteral("127.0.0.1")}, QString()});
        else if (host == QLatin1String("later.plant"))
            QTimer::singleShot(50, [done] { done({{QStringLiteral("127.0.0.1")}, QString()}); });
        else
            QTimer::singleShot(20, [done] { done({{}, QStringLiteral("Host not found")}); });
    };
    // The last name is passed twice on purpose, to show that it is looked up once. The 20 s limit
    // is far above the 50 ms of the slowest answer, so no name here should run into it.
    const QMap<QString, QString> problems =
        unresolvedHosts({QStringLiteral("now.plant"), QStringLiteral("later.plant"),
                         QStringLiteral("gone.plant"), QStringLiteral("gone.plant")},
                        lookup, 20s);
    QCOMPARE(asked.size(), 3); // each name once
    // Only names that failed get an entry, so an empty map would mean that every host was
    // resolved.
    QCOMPARE(problems.keys(), QStringList{QStringLiteral("gone.plant")});
    QVERIFY(
        problems.value(QStringLiteral("gone.plant")).contains(QStringLiteral("找不到该主机名")));
    QVERIFY(
        problems.value(QStringLiteral("gone.plant")).contains(QStringLiteral("Host not found")));
}

// A resolver that never answers costs the limit, no more; the wait keeps the event loop going.
void TestPortOptions::lookupThatNeverAnswers()
{
    // Holds the callback beyond the wait, so that it can still be called once unresolvedHosts()
    // has returned.
    std::function<void(const HostLookupResult &)> kept;
    const HostLookup lookup = [&kept](const QString &, auto done) { kept = done; };
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    const QMap<QString, QString> problems =
        unresolvedHosts({QStringLiteral("silent.plant")}, lookup, 500ms);
    const qint64 took = clock.elapsed();
    // The limit is 500 ms: 50 ms less is allowed for timer tolerance, and much more for a loaded
    // machine.
    QVERIFY2(took >= 450 && took < 5000, qPrintable(QString::number(took)));
    QVERIFY(problems.value(QStringLiteral("silent.plant")).contains(QStringLiteral("超时")));
    // The ticker fires only from the event loop, so a wait that blocked the thread would leave the
    // count at 0.
    QVERIFY(ticks > 0);
    // A late answer reaches nobody.
    kept({{QStringLiteral("127.0.0.1")}, QString()});
}

void TestPortOptions::rs485Request_data()
{
    QTest::addColumn<Rs485Settings>("settings");
    QTest::addColumn<Rs485Request>("request");
    // With the mode off, the delays of 5 and 6 ms and the RTS level must leave no trace: the
    // result equals a default request.
    QTest::newRow("off, delays ignored") << Rs485Settings{false, 5ms, 6ms, true} << Rs485Request{};
    QTest::newRow("on, RTS high while sending")
        << Rs485Settings{true, 0ms, 0ms, true}
        << Rs485Request{Rs485Request::kEnabled | Rs485Request::kRtsOnSend, 0, 0};
    // The RTS level picks one of two flags: high while sending gives kRtsOnSend, low gives
    // kRtsAfterSend. The delays go over as plain millisecond counts, here 2 and 10.
    QTest::newRow("on, RTS low while sending, delays")
        << Rs485Settings{true, 2ms, 10ms, false}
        << Rs485Request{Rs485Request::kEnabled | Rs485Request::kRtsAfterSend, 2, 10};
}

void TestPortOptions::rs485Request()
{
    QFETCH(Rs485Settings, settings);
    QFETCH(Rs485Request, request);
    // The leading :: is needed, since inside this class the plain name means the test slot.
    const Rs485Request made = ::rs485Request(settings);
    QCOMPARE(made.flags, request.flags);
    QCOMPARE(made.delayRtsBeforeSendMs, request.delayRtsBeforeSendMs);
    QCOMPARE(made.delayRtsAfterSendMs, request.delayRtsAfterSendMs);
}

void TestPortOptions::optionsFromSettings_data()
{
    QTest::addColumn<QStringList>("lines"); // key=value under [Ports]
    QTest::addColumn<modbus::EchoMode>("echo");
    QTest::addColumn<Rs485Settings>("rs485");
    QTest::addColumn<QStringList>("problems"); // parts of the texts, in order

    QTest::newRow("nothing set: the defaults")
        << QStringList{} << modbus::EchoMode::Auto << Rs485Settings{} << QStringList{};
    QTest::newRow("everything set")
        << QStringList{"COM3.echo=on", "COM3.rs485=true", "COM3.rs485DelayBeforeMs=1",
                       "COM3.rs485DelayAfterMs=20", "COM3.rs485RtsOnSend=low"}
        << modbus::EchoMode::On << Rs485Settings{true, 1ms, 20ms, false} << QStringList{};
    // Keys are picked by their port prefix: the test reads port 3, so COM4's values must neither
    // change the result nor be reported.
    QTest::newRow("another port's keys do not count")
        << QStringList{"COM4.echo=off", "COM4.rs485=true"} << modbus::EchoMode::Auto
        << Rs485Settings{} << QStringList{};
    // Shows other accepted spellings: the echo word in capitals, and 1 in place of true.
    QTest::newRow("echo off, RTS high")
        << QStringList{"COM3.echo=OFF", "COM3.rs485=1", "COM3.rs485RtsOnSend=high"}
        << modbus::EchoMode::Off << Rs485Settings{true, 0ms, 0ms, true} << QStringList{};
    // Each value is wrong in its own way; the delays, -1 and 1001, lie outside the accepted range.
    // Every problem text has to start with the line it is about, so the expected list repeats the
    // input, in the same order.
    QTest::newRow("bad values keep their defaults and are named")
        << QStringList{"COM3.echo=maybe", "COM3.rs485=enabled", "COM3.rs485DelayBeforeMs=-1",
                       "COM3.rs485DelayAfterMs=1001", "COM3.rs485RtsOnSend=up"}
        << modbus::EchoMode::Auto << Rs485Settings{}
        << QStringList{"COM3.echo=maybe", "COM3.rs485=enabled", "COM3.rs485DelayBeforeMs=-1",
                       "COM3.rs485DelayAfterMs=1001", "COM3.rs485RtsOnSend=up"};
}

void TestPortOptions::optionsFromSettings()
{
    QFETCH(QStringList, lines);
    QFETCH(modbus::EchoMode, echo);
    QFETCH(Rs485Settings, rs485);
    QFETCH(QStringList, problems);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tqm5516.conf"));
    {
        // The inner block destroys the file object, which closes it and writes out its buffer
        // before QSettings reads the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The port's own path line is there in each row, so with no extra lines the group still
        // exists and the defaults are read from a port that is set up.
        file.write("[Ports]\nCOM3=/dev/ttyUSB0\n" + lines.join(QLatin1Char('\n')).toUtf8() + "\n");
    }
    const QSettings settings(path, QSettings::IniFormat);
    QStringList found;
    const PortOptions options = readPortOptions(settings, 3, &found);
    QCOMPARE(options.echo, echo);
    QCOMPARE(options.rs485.enabled, rs485.enabled);
    QCOMPARE(options.rs485.delayBefore.count(), rs485.delayBefore.count());
    QCOMPARE(options.rs485.delayAfter.count(), rs485.delayAfter.count());
    QCOMPARE(options.rs485.rtsHighOnSend, rs485.rtsHighOnSend);
    // Comparing the sizes first protects the loop: a failed QCOMPARE returns, so found.at(i)
    // cannot run past the end.
    QCOMPARE(found.size(), problems.size());
    for (int i = 0; i < problems.size(); ++i)
        QVERIFY2(found.at(i).startsWith(problems.at(i)), qPrintable(found.at(i)));
}

// A pseudo-terminal has no RS-485 mode: the request is refused with the system's reason.
void TestPortOptions::rs485RefusedOnAPty()
{
    Pty pty;
    QVERIFY(pty.isValid());
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    const int fd = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    QString reason;
    const bool applied = applyRs485(fd, ::rs485Request({true, 1ms, 2ms, true}), &reason);
    ::close(fd);
    // Checked only after the close, because a failing QVERIFY leaves the function at once and
    // would leave the descriptor open.
    QVERIFY(!applied);
    // ENOTTY is the system's error for an ioctl the device does not support; the reason must be
    // exactly its text.
    QCOMPARE(reason, qt_error_string(ENOTTY));
    const QString text = rs485RefusedText(4, pty.slavePath(), reason);
    QVERIFY(text.contains(QStringLiteral("COM4 (%1)").arg(pty.slavePath())));
    QVERIFY(text.contains(QStringLiteral("照常使用")));
    QVERIFY(text.contains(reason));
}

// What the port object asks of a driver that can switch the transmitter: the flags and delays
// of the setting, once per open, and nothing when the setting is off or the port is a network
// server's.
void TestPortOptions::rs485RequestOfTheDriver_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Rs485Settings>("settings");
    QTest::addColumn<QList<Rs485Request>>("asked");
    QTest::newRow("off") << "/dev/ttyS4" << Rs485Settings{} << QList<Rs485Request>{};
    QTest::newRow("RTS high while sending, no delays")
        << "/dev/ttyS4" << Rs485Settings{true, 0ms, 0ms, true}
        << QList<Rs485Request>{{Rs485Request::kEnabled | Rs485Request::kRtsOnSend, 0, 0}};
    QTest::newRow("RTS low while sending, both delays")
        << "/dev/ttyS4" << Rs485Settings{true, 3ms, 12ms, false}
        << QList<Rs485Request>{{Rs485Request::kEnabled | Rs485Request::kRtsAfterSend, 3, 12}};
}

void TestPortOptions::rs485RequestOfTheDriver()
{
    QFETCH(QString, path);
    QFETCH(Rs485Settings, settings);
    QFETCH(QList<Rs485Request>, asked);
    // Shared with the lines that cComm opens, so the test can read afterwards what they were
    // asked.
    auto record = std::make_shared<LineRecord>();
    PortMap ports;
    // Without the machine's own ports the map holds only port 2, which is why the listing below
    // must count exactly one.
    ports.setSystemPortsEnabled(false);
    ports.setExplicit({{2, path}});
    PortOptions options;
    options.rs485 = settings;
    ports.setOptions(2, options);
    cComm comm(ports, recordingLines(record, false));
    // Listing the ports opens them for a moment; that asks the driver nothing.
    QVector<std::int32_t> listed;
    QCOMPARE(comm.GetComPortList(listed), 1);
    QVERIFY(record->rs485.isEmpty());
    QCOMPARE(comm.OpenComm(2, 19200, 0, 0), int(cComm::Opened));
    QCOMPARE(record->rs485, asked);
    QVERIFY(comm.openNotice().isEmpty());
    comm.CloseComm();
    QCOMPARE(comm.OpenComm(2, 19200, 0, 0), int(cComm::Opened));
    // The record keeps growing over both opens: one request per open makes 2, and with the setting
    // off it stays at 0.
    QCOMPARE(record->rs485.size(), asked.size() * 2);
}

// The same request on a pseudo-terminal reaches its driver, which refuses: the port opens and
// works, and one notice names the device and the system's reason.
void TestPortOptions::rs485RefusedThroughThePortObject()
{
    Pty pty;
    QVERIFY(pty.isValid());
    auto record = std::make_shared<LineRecord>();
    PortMap ports;
    ports.setSystemPortsEnabled(false);
    ports.setExplicit({{3, pty.slavePath()}});
    PortOptions options;
    options.rs485 = {true, 0ms, 1ms, true};
    ports.setOptions(3, options);
    cComm comm(ports, recordingLines(record, true));
    QCOMPARE(comm.OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    // One entry means the refused request was made once and not tried again during the open.
    QCOMPARE(record->rs485.size(), 1);
    QCOMPARE(record->rs485.first().flags, Rs485Request::kEnabled | Rs485Request::kRtsOnSend);
    const QString notice = comm.openNotice();
    QVERIFY2(notice.contains(QStringLiteral("COM3 (%1)").arg(pty.slavePath())), qPrintable(notice));
    QVERIFY2(notice.contains(qt_error_string(ENOTTY)), qPrintable(notice));
    // Eight bytes sent after the refusal have to arrive unchanged at the other end, which shows
    // that the port still carries data.
    comm.SendData(QByteArray::fromHex("0103001E0001E40C"));
    QCOMPARE(pty.read(8, 10000).toHex(), QByteArray("0103001e0001e40c"));
}
