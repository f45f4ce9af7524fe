// 实时监测 → 发布到 MQTT…: the live view's cycles reach a broker of the test's own, through the
// same publisher as poll --mqtt, from the dialog's choice; a bad address is told in the dialog;
// 停止发布 says "false" on the station's online flag.

#include "app/frmmain.h"
#include "app/liveview.h"
#include "app/mqttdialog.h"
#include "serial/ccomm.h"
#include "tests/publish/brokerfixture.h"
#include "tests/support/windowfixture.h"
#include "ui_liveview.h"
#include "ui_mqttdialog.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace testsupport;

namespace
{
constexpr int kWaitMs = 60000;
const QString kPrefix = QStringLiteral("plant/bench");

// Fills the dialog that the click opens and presses OK (or leaves it open for `check`).
void answerDialog(const QString &url, const std::function<void(MqttDialog *)> &check = {})
{
    QTimer::singleShot(0, [url, check] {
        auto *dialog = qobject_cast<MqttDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->ui()->urlEdit->setText(url);
        dialog->ui()->buttons->button(QDialogButtonBox::Ok)->click();
        if (check)
            check(dialog);
    });
}
} // namespace

class TestPublishLiveView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void liveViewPublishesItsStation();
};

void TestPublishLiveView::initTestCase()
{
    if (!testbroker::available())
        QSKIP("mosquitto and mosquitto-clients are not installed (scripts/setup installs them)");
}

void TestPublishLiveView::liveViewPublishesItsStation()
{
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    testbroker::Broker broker(dir.path());
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    testbroker::Subscriber sub(broker, QStringLiteral("historian"), kPrefix + QStringLiteral("/#"));
    QVERIFY2(sub.start(&error), qPrintable(error));

    sim::ModuleSimulator::Options options;
    options.address = 5;
    auto module = startModule(dir, QStringLiteral("COM1"), options);
    auto window = openWindowOn(*module, options);
    QVERIFY(window->oComm()->PortOpen());
    QAction *entry = nullptr;
    for (QAction *a : window->toolsMenu()->actions())
        if (a->text() == QStringLiteral("实时监测(&L)…"))
            entry = a;
    QVERIFY(entry);
    entry->trigger();
    auto *view = window->findChild<LiveView *>();
    QVERIFY(view);
    view->ui()->periodList->setCurrentIndex(0);

    // An address without a prefix: told in the dialog, which stays open.
    bool refused = false;
    answerDialog(QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), [&](MqttDialog *d) {
        refused = d->isVisible() && !d->ui()->errorLine->text().isEmpty();
        d->reject();
    });
    view->ui()->publishButton->click();
    QVERIFY(refused);

    const QString url = QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(broker.port()).arg(kPrefix);
    answerDialog(url);
    view->ui()->publishButton->click();
    QCOMPARE(view->ui()->publishButton->text(), QStringLiteral("停止发布"));
    view->start();
    QTRY_VERIFY_WITH_TIMEOUT(testbroker::sequenceOf(sub.messages(), kPrefix, 5).size() >= 3,
                             kWaitMs);
    QCOMPARE(testbroker::sequenceOf(sub.messages(), kPrefix, 5).mid(0, 3),
             (QList<qint64>{1, 2, 3}));
    // The window's status line tells the publishing's last event.
    QTRY_VERIFY2_WITH_TIMEOUT(view->ui()->statusLine->text().contains(QStringLiteral("MQTT: ")),
                              qPrintable(view->ui()->statusLine->text()), kWaitMs);
    view->ui()->publishButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        testbroker::lastOn(sub.messages(), kPrefix + QStringLiteral("/5/online")),
        std::optional<QByteArray>("false"), kWaitMs);
    QCOMPARE(view->ui()->publishButton->text(), QStringLiteral("发布到 MQTT…"));
    view->stop();
}

TQM_WINDOW_TEST_MAIN(TestPublishLiveView)
#include "test_publish_liveview.moc"
