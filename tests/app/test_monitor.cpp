#include "test_monitor.h"

#include "app/frmmain.h"
#include "app/monitor.h"
#include "appfixture.h"
#include "ui_frmmain.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>

namespace
{

const QString kStartText = QStringLiteral("本软件不支持43000波特率");
const QString kCrLf = QStringLiteral("\r\n");

QPlainTextEdit *box(frmMain &w)
{
    return w.ui()->txtMonitor;
}

// The caret's place as the box counts characters: a line break counts as one.
int endPosition(QPlainTextEdit *edit)
{
    return edit->document()->characterCount() - 1;
}

} // namespace

void TestMonitor::init()
{
    m_messages.emplace();
    m_window = std::make_unique<frmMain>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestMonitor::cleanup()
{
    if (m_window)
        m_window->close();
    m_window.reset();
    fixture::closeAllWindows();
    m_messages.reset();
}

void TestMonitor::startLine()
{
    frmMain &w = *m_window;
    QCOMPARE(box(w)->document()->firstBlock().text(), kStartText);
    w.AddMonitorText(QStringLiteral("01 03 00 28 00 01 04 02"));
    QCOMPARE(w.monitorText(),
             kStartText + kCrLf + QStringLiteral("01 03 00 28 00 01 04 02") + kCrLf);
    // The logged text is the box's second line.
    QCOMPARE(box(w)->document()->findBlockByNumber(1).text(),
             QStringLiteral("01 03 00 28 00 01 04 02"));
}

void TestMonitor::clearLeavesOneBlank()
{
    frmMain &w = *m_window;
    w.AddMonitorText(QStringLiteral("01 06 00 1E 00 02 E8 0F"));
    QTest::mouseClick(w.ui()->Command23, Qt::LeftButton);
    QCOMPARE(w.monitorText(), QStringLiteral(" "));
    QCOMPARE(box(w)->toPlainText(), QStringLiteral(" "));

    w.AddMonitorText(QStringLiteral("AB CD"));
    QCOMPARE(w.monitorText(), QStringLiteral(" AB CD") + kCrLf);
    QCOMPARE(box(w)->document()->firstBlock().text(), QStringLiteral(" AB CD"));
}

void TestMonitor::textsEndWithCrLf_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("logged");

    QTest::newRow("one") << QStringList{"01 03"} << QStringLiteral("01 03\r\n");
    QTest::newRow("two follow on new lines")
        << QStringList{"01 03", "01 83 02"} << QStringLiteral("01 03\r\n01 83 02\r\n");
    QTest::newRow("own CR LF spans lines")
        << QStringList{"开始查找\r\nCOM1", "x"} << QStringLiteral("开始查找\r\nCOM1\r\nx\r\n");
    QTest::newRow("empty text is an empty line")
        << QStringList{"", "y"} << QStringLiteral("\r\ny\r\n");
}

void TestMonitor::textsEndWithCrLf()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, logged);

    frmMain &w = *m_window;
    for (const QString &t : texts)
        w.AddMonitorText(t);
    QCOMPARE(w.monitorText(), kStartText + kCrLf + logged);
    // The box shows one line per CR LF: the start line, the logged lines, the empty last one.
    QCOMPARE(box(w)->document()->blockCount(), 1 + logged.count(kCrLf) + 1);
}

void TestMonitor::typedTextStays()
{
    frmMain &w = *m_window;
    QPlainTextEdit *edit = box(w);
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, QStringLiteral("note"));
    QCOMPARE(w.monitorText(), kStartText + kCrLf + QStringLiteral("note"));

    w.AddMonitorText(QStringLiteral("01 03"));
    QCOMPARE(w.monitorText(), kStartText + kCrLf + QStringLiteral("note01 03") + kCrLf);

    // Typed in the middle of earlier lines, it stays there too.
    edit->moveCursor(QTextCursor::Start);
    QTest::keyClicks(edit, QStringLiteral(">"));
    w.AddMonitorText(QStringLiteral("01 06"));
    QCOMPARE(w.monitorText(), QStringLiteral(">") + kStartText + kCrLf +
                                  QStringLiteral("note01 03") + kCrLf + QStringLiteral("01 06") +
                                  kCrLf);
}

void TestMonitor::caretGoesToEnd()
{
    frmMain &w = *m_window;
    QPlainTextEdit *edit = box(w);
    for (int i = 0; i < 200; ++i)
        w.AddMonitorText(QStringLiteral("01 03 00 %1 00 01").arg(i, 2, 16, QLatin1Char('0')));
    QTRY_VERIFY(edit->verticalScrollBar()->maximum() > 0);

    // The user scrolls to the top and selects some text there.
    QTextCursor cursor(edit->document());
    cursor.setPosition(2);
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    edit->verticalScrollBar()->setValue(0);
    QCOMPARE(edit->verticalScrollBar()->value(), 0);

    w.AddMonitorText(QStringLiteral("01 03 04 00 FA 00 00"));
    QCOMPARE(edit->textCursor().position(), endPosition(edit));
    QVERIFY(!edit->textCursor().hasSelection());
    QTRY_COMPARE(edit->verticalScrollBar()->value(), edit->verticalScrollBar()->maximum());
}

// A text is added where the content ends; nothing before it is taken out and put back.
void TestMonitor::appendsAtTheEnd()
{
    frmMain &w = *m_window;
    QTextDocument *doc = box(w)->document();
    w.AddMonitorText(QStringLiteral("first"));
    const int before = doc->characterCount() - 1;

    QSignalSpy changes(doc, &QTextDocument::contentsChange);
    w.AddMonitorText(QStringLiteral("second"));
    QVERIFY(!changes.isEmpty());
    for (const QList<QVariant> &change : changes) {
        QCOMPARE(change.at(0).toInt(), before);
        QCOMPARE(change.at(1).toInt(), 0);
    }
}

void TestMonitor::boundDropsOldest()
{
    frmMain &w = *m_window;
    QPlainTextEdit *edit = box(w);
    const int bound = w.monitor().maxLines();
    QVERIFY(bound >= 1000);
    const int total = bound * 3 + 17;
    for (int i = 0; i < total; ++i)
        w.AddMonitorText(QStringLiteral("line %1").arg(i));

    QTextDocument *doc = edit->document();
    QVERIFY2(doc->blockCount() <= bound, qPrintable(QString::number(doc->blockCount())));
    // The oldest tenth goes at once when the bound is passed.
    QVERIFY(doc->blockCount() >= bound - bound / 10);
    // What is left is the newest texts, in order, ending with the last one and its CR LF.
    QVERIFY(doc->lastBlock().text().isEmpty());
    QTextBlock block = doc->lastBlock().previous();
    for (int i = total - 1; i > total - doc->blockCount(); --i) {
        QCOMPARE(block.text(), QStringLiteral("line %1").arg(i));
        block = block.previous();
    }
    QVERIFY(!w.monitorText().contains(kStartText));
    QVERIFY(w.monitorText().endsWith(QStringLiteral("line %1").arg(total - 1) + kCrLf));
    QCOMPARE(edit->textCursor().position(), endPosition(edit));

    // At the bound, texts keep being added and the box keeps its size.
    w.AddMonitorText(QStringLiteral("after"));
    QVERIFY(doc->blockCount() <= bound);
    QCOMPARE(doc->lastBlock().previous().text(), QStringLiteral("after"));
}

// With the event loop running, as when replies come one by one, no text waits for a large
// removal: the oldest lines go a step at a time between the texts, and the bound holds.
void TestMonitor::trimAtTheBoundGoesInSmallSteps()
{
    frmMain &w = *m_window;
    QTextDocument *doc = box(w)->document();
    const int bound = w.monitor().maxLines();
    int largestDrop = 0;
    int largestStep = 0;
    int previous = doc->blockCount();
    QObject::connect(doc, &QTextDocument::blockCountChanged, &w, [&](int now) {
        largestStep = std::max(largestStep, previous - now);
        previous = now;
    });
    for (int i = 0; i < bound * 2; ++i) {
        const int before = doc->blockCount();
        // A read as the form logs it: request and reply, two lines each.
        w.AddMonitorText(QStringLiteral("发送: \r\n01 03 00 1E 00 01 E4 0C"));
        w.AddMonitorText(QStringLiteral("接收: \r\n01 03 02 00 01 79 84"));
        largestDrop = std::max(largestDrop, before + 4 - doc->blockCount());
        QVERIFY(doc->blockCount() <= bound);
        QCoreApplication::processEvents();
    }
    QCOMPARE(largestDrop, 0);
    QVERIFY2(largestStep <= TrafficMonitor::kTrimStep, qPrintable(QString::number(largestStep)));
    QVERIFY(doc->blockCount() >= bound - bound / 10);
    QVERIFY(w.monitorText().endsWith(QStringLiteral("01 03 02 00 01 79 84\r\n")));
}
