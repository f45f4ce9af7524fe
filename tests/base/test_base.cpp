// Saving whole or not at all, and reading only what is a small regular file, against a full
// disk (a file size limit) and the nodes a user can name by mistake: devices, FIFOs, folders.

#include "base/readfile.h"
#include "base/savefile.h"
#include "tests/support/filefixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using base::SpecialTargets;

namespace
{

// Gives an empty array both for an empty file and for one that cannot be opened, so a comparison
// with non-empty bytes also fails when the file is missing.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is closed and its buffer flushed when the local QFile goes out of scope, so the bytes
// are there for whoever opens the path after the call.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Lets the enum be stored in a QVariant, which addColumn() and QFETCH need. The macro must stand
// outside every namespace.
Q_DECLARE_METATYPE(SpecialTargets)

class TestBase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void savesAWholeFile();
    void specialTargets_data();
    void specialTargets();
    void fifoWithAReader();
    void readRefusals_data();
    void readRefusals();
    void readsASmallFile();

private:
    // Made anew by init() for each row, so names such as "target" can be used again without
    // meeting an earlier row's node.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Builds a path inside the row's folder without creating anything. It may be called only
    // between init() and cleanup(), while m_dir is set.
    QString path(const char *name) const { return m_dir->filePath(QString::fromLatin1(name)); }
};

void TestBase::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestBase::cleanup()
{
    // Destroying the QTemporaryDir removes the folder with the files and nodes the row made in it.
    m_dir.reset();
}

// Qt 6.4's commit() after a failed flush renames the short file over the old one.
void TestBase::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("streamed"); // written piece by piece through the device
    QTest::addColumn<int>("limit");
    // With a limit of 0 the first byte already fails. With 1000, part of the 5000 bytes fits,
    // which is the case where a short file could take the old one's place.
    QTest::newRow("contents, nothing fits") << false << 0;
    QTest::newRow("contents, cut at 1000") << false << 1000;
    QTest::newRow("streamed, cut at 1000") << true << 1000;
}

void TestBase::fullDiskKeepsTheOldFile()
{
    QFETCH(bool, streamed);
    QFETCH(int, limit);
    const QString target = path("profile.json");
    const QByteArray old = "the old profile\n";
    QVERIFY(writeFile(target, old));
    // 5000 bytes are more than either limit allows, so the save has to fail in every row.
    const QByteArray contents(5000, 'x');
    base::SaveResult result;
    {
        // The guard lives only inside these braces, so the comparisons further down are made after
        // it has gone.
        const testfiles::FileSizeLimit full{rlim_t(limit)};
        QVERIFY(full.active());
        if (streamed)
            result = base::saveFile(target, [&contents](QIODevice &out) {
                // Fifty pieces of 100 bytes: with the limit at 1000 the first ten fit and the
                // eleventh does not. The results of write() are ignored and the callback returns
                // true, so saveFile() has to notice the failure itself.
                for (qsizetype at = 0; at < contents.size(); at += 100)
                    out.write(contents.mid(at, 100));
                return true;
            });
        else
            result = base::saveFile(target, contents);
    }
    QVERIFY(!result.ok);
    // EFBIG is the system's error for writing past a file size limit, so the reason told must be
    // the one from the failed write and not from a later step.
    QVERIFY2(result.reason == qt_error_string(EFBIG), qPrintable(result.reason));
    QCOMPARE(contentsOf(target), old);
    // The old profile is the one file listed, so the failed attempt left no second file beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"profile.json"});
}

void TestBase::savesAWholeFile()
{
    const QString target = path("new.txt");
    QVERIFY(base::saveFile(target, QByteArray("first")).ok);
    QCOMPARE(contentsOf(target), QByteArray("first"));
    // The second save goes over an existing file and is longer than the first, so both creating
    // and replacing are covered.
    QVERIFY(base::saveFile(target, QByteArray("second, longer")).ok);
    QCOMPARE(contentsOf(target), QByteArray("second, longer"));
    // A link to a regular file: the file it names is replaced, the link stays.
    const QString link = path("link.txt");
    QVERIFY(QFile::link(target, link));
    QVERIFY(base::saveFile(link, QByteArray("third")).ok);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(contentsOf(target), QByteArray("third"));
    // The folder "none" does not exist. The save has to fail with a reason instead of creating the
    // folder.
    const base::SaveResult noFolder = base::saveFile(path("none/x.txt"), QByteArray("x"));
    QVERIFY(!noFolder.ok);
    QVERIFY(!noFolder.reason.isEmpty());
}

// Renaming over a node would replace it with a regular file and call that saved.
void TestBase::specialTargets_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<SpecialTargets>("special");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("reason");

    // The expected reasons come from the function that words the refusals, so these rows check
    // which kind of node was recognised and not the wording.
    const QString device = base::refusalReason(base::TargetKind::CharDevice);
    const QString fifo = base::refusalReason(base::TargetKind::Fifo);
    QTest::newRow("null device, window") << "null" << SpecialTargets::Refuse << false << device;
    QTest::newRow("null device, cli")
        << "null" << SpecialTargets::WriteDirectly << true << QString();
    QTest::newRow("link to null device, window")
        << "link to null" << SpecialTargets::Refuse << false << device;
    QTest::newRow("link to null device, cli")
        << "link to null" << SpecialTargets::WriteDirectly << true << QString();
    QTest::newRow("full device, cli")
        << "full" << SpecialTargets::WriteDirectly << false << qt_error_string(ENOSPC);
    QTest::newRow("fifo, window") << "fifo" << SpecialTargets::Refuse << false << fifo;
    QTest::newRow("fifo nobody reads, cli")
        << "fifo" << SpecialTargets::WriteDirectly << false << "没有程序在读取这个管道";
    // Neither mode can write these three kinds, so the loop makes six rows: three for the window
    // and three for the command line, with the same reason in both.
    for (const auto special : {SpecialTargets::Refuse, SpecialTargets::WriteDirectly}) {
        const char *front = special == SpecialTargets::Refuse ? "window" : "cli";
        QTest::addRow("folder, %s", front)
            << "folder" << special << false << base::refusalReason(base::TargetKind::Directory);
        QTest::addRow("block device, %s", front)
            << "block" << special << false << base::refusalReason(base::TargetKind::BlockDevice);
        QTest::addRow("socket, %s", front)
            << "socket" << special << false << base::refusalReason(base::TargetKind::Socket);
    }
}

void TestBase::specialTargets()
{
    QFETCH(QString, kind);
    QFETCH(SpecialTargets, special);
    QFETCH(bool, saved);
    QFETCH(QString, reason);

    const QString target = path("target");
    // Stays false for a kind that no branch knows, so a misspelt row fails at the check below
    // instead of passing with no node at all.
    bool made = false;
    // On Linux the character devices 1,3 and 1,7 are null and full. Making device nodes needs
    // privileges, and without them the row fails here rather than in the save.
    if (kind == "null")
        made = testfiles::makeCharDevice(target, 1, 3);
    else if (kind == "link to null")
        made = testfiles::makeCharDevice(path("node"), 1, 3) && QFile::link(path("node"), target);
    else if (kind == "full")
        made = testfiles::makeCharDevice(target, 1, 7);
    else if (kind == "fifo")
        made = testfiles::makeFifo(target);
    else if (kind == "folder")
        made = QDir(m_dir->path()).mkdir("target");
    else if (kind == "block")
        made = testfiles::makeBlockDevice(target, 7, 0);
    else if (kind == "socket")
        made = testfiles::makeSocket(target);
    QVERIFY2(made, qPrintable(kind));
    const QFileInfo before(target);

    const base::SaveResult result = base::saveFile(target, QByteArray("{}\n"), special);
    QCOMPARE(result.ok, saved);
    QCOMPARE(result.reason, reason);
    // The node is the node it was: nothing renamed over it, nothing left beside it.
    const QFileInfo after(target);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.isFile(), before.isFile());
    // Checked on its own as well as against `before`: the target must not have become a regular
    // file.
    QCOMPARE(after.isFile(), false);
    if (kind == "null" || kind == "full")
        QVERIFY(testfiles::isCharDevice(target));
    if (kind == "link to null")
        QVERIFY(testfiles::isCharDevice(path("node")));
    // QDir::System is needed to list devices, FIFOs and sockets, and QDir::Hidden to list a
    // leftover whose name starts with a dot.
    QStringList left =
        QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    left.removeAll("target");
    // "node" exists in the link rows alone; elsewhere the call removes nothing.
    left.removeAll("node");
    QCOMPARE(left, QStringList());
}

// A FIFO someone reads is written as it is, so that `dump /dev/stdout` into a pipe works.
void TestBase::fifoWithAReader()
{
    const QString target = path("pipe");
    QVERIFY(testfiles::makeFifo(target));
    // Opened before the save, because a FIFO needs a reader for a non-blocking writer to get in.
    // O_NONBLOCK lets this open return at once although nobody writes yet.
    const int reader = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const base::SaveResult result =
        base::saveFile(target, QByteArray("through the pipe"), SpecialTargets::WriteDirectly);
    QVERIFY2(result.ok, qPrintable(result.reason));
    char buffer[64] = {};
    // The 16 bytes wait in the pipe's buffer after the writer has closed, so reading after the
    // save is enough and no second thread is needed.
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    QCOMPARE(QByteArray(buffer, int(got)), QByteArray("through the pipe"));
    struct stat st {
    };
    QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}

void TestBase::readRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    const QString device = base::refusalReason(base::TargetKind::CharDevice);
    QTest::newRow("link to a zero device") << "link to zero" << device;
    QTest::newRow("zero device") << "zero" << device;
    QTest::newRow("fifo nobody writes") << "fifo" << base::refusalReason(base::TargetKind::Fifo);
    QTest::newRow("folder") << "folder" << base::refusalReason(base::TargetKind::Directory);
    // 1025 bytes against a limit of 1024. readsASmallFile() checks the other side of the edge,
    // exactly 1024.
    QTest::newRow("one byte over") << "large"
                                   << "文件太大（1025 字节，最多 1024 字节）";
    QTest::newRow("missing") << "missing" << qt_error_string(ENOENT);
}

// Each is refused before a byte is read and at once: no hang on a FIFO, no memory filled.
void TestBase::readRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString target = path("profile.json");
    // Starts true because the "missing" row makes nothing on purpose.
    bool made = true;
    if (kind == "link to zero")
        made = testfiles::makeCharDevice(path("zero"), 1, 5) && QFile::link(path("zero"), target);
    else if (kind == "zero")
        made = testfiles::makeCharDevice(target, 1, 5);
    else if (kind == "fifo")
        made = testfiles::makeFifo(target);
    else if (kind == "folder")
        made = QDir(m_dir->path()).mkdir("profile.json");
    else if (kind == "large")
        made = writeFile(target, QByteArray(1025, ' '));
    QVERIFY(made);
    const base::ReadResult read = base::readSmallFile(target, 1024);
    QVERIFY(!read.contents);
    QCOMPARE(read.reason, reason);
}

void TestBase::readsASmallFile()
{
    const QString target = path("profile.json");
    // Exactly as many bytes as the limit passed below: the limit itself is still accepted.
    const QByteArray bytes(1024, 'a');
    QVERIFY(writeFile(target, bytes));
    const base::ReadResult read = base::readSmallFile(target, 1024);
    QVERIFY2(read.contents, qPrintable(read.reason));
    QCOMPARE(*read.contents, bytes);
    QVERIFY(read.reason.isEmpty());
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestBase)
#include "test_base.moc"
