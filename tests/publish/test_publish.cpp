// The parts of publishing that need no broker: the broker address, the credentials file, the
// message of a cycle, and the disk queue (order, confirmation, restart, a cut-short record, a
// full disk, the bounds).

#include "publish/brokersettings.h"
#include "publish/diskqueue.h"
#include "publish/statemessage.h"
#include "tests/support/filefixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using publish::DiskQueue;
using namespace std::chrono_literals;

namespace
{
constexpr qint64 kDay = 24LL * 3600 * 1000;
// A fixed start in UTC keeps the results independent of the machine's clock and time zone. The
// eight days of the age test run from here into the next year.
const qint64 kStart = QDateTime(QDate(2026, 12, 31), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();

// Gives bare names sorted by name, without the folder, so callers put the folder in front. Other
// files there, such as state.json, are left out.
QStringList segmentFiles(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.seg")}, QDir::Files, QDir::Name);
}

// In a fresh queue payload i travels under number i + 1, because numbering starts at 1:
// payloadOf(0) is {"n":0} in record 1.
QByteArray payloadOf(int i)
{
    return QByteArrayLiteral("{\"n\":") + QByteArray::number(i) + '}';
}
} // namespace

class TestPublish : public QObject
{
    Q_OBJECT

private:
    // Opens the queue on the folder with the test's clock.
    bool openQueue(DiskQueue &queue, DiskQueue::Limits limits = {},
                   DiskQueue::OpenReport *report = nullptr);
    QList<std::uint64_t> sendAll(DiskQueue &queue);

    std::unique_ptr<QTemporaryDir> m_dir;
    // The queue reads this through the function given to open(), so a test moves time by changing
    // it.
    qint64 m_now = kStart;

private slots:
    void init();

    void brokerUrls_data();
    void brokerUrls();
    void credentialsFile_data();
    void credentialsFile();
    void credentialsFromAFifoDoNotStall();
    void stateMessage();

    void queueKeepsOrderUntilConfirmed();
    void queueSurvivesARestart();
    void confirmedSegmentsAreDeleted();
    void cutShortRecordIsDroppedAtOpen_data();
    void cutShortRecordIsDroppedAtOpen();
    void fullDiskLeavesTheQueueAsItWas();
    void sizeBoundDropsTheOldestAndCounts();
    void ageBoundDropsWhatIsAWeekOld();
    void lostStateSendsEverythingAgain();
};

// Qt Test calls this before each test function and each data row, so every one starts with an
// empty folder and the clock at kStart. Replacing the old QTemporaryDir deletes its folder.
void TestPublish::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_now = kStart;
}

// Uses the same subfolder throughout one test, so opening a second queue there acts as a restart.
// The clock function holds `this` and reads m_now when called, not when the queue is opened.
bool TestPublish::openQueue(DiskQueue &queue, DiskQueue::Limits limits,
                            DiskQueue::OpenReport *report)
{
    DiskQueue::OpenReport ignored;
    QString error;
    const bool ok = queue.open(
        m_dir->filePath(QStringLiteral("q")), limits, [this] { return m_now; },
        report ? report : &ignored, &error);
    if (!ok)
        qWarning() << error;
    return ok;
}

// Empties the queue, confirming each record as soon as it is handed out, and returns the numbers
// in sending order. Nothing may be handed out and unconfirmed when it starts, or confirmOldest()
// would apply to that earlier record; call rewind() first in that case.
QList<std::uint64_t> TestPublish::sendAll(DiskQueue &queue)
{
    QList<std::uint64_t> seqs;
    while (const auto r = queue.next()) {
        seqs << r->seq;
        queue.confirmOldest();
    }
    return seqs;
}

// Rows with ok false leave the other columns at placeholders, which brokerUrls() does not read.
void TestPublish::brokerUrls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("mqtt default port")
        << "mqtt://broker.plant/site1" << true << "broker.plant" << 1883 << false << "site1";
    QTest::newRow("mqtts default port")
        << "mqtts://10.0.0.5/a/b" << true << "10.0.0.5" << 8883 << true << "a/b";
    // One slash at the end is dropped from the prefix, while an empty level inside it, as in a//b
    // below, is refused.
    QTest::newRow("port given") << "mqtt://127.0.0.1:1884/line/" << true << "127.0.0.1" << 1884
                                << false << "line";
    QTest::newRow("no prefix") << "mqtt://host" << false << "" << 0 << false << "";
    QTest::newRow("root prefix") << "mqtt://host/" << false << "" << 0 << false << "";
    QTest::newRow("empty level") << "mqtt://host/a//b" << false << "" << 0 << false << "";
    // + and # are wildcards in MQTT subscriptions and may not stand in a topic that is published
    // to.
    QTest::newRow("wildcard +") << "mqtt://host/a/+" << false << "" << 0 << false << "";
    // %23 is an encoded #, so the check has to look at the decoded path. A bare # would start the
    // URL's fragment instead.
    QTest::newRow("wildcard # encoded") << "mqtt://host/a%23" << false << "" << 0 << false << "";
    QTest::newRow("other scheme") << "http://host/a" << false << "" << 0 << false << "";
    QTest::newRow("credentials in it") << "mqtt://u:p@host/a" << false << "" << 0 << false << "";
    QTest::newRow("port 0") << "mqtt://host:0/a" << false << "" << 0 << false << "";
    QTest::newRow("query") << "mqtt://host/a?x=1" << false << "" << 0 << false << "";
}

void TestPublish::brokerUrls()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    const publish::ParsedUrl parsed = publish::parseBrokerUrl(text);
    QCOMPARE(parsed.settings.has_value(), ok);
    // A refused address must come with an explanation. The return is also needed because there are
    // no settings to read below.
    if (!ok) {
        QVERIFY(!parsed.error.isEmpty());
        return;
    }
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, tls);
    QFETCH(QString, prefix);
    QCOMPARE(parsed.settings->host, host);
    QCOMPARE(int(parsed.settings->port), port);
    QCOMPARE(parsed.settings->tls, tls);
    QCOMPARE(parsed.settings->prefix, prefix);
}

// The line end after the second line is optional, and a space inside the password is kept.
void TestPublish::credentialsFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("two lines") << QByteArray("plant\ns3cret\n") << true << "plant"
                               << "s3cret";
    QTest::newRow("CR LF") << QByteArray("plant\r\ns3cret\r\n") << true << "plant"
                           << "s3cret";
    QTest::newRow("no final line end") << QByteArray("u\np w") << true << "u"
                                       << "p w";
    // The second line exists here but is empty, which is accepted. In "one line" below it is
    // missing, which is refused.
    QTest::newRow("empty password") << QByteArray("u\n\n") << true << "u"
                                    << "";
    QTest::newRow("one line") << QByteArray("u\n") << false << ""
                              << "";
    QTest::newRow("no user") << QByteArray("\np\n") << false << ""
                             << "";
    QTest::newRow("third line") << QByteArray("u\np\nx\n") << false << ""
                                << "";
}

void TestPublish::credentialsFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, ok);
    const QString path = m_dir->filePath(QStringLiteral("credentials"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(contents);
    // Closing writes the buffered bytes out before readCredentialsFile() opens the file by its
    // path.
    f.close();
    const publish::ReadCredentials read = publish::readCredentialsFile(path);
    QCOMPARE(read.credentials.has_value(), ok);
    if (!ok) {
        // The message has to name the file, so that whoever reads it knows which one to correct.
        QVERIFY(read.error.contains(path));
        return;
    }
    QFETCH(QString, user);
    QFETCH(QString, password);
    QCOMPARE(read.credentials->user, user);
    QCOMPARE(read.credentials->password, password);
}

// An ordinary open of a FIFO for reading blocks until someone opens it for writing, and nobody
// does here. The call has to come back with an error that names the path, and a missing file has
// to fail too.
void TestPublish::credentialsFromAFifoDoNotStall()
{
    const QString fifo = m_dir->filePath(QStringLiteral("fifo"));
    QVERIFY(testfiles::makeFifo(fifo));
    const publish::ReadCredentials read = publish::readCredentialsFile(fifo);
    QVERIFY(!read.credentials);
    QVERIFY(read.error.contains(fifo));
    QVERIFY(!publish::readCredentialsFile(m_dir->filePath(QStringLiteral("missing"))).credentials);
}

void TestPublish::stateMessage()
{
    publish::StationCycle c;
    c.station = 7;
    c.seq = 42;
    c.cycle.when = QDateTime(QDate(2026, 12, 31), QTime(12, 34, 56, 789), QTimeZone(8 * 3600));
    // All channels start as Ok at 235, which is tenths of a degree and must appear as 23.5. Single
    // channels are then replaced to cover the other states.
    for (auto &r : c.cycle.channels) {
        r.state = live::ChannelState::Ok;
        r.temperature = 235;
    }
    c.cycle.channels[1] = {std::nullopt, std::nullopt, live::ChannelState::Open, 0};
    c.cycle.channels[2] = {std::nullopt, std::nullopt, live::ChannelState::NoReply, 0};
    // The last value is the exception's code, which the message writes with two digits: 2 becomes
    // "exception:02".
    c.cycle.channels[3] = {std::nullopt, std::nullopt, live::ChannelState::Exception, 2};
    c.cycle.channels[4] = {std::nullopt, std::nullopt, live::ChannelState::WrongReply, 0};
    c.cycle.channels[6] = {std::nullopt, std::nullopt, live::ChannelState::LineLost, 0};
    // A value between 0 and -1 degree: -5 tenths must give -0.5. Splitting it by integer division
    // would lose the sign, since -5 / 10 is 0.
    c.cycle.channels[5].temperature = -5;
    const QJsonObject o = QJsonDocument::fromJson(publish::stateMessage(c)).object();
    QCOMPARE(o.value(u"station").toInt(), 7);
    QCOMPARE(o.value(u"seq").toInteger(), 42);
    QCOMPARE(o.value(u"time").toString(), QStringLiteral("2026-12-31T12:34:56.789+08:00"));
    const QJsonArray t = o.value(u"temperatures").toArray();
    QCOMPARE(t.size(), 8);
    QCOMPARE(t[0].toDouble(), 23.5);
    // A channel without a reading is null, not 0, which would look like a real temperature. It
    // keeps its place, so the index still names the channel.
    QVERIFY(t[1].isNull());
    QVERIFY(t[2].isNull());
    QCOMPARE(t[5].toDouble(), -0.5);
    const QJsonArray s = o.value(u"states").toArray();
    QCOMPARE(s[0].toString(), QStringLiteral("ok"));
    QCOMPARE(s[1].toString(), QStringLiteral("open"));
    QCOMPARE(s[2].toString(), QStringLiteral("no-reply"));
    QCOMPARE(s[3].toString(), QStringLiteral("exception:02"));
    QCOMPARE(s[4].toString(), QStringLiteral("bad-reply"));
    QCOMPARE(s[6].toString(), QStringLiteral("line-lost"));
    // The summary lists only channels that are not ok, in channel order and counted from 1: index
    // 1 is CH2 and index 6 is CH7. CH1, CH6 and CH8 are ok and do not appear.
    QCOMPARE(o.value(u"status").toString(),
             QStringLiteral("open:CH2 no-reply:CH3 exception:02:CH4 bad-reply:CH5 line-lost:CH7"));
    // Without a value the module temperature is left out altogether, unlike a channel's, which is
    // null.
    QVERIFY(!o.contains(u"module_temperature"));
    c.moduleTemperature = 315;
    QCOMPARE(QJsonDocument::fromJson(publish::stateMessage(c))
                 .object()
                 .value(u"module_temperature")
                 .toDouble(),
             31.5);
    // sequenceOf() in the broker fixture builds the same prefix/station/state form to pick out a
    // station's messages.
    QCOMPARE(publish::stateTopic(QStringLiteral("plant/a"), 7), QByteArray("plant/a/7/state"));
    QCOMPARE(publish::onlineTopic(QStringLiteral("plant/a"), 7), QByteArray("plant/a/7/online"));
}

void TestPublish::queueKeepsOrderUntilConfirmed()
{
    DiskQueue q;
    QVERIFY(openQueue(q));
    QString error;
    for (int i = 0; i < 5; ++i)
        QVERIFY2(q.append(m_now, payloadOf(i), &error), qPrintable(error));
    QCOMPARE(q.count(), 5);
    // Two records may be on their way at once. Handing them out does not lower count(); only a
    // confirmation does, so it goes from 5 to 4 below.
    const auto a = q.next();
    const auto b = q.next();
    QVERIFY(a && b);
    QCOMPARE(a->seq, 1u);
    QCOMPARE(b->seq, 2u);
    QCOMPARE(a->payload, payloadOf(0));
    q.confirmOldest();
    QCOMPARE(q.count(), 4);
    // The connection went: 2 was not confirmed, so it comes again, first.
    q.rewind();
    QCOMPARE(sendAll(q), (QList<std::uint64_t>{2, 3, 4, 5}));
    QCOMPARE(q.count(), 0);
    QVERIFY(!q.next());
    // Numbers are not reused when the queue runs empty: after five records the next is 6.
    QCOMPARE(q.nextSeq(), 6u);
}

void TestPublish::queueSurvivesARestart()
{
    {
        // The block's end destroys this queue without a call to close(), and the folder must still
        // open with the one confirmation kept. Of 4 records 3 remain, starting with number 2,
        // which was handed out but not confirmed.
        DiskQueue q;
        QVERIFY(openQueue(q));
        QString error;
        for (int i = 0; i < 4; ++i)
            QVERIFY(q.append(m_now, payloadOf(i), &error));
        QVERIFY(q.next());
        q.confirmOldest();
        QVERIFY(q.next()); // handed out, never confirmed
    }
    DiskQueue q;
    QVERIFY(openQueue(q));
    QCOMPARE(q.count(), 3);
    QCOMPARE(q.nextSeq(), 5u);
    QCOMPARE(sendAll(q), (QList<std::uint64_t>{2, 3, 4}));
    // This queue stays in scope, so it has to let go of the folder before another one opens it.
    q.close();
    // Everything confirmed and the numbers still go on.
    DiskQueue again;
    QVERIFY(openQueue(again));
    QCOMPARE(again.count(), 0);
    QCOMPARE(again.nextSeq(), 5u);
}

void TestPublish::confirmedSegmentsAreDeleted()
{
    DiskQueue::Limits limits;
    limits.segmentBytes = 256; // a few records per segment
    DiskQueue q;
    QVERIFY(openQueue(q, limits));
    QString error;
    for (int i = 0; i < 40; ++i)
        QVERIFY(q.append(m_now, payloadOf(i), &error));
    const QString dir = m_dir->filePath(QStringLiteral("q"));
    // Makes sure that the records really spread over several segments; with a single one the
    // deletion below would prove nothing.
    QVERIFY(segmentFiles(dir).size() > 5);
    QCOMPARE(sendAll(q).size(), 40);
    // The last one is still appended to.
    QCOMPARE(segmentFiles(dir).size(), 1);
    // Appending must still work after everything was confirmed. After the reopening only this
    // record, number 41, may come back.
    QVERIFY(q.append(m_now, payloadOf(40), &error));
    q.close();
    DiskQueue reopened;
    QVERIFY(openQueue(reopened, limits));
    QCOMPARE(sendAll(reopened), (QList<std::uint64_t>{41}));
}

void TestPublish::cutShortRecordIsDroppedAtOpen_data()
{
    QTest::addColumn<int>("cut");            // bytes taken off the end of the segment
    QTest::addColumn<QByteArray>("garbage"); // bytes added after that
    QTest::newRow("half a record") << 10 << QByteArray();
    // Takes off exactly the 7 bytes of the last payload, {"n":2}.
    QTest::newRow("a header only") << int(payloadOf(2).size()) << QByteArray();
    // One byte is replaced by another, so the segment keeps its length and only a check of the
    // contents can show the damage.
    QTest::newRow("a flipped byte") << 1 << QByteArray("X");
    QTest::newRow("zeros after it") << 0 << QByteArray(100, '\0');
}

void TestPublish::cutShortRecordIsDroppedAtOpen()
{
    QFETCH(int, cut);
    QFETCH(QByteArray, garbage);
    {
        DiskQueue q;
        QVERIFY(openQueue(q));
        QString error;
        for (int i = 0; i < 3; ++i)
            QVERIFY(q.append(m_now, payloadOf(i), &error));
    }
    const QString dir = m_dir->filePath(QStringLiteral("q"));
    const QStringList files = segmentFiles(dir);
    // The test damages the end of the first file, which holds the last record only while there is
    // a single segment.
    QCOMPARE(files.size(), 1);
    QFile f(dir + u'/' + files.first());
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(f.size() - cut));
    // The file opens at position 0, so without this the added bytes would overwrite the first
    // record instead of following the last.
    QVERIFY(f.seek(f.size()));
    f.write(garbage);
    f.close();
    DiskQueue q;
    DiskQueue::OpenReport report;
    QVERIFY(openQueue(q, {}, &report));
    QVERIFY(report.damagedBytes > 0);
    // Any cut damages record 3 alone, so 1 and 2 remain. With nothing cut, the zeros come after
    // three intact records and only they are dropped.
    const int whole = cut == 0 ? 3 : 2;
    QCOMPARE(q.count(), whole);
    const QList<std::uint64_t> expected =
        whole == 3 ? QList<std::uint64_t>{1, 2, 3} : QList<std::uint64_t>{1, 2};
    QCOMPARE(sendAll(q), expected);
    // A number that went into a damaged record is never used again.
    QCOMPARE(q.nextSeq(), 4u);
}

void TestPublish::fullDiskLeavesTheQueueAsItWas()
{
    DiskQueue q;
    QVERIFY(openQueue(q));
    QString error;
    QVERIFY(q.append(m_now, payloadOf(0), &error));
    QVERIFY(q.append(m_now, payloadOf(1), &error));
    const QString dir = m_dir->filePath(QStringLiteral("q"));
    // Taken after two appends, this is the length the file must return to once the third append
    // has failed.
    const qint64 size = QFileInfo(dir + u'/' + segmentFiles(dir).first()).size();
    {
        // The limit ends with the block, so the checks and the append after it run with room
        // again. A payload of 200 bytes cannot fit in the 10 that are left.
        testfiles::FileSizeLimit full(size + 10); // the next record fits only in part
        QVERIFY(full.active());
        QVERIFY(!q.append(m_now, QByteArray(200, 'x'), &error));
        QVERIFY(error.contains(dir));
    }
    QCOMPARE(q.count(), 2);
    // Whatever part of the record was written must be taken back, or the next append would land
    // behind a fragment.
    QCOMPARE(QFileInfo(dir + u'/' + segmentFiles(dir).first()).size(), size);
    QVERIFY(q.append(m_now, payloadOf(2), &error));
    q.close();
    DiskQueue reopened;
    DiskQueue::OpenReport report;
    QVERIFY(openQueue(reopened, {}, &report));
    QCOMPARE(report.damagedBytes, 0);
    // The refused append used up no number: the record after it is 3. No damaged bytes at the
    // reopening shows that nothing of it stayed behind.
    QCOMPARE(sendAll(reopened), (QList<std::uint64_t>{1, 2, 3}));
}

void TestPublish::sizeBoundDropsTheOldestAndCounts()
{
    DiskQueue::Limits limits;
    limits.maxBytes = 4096;
    limits.segmentBytes = 512;
    DiskQueue q;
    QVERIFY(openQueue(q, limits));
    QString error;
    // The payloads alone come to 70 + 720 + 8100 = 8890 bytes, more than twice the bound, so
    // records have to be dropped.
    const int n = 1000;
    for (int i = 0; i < n; ++i)
        QVERIFY(q.append(m_now, payloadOf(i), &error));
    QVERIFY(q.bytes() <= limits.maxBytes);
    QVERIFY(q.droppedByBounds() > 0);
    // Each record is either still queued or counted as dropped, so none disappears unnoticed.
    QCOMPARE(q.count() + q.droppedByBounds(), n);
    // What is left is the newest, in order and without a gap.
    const qint64 kept = q.count();
    const QList<std::uint64_t> left = sendAll(q);
    QCOMPARE(left.size(), kept);
    QCOMPARE(left.last(), std::uint64_t(n));
    for (int i = 1; i < left.size(); ++i)
        QCOMPARE(left[i], left[i - 1] + 1);
}

void TestPublish::ageBoundDropsWhatIsAWeekOld()
{
    DiskQueue::Limits limits;
    // Short segments keep the test's tolerance small: the checks below allow the oldest record to
    // lie one hour to either side of the bound.
    limits.segmentSpan = 1h;
    DiskQueue q;
    QVERIFY(openQueue(q, limits));
    QString error;
    // A cycle every ten minutes for eight days.
    const int n = 8 * 24 * 6;
    for (int i = 0; i < n; ++i) {
        // The clock moves along with the records, so the age bound has to work during the appends;
        // applyAgeBound() is not called until later.
        m_now = kStart + i * 600'000LL;
        QVERIFY(q.append(m_now, payloadOf(i), &error));
    }
    QVERIFY(q.droppedByBounds() > 0);
    QCOMPARE(q.count() + q.droppedByBounds(), n);
    const auto oldest = q.next();
    QVERIFY(oldest);
    // Within one segment's span of the bound.
    QVERIFY(oldest->timeMs >= m_now - 7 * kDay - 3600'000);
    QVERIFY(oldest->timeMs < m_now - 7 * kDay + 3600'000);
    // The clock alone drops too: a day later with no cycle in between.
    m_now += kDay;
    q.applyAgeBound();
    // A full week holds 6 * 24 * 7 = 1008 records. With the latest day empty only six days of them
    // are young enough, about 864.
    QVERIFY(q.count() < 6 * 24 * 7);
}

void TestPublish::lostStateSendsEverythingAgain()
{
    {
        DiskQueue q;
        QVERIFY(openQueue(q));
        QString error;
        for (int i = 0; i < 3; ++i)
            QVERIFY(q.append(m_now, payloadOf(i), &error));
        QVERIFY(q.next());
        q.confirmOldest();
    }
    // Done after the block has ended, so that the closing queue cannot write a good state over the
    // broken one.
    QFile state(m_dir->filePath(QStringLiteral("q/state.json")));
    QVERIFY(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
    state.write("not json");
    state.close();
    DiskQueue q;
    DiskQueue::OpenReport report;
    QVERIFY(openQueue(q, {}, &report));
    QVERIFY(report.stateLost);
    // At least once: the confirmed record comes again rather than any being lost.
    QCOMPARE(sendAll(q), (QList<std::uint64_t>{1, 2, 3}));
    // The state file is unreadable, so the next number has to follow from the records themselves:
    // the highest is 3, which gives 4.
    QCOMPARE(q.nextSeq(), 4u);
}

// Runs the tests under a QCoreApplication, so no display is needed. The include after it brings in
// moc's output, as the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPublish)
#include "test_publish.moc"
