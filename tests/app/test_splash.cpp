#include "test_splash.h"

#include "app/assets.h"
#include "app/frmmain.h"
#include "app/frmsplash.h"
#include "app/modopenfile.h"
#include "app/module1.h"
#include "appfixture.h"
#include "base/settingsstore.h"
#include "ui_frmsplash.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <chrono>

namespace
{

const QPoint kOnPicture{400, 300};

// The frame types of a JPEG file, read from its segment headers up to the first scan.
QList<int> jpegFrameMarkers(const QByteArray &data)
{
    QList<int> markers;
    int at = 2; // after the start-of-image marker
    while (at + 4 <= data.size() && quint8(data[at]) == 0xFF) {
        const int marker = quint8(data[at + 1]);
        if (marker == 0xDA)
            break;
        const int length = (quint8(data[at + 2]) << 8) | quint8(data[at + 3]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            markers.append(marker);
        at += 2 + length;
    }
    return markers;
}

void activate(QWidget *w)
{
    QEvent activation(QEvent::WindowActivate);
    QCoreApplication::sendEvent(w, &activation);
}

// Runs the program's event loop as main() does, until the program ends or after limitMs.
// Gives the loop's result: 0 when the program ended by itself, timedOut otherwise.
int runEventLoop(int limitMs, int timedOut)
{
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp,
                     [timedOut] { QCoreApplication::exit(timedOut); });
    limit.start(limitMs);
    return QApplication::exec();
}

// Notes, when a main window is shown, whether the splash is open and how far it has counted.
class MainShownWatch : public QObject
{
public:
    bool seen = false;
    bool splashOpen = false;
    int ticks = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !seen && qobject_cast<frmMain *>(watched)) {
            seen = true;
            frmSplash *splash = Module1::splash();
            splashOpen = splash && splash->isVisible();
            ticks = splash ? splash->splashTicks() : -1;
        }
        return false;
    }
};

} // namespace

void TestSplash::init()
{
    m_messages.emplace();
    fixture::closeAllWindows();
}

void TestSplash::cleanup()
{
    fixture::closeAllWindows();
    m_messages.reset();
}

frmSplash *TestSplash::startDriven()
{
    Module1::Main();
    frmSplash *splash = Module1::splash();
    if (!splash)
        return nullptr;
    splash->Timer1()->setInterval(std::chrono::hours(1));
    if (!QTest::qWaitForWindowExposed(splash))
        return nullptr;
    return splash;
}

void TestSplash::ticks(frmSplash *splash, int count)
{
    for (int i = 0; i < count; ++i)
        splash->Timer1_Timer();
}

void TestSplash::window()
{
    {
        frmSplash fresh;
        QCOMPARE(fresh.Timer1()->interval(), 100);
        QVERIFY(!fresh.Timer1()->isActive());
    }

    frmSplash *splash = startDriven();
    QVERIFY(splash);
    QVERIFY(Module1::SplashActive);
    QVERIFY(splash->isVisible());
    QVERIFY(splash->Timer1()->isActive());

    QCOMPARE(splash->size(), QSize(801, 712));
    QVERIFY(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    // A tool window: no entry in the task bar.
    QCOMPARE(splash->windowType(), Qt::Tool);
    QVERIFY(splash->testAttribute(Qt::WA_QuitOnClose));

    const QRect area = splash->screen()->availableGeometry();
    const QRect frame = splash->frameGeometry();
    if (frame.width() <= area.width())
        QVERIFY(qAbs(frame.center().x() - area.center().x()) <= 1);
    else
        QCOMPARE(frame.left(), area.left());
    if (frame.height() <= area.height())
        QVERIFY(qAbs(frame.center().y() - area.center().y()) <= 1);
    else
        QCOMPARE(frame.top(), area.top());

    Ui::frmSplash *ui = splash->ui();
    QCOMPARE(ui->Frame1->geometry(), QRect(0, 642, 802, 67));
    QCOMPARE(ui->Frame1->title(), QStringLiteral("版权信息"));
    QCOMPARE(ui->Label1->parentWidget(), ui->Frame1);
    QCOMPARE(ui->Label1->geometry(), QRect(9, 18, 484, 19));
    QCOMPARE(ui->Label1->text(), QStringLiteral("TQM5516 温度变送模块调试软件 Halvern V1.0"));
    QCOMPARE(ui->Label1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    QCOMPARE(ui->Label1->font().pointSizeF(), 9.0);
    QCOMPARE(ui->Label1->font().families().value(0), QStringLiteral("SimSun"));

    QCOMPARE(ui->labURL->parentWidget(), ui->Frame1);
    QCOMPARE(ui->labURL->text(), QStringLiteral(TQM_MAKER_URL));
    QVERIFY(ui->labURL->text().startsWith(QLatin1String("http")));
    QCOMPARE(ui->labURL->pos(), QPoint(346, 36));
    QCOMPARE(ui->labURL->size(), ui->labURL->sizeHint());
    QCOMPARE(ui->labURL->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(ui->labURL->font().pointSizeF(), 9.0);
    // The link's colour starts as a label's.
    QCOMPARE(ui->labURL->palette().color(QPalette::WindowText),
             QLabel().palette().color(QPalette::WindowText));
}

void TestSplash::picture()
{
    QFile file(QStringLiteral(":/assets/splash.jpg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    QVERIFY(data.startsWith("\xFF\xD8"));
    // Progressive: the only frame is of type SOF2.
    QCOMPARE(jpegFrameMarkers(data), QList<int>{0xC2});

    QImageReader reader(QStringLiteral(":/assets/splash.jpg"));
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage image = reader.read();
    QCOMPARE(image.size(), QSize(800, 641));
    QVERIFY(!image.isGrayscale());

    // Drawn from the top-left corner at its own size.
    frmSplash *splash = startDriven();
    QVERIFY(splash);
    const QImage shown = splash->grab().toImage();
    for (const QPoint p :
         {QPoint(0, 0), QPoint(120, 200), QPoint(799, 0), QPoint(400, 640), QPoint(799, 640)})
        QCOMPARE(shown.pixelColor(p), image.pixelColor(p));
}

void TestSplash::pictureHeldBySplashAlone()
{
    // Nothing else holds the decoded picture (such as the pixmap cache, for the program's
    // lifetime), so it goes with the splash.
    const QPixmap picture = splashPicture();
    QCOMPARE(picture.size(), QSize(800, 641));
    QVERIFY(picture.isDetached());
    QVERIFY(splashPicture().isDetached());
}

void TestSplash::tickSequence()
{
    frmSplash *splash = startDriven();
    QVERIFY(splash);
    QPointer<frmSplash> alive(splash);

    ticks(splash, 14);
    QCOMPARE(splash->splashTicks(), 14);
    QVERIFY(Module1::SplashActive);
    QVERIFY(fixture::mainWindows().isEmpty());

    ticks(splash, 1);
    QVERIFY(!Module1::SplashActive);
    const QList<frmMain *> mains = fixture::mainWindows();
    QCOMPARE(mains.size(), 1);
    QCOMPARE(splash->mainWindow(), mains.first());
    QVERIFY(mains.first()->isVisible());
    QVERIFY(mains.first()->AllowMonitor);
    QVERIFY(splash->isVisible());
    QVERIFY(splash->Timer1()->isActive());

    ticks(splash, 4);
    QCOMPARE(splash->splashTicks(), 19);
    QVERIFY(splash->isVisible());
    QCOMPARE(fixture::mainWindows().size(), 1);

    ticks(splash, 1);
    QVERIFY(!splash->isVisible());
    QVERIFY(!splash->Timer1()->isActive());
    QCOMPARE(splash->splashTicks(), 0);
    QTRY_VERIFY(alive.isNull());
    QVERIFY(mains.first()->isVisible());
    QCOMPARE(fixture::mainWindows().size(), 1);
}

void TestSplash::activationRule()
{
    frmSplash *splash = startDriven();
    QVERIFY(splash);

    splash->Timer1()->stop();
    activate(splash);
    QVERIFY(splash->Timer1()->isActive());
    activate(splash);
    QVERIFY(splash->Timer1()->isActive());

    ticks(splash, 15);
    QVERIFY(splash->Timer1()->isActive());
    activate(splash);
    QVERIFY(!splash->Timer1()->isActive());
    activate(splash);
    QVERIFY(!splash->Timer1()->isActive());
    QCOMPARE(splash->splashTicks(), 15);
}

void TestSplash::earlyClickEndsProgram()
{
    frmSplash *splash = startDriven();
    QVERIFY(splash);
    QPointer<frmSplash> alive(splash);
    ticks(splash, 14);

    QTimer::singleShot(0, splash,
                       [splash] { QTest::mouseClick(splash, Qt::LeftButton, {}, kOnPicture); });
    QCOMPARE(runEventLoop(10000, 99), 0);
    QVERIFY(alive.isNull());
    // The main window, and with it every port, was never created.
    QVERIFY(fixture::mainWindows().isEmpty());
    QVERIFY(Module1::SplashActive);
}

void TestSplash::lateClickKeepsMainWindow()
{
    frmSplash *splash = startDriven();
    QVERIFY(splash);
    QPointer<frmSplash> alive(splash);
    ticks(splash, 17);
    QPointer<frmMain> main = splash->mainWindow();
    QVERIFY(main);

    QTest::mouseClick(splash, Qt::LeftButton, {}, kOnPicture);
    QVERIFY(!splash->isVisible());
    QVERIFY(!splash->Timer1()->isActive());
    QCOMPARE(splash->splashTicks(), 17); // a click does not reset the count
    QTRY_VERIFY(alive.isNull());
    QVERIFY(main);
    QVERIFY(main->isVisible());
    QCOMPARE(fixture::mainWindows().size(), 1);
}

void TestSplash::reactivatedSplashOutlivesMainWindow()
{
    frmSplash *splash = startDriven();
    QVERIFY(splash);
    QPointer<frmSplash> alive(splash);
    ticks(splash, 16);
    QPointer<frmMain> main = splash->mainWindow();
    QVERIFY(main);

    activate(splash);
    QVERIFY(!splash->Timer1()->isActive());

    QTimer::singleShot(0, main, [main] { main->close(); });
    // The program goes on with only the splash open.
    QCOMPARE(runEventLoop(500, 7), 7);
    QVERIFY(main.isNull());
    QVERIFY(alive);
    QVERIFY(splash->isVisible());
    QCOMPARE(splash->splashTicks(), 16);

    // Its picture still closes it, and that ends the program.
    QTimer::singleShot(0, splash,
                       [splash] { QTest::mouseClick(splash, Qt::LeftButton, {}, kOnPicture); });
    QCOMPARE(runEventLoop(10000, 99), 0);
    QVERIFY(alive.isNull());
}

void TestSplash::clicksOnStripAreNotWindowClicks_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("Frame1 free surface") << "Frame1" << QPoint(700, 40);
    QTest::newRow("Frame1 caption") << "Frame1" << QPoint(20, 5);
    QTest::newRow("Label1") << "Label1" << QPoint(30, 9);
}

void TestSplash::clicksOnStripAreNotWindowClicks()
{
    QFETCH(QString, target);
    QFETCH(QPoint, at);
    frmSplash *splash = startDriven();
    QVERIFY(splash);
    ticks(splash, 3);
    QWidget *w = fixture::control(splash, target);
    QVERIFY(w);
    QVERIFY(w->rect().contains(at));

    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    QVERIFY(splash->isVisible());
    QVERIFY(splash->Timer1()->isActive());
    QCOMPARE(splash->splashTicks(), 3);
}

void TestSplash::linkHoverColours()
{
    frmSplash *splash = startDriven();
    QVERIFY(splash);
    Ui::frmSplash *ui = splash->ui();
    const auto linkColour = [ui] { return ui->labURL->palette().color(QPalette::WindowText); };
    const QColor blue(0, 0, 255);
    const QColor black(0, 0, 0);

    QTest::mouseMove(splash, kOnPicture);
    QTest::mouseMove(ui->labURL, ui->labURL->rect().center());
    QTRY_COMPARE(linkColour(), blue);

    QTest::mouseMove(ui->Frame1, QPoint(700, 50));
    QTRY_COMPARE(linkColour(), black);

    QTest::mouseMove(ui->labURL, ui->labURL->rect().center());
    QTRY_COMPARE(linkColour(), blue);
    // Onto Label1 and the picture: the link keeps its colour.
    QTest::mouseMove(ui->Label1, QPoint(30, 9));
    QTest::mouseMove(splash, kOnPicture);
    QTest::qWait(50);
    QCOMPARE(linkColour(), blue);

    // Back over the frame's own surface, by way of the picture.
    QTest::mouseMove(ui->Frame1, QPoint(600, 8));
    QTRY_COMPARE(linkColour(), black);
    QTest::mouseMove(splash, kOnPicture);
    QTest::qWait(50);
    QCOMPARE(linkColour(), black);
}

void TestSplash::linkClickOpensAddress()
{
    frmSplash *splash = startDriven();
    QVERIFY(splash);
    ticks(splash, 2);
    ShellOpenRecorder opened;

    QTest::mouseClick(splash->ui()->labURL, Qt::LeftButton);
    QCOMPARE(opened.requests().size(), 1);
    const ShellOpenRequest &r = opened.requests().first();
    QCOMPARE(r.document, QStringLiteral(TQM_MAKER_URL));
    QCOMPARE(r.document, splash->ui()->labURL->text());
    QVERIFY(r.workingFolder.isEmpty());
    QCOMPARE(r.showState, SW_SHOWNOACTIVATE);
    QCOMPARE(SW_SHOWNOACTIVATE, 4);
    // A click on the link is not a click on the window.
    QVERIFY(splash->isVisible());
    QVERIFY(splash->Timer1()->isActive());
}

// The real 100 ms timer, untouched: main window at the 15th tick with the splash still open
// behind it, the splash closed at the 20th.
void TestSplash::leftAlone()
{
    MainShownWatch watch;
    qApp->installEventFilter(&watch);
    Module1::Main();
    QPointer<frmSplash> splash = Module1::splash();
    QVERIFY(splash);
    QVERIFY(splash->Timer1()->isActive());

    QTRY_VERIFY_WITH_TIMEOUT(watch.seen, 10000);
    QVERIFY(watch.splashOpen);
    QCOMPARE(watch.ticks, 15);
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 10000);
    qApp->removeEventFilter(&watch);

    const QList<frmMain *> mains = fixture::mainWindows();
    QCOMPARE(mains.size(), 1);
    QVERIFY(mains.first()->isVisible());
}

// A [Ports] entry that the main window warns about while it loads: the warning's box runs
// inside the 15th tick, and the splash must still close once it has been answered.
void TestSplash::closesAfterStartUpWarning()
{
    const auto settings = openAppSettings();
    const QString entry = QStringLiteral("Ports/COM8");
    settings->setValue(entry, QStringLiteral("tcp://127.0.0.1"));
    settings->sync();
    m_messages.reset(); // the real box, answered as a user does

    int answered = 0;
    QTimer answer;
    answer.setInterval(50);
    connect(&answer, &QTimer::timeout, this, [&answered] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++answered;
            QTest::keyClick(box, Qt::Key_Enter);
            // As a window manager does, the window that was active before the box is active
            // again once the box has gone.
            if (frmSplash *splash = Module1::splash())
                QTimer::singleShot(0, splash, [splash] { activate(splash); });
        }
    });
    answer.start();
    Module1::Main();
    QPointer<frmSplash> splash = Module1::splash();
    QVERIFY(splash);
    QTRY_VERIFY_WITH_TIMEOUT(answered > 0 && !fixture::mainWindows().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 10000);
    answer.stop();
    settings->remove(entry);
    settings->sync();
    QCOMPARE(answered, 1);
    const QList<frmMain *> mains = fixture::mainWindows();
    QCOMPARE(mains.size(), 1);
    QVERIFY(mains.first()->isVisible());
}
