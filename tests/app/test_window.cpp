/*
 * Checks the program's main window from the outside: its frame and fixed size, the place, caption,
 * tip and font of its controls, the menus and the user guide, the lists, the state at start, drawn
 * colours, fonts and message boxes. Qt Test calls init() before each test function and each data
 * row, so a test starts with a new frmMain and a new message recorder, which cleanup() takes down
 * again. The table kControls is the shared expectation that several tests read. In most
 * data-driven tests the row's tag is the object name of a control, and fixture::control() turns it
 * back into the widget. Where the style decides a place, as with captions and edit fields, the
 * tests ask the style instead of holding numbers.
 */
#include "test_window.h"

#include "app/appinfo.h"
#include "app/assets.h"
#include "app/frmmain.h"
#include "app/guidewindow.h"
#include "app/lamp.h"
#include "app/modopenfile.h"
#include "appfixture.h"
#include "device/channelconfig.h"
#include "device/moduleparams.h"
#include "i18n/language.h"
#include "ui_frmmain.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTimer>
#include <QtTest>

namespace
{

// The title a message box carries when the caller gives none; messageTitle() checks it on a
// recorded message and realMessageBox() on a real box. It is not the window's own title, which has
// a space after the first word and goes on with the maker's address and the version.
const QString kApplicationTitle = QStringLiteral("TQM5516调试软件");

// The window's control table: kind, container ("frmMain" for the client area), place, caption
// or initial text (null: not a caption, see listEntries), tool tip, font size (0: the window's
// 14.25 pt; -1: draws no text).
struct ControlRow {
    // The object name, which is also the tag of the data row and so the key by which a test finds
    // the widget. It must occur once in the table: controlSetComplete() compares sorted name
    // lists, where a second copy would count as a missing control.
    const char *name;
    const char *kind;
    // The object name of the direct parent. placesOnTheForm() looks it up as a row name, so a
    // container other than "frmMain" needs a row of its own.
    const char *in;
    // Relative to the container, as QWidget::geometry() is, not to the window.
    QRect place;
    // Null and "" differ: null skips the text check in controls(), while "" demands that the
    // control shows nothing.
    const char *text;
    const char *tip;
    qreal points;
};

// Read by controls(), placesOnTheForm() and controlSetComplete(). A control added to the form, or
// taken from it, needs the same change here even when it is hidden at start, because the set is
// compared as a whole.
const ControlRow kControls[] = {
    {"Label5", "label", "frmMain", {15, 8, 608, 41}, "TQM5516 调试软件", "", 27.75},
    {"Frame1", "frame", "frmMain", {16, 56, 254, 73}, "通迅口", "", 9},
    {"ComboPort", "list", "Frame1", {8, 16, 65, 20}, nullptr, "", 9},
    {"Combt", "list", "Frame1", {80, 16, 81, 22}, nullptr, "不支持43000", 10.5},
    {"StopBit", "list", "Frame1", {168, 16, 81, 22}, nullptr, "PC端停止位不支持1.5位", 10.5},
    {"cmdClosePort", "button", "Frame1", {32, 40, 37, 23}, "关闭", "", 9},
    {"cmdOpenPort", "button", "Frame1", {96, 39, 39, 23}, "打开", "", 9},
    {"Parity", "list", "Frame1", {168, 40, 81, 22}, nullptr, "校验", 10.5},
    {"Command1", "button", "Frame1", {280, 15, 89, 49}, "自动查找", "请先关闭串口", 0},
    {"Frame15", "frame", "frmMain", {280, 72, 65, 54}, "站地址", "", 10.5},
    {"Slaveaddr", "text", "Frame15", {7, 21, 49, 25}, "0", "需要配置的设备的站地址，广播请用0", 0},
    {"Frame10", "frame", "frmMain", {352, 72, 81, 54}, "通道选择", "", 10.5},
    {"CHx", "list", "Frame10", {8, 24, 65, 22}, nullptr, "传感器与模拟量共用通道选择", 10.5},
    {"Command83",
     "button",
     "frmMain",
     {440, 80, 89, 33},
     "复位通信参数",
     "在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1",
     9},
    {"Command59", "button", "frmMain", {536, 72, 89, 41}, "重启模块", "", 0},
    {"Frame3", "frame", "frmMain", {16, 135, 177, 60}, "实时温度(℃)", "", 10.5},
    {"CH1", "text", "Frame3", {8, 21, 97, 25}, "", "", 0},
    {"Command8", "button", "Frame3", {112, 21, 56, 25}, "读取", "", 0},
    {"Frame9", "frame", "frmMain", {16, 208, 177, 54}, "电阻值", "", 10.5},
    {"resistance", "text", "Frame9", {7, 21, 97, 25}, "", "", 0},
    {"Command11", "button", "Frame9", {112, 21, 57, 25}, "读取", "", 0},
    {"Frame6", "frame", "frmMain", {16, 280, 177, 57}, "模块温度", "", 10.5},
    {"NtcTemp", "text", "Frame6", {8, 24, 97, 25}, "", "VK61Q无此功能", 0},
    {"Command25", "button", "Frame6", {112, 24, 57, 25}, "读取", "", 0},
    {"Frame11", "frame", "frmMain", {16, 352, 177, 54}, "ID", "", 10.5},
    {"random_ID", "text", "Frame11", {7, 21, 97, 25}, "", "随机ID，会重复", 0},
    {"Command58", "button", "Frame11", {112, 21, 57, 25}, "读取", "", 0},
    {"Frame2",
     "frame",
     "frmMain",
     {216, 136, 193, 60},
     "偏移值设置(温度为0.01）",
     "温度修正需x100",
     10.5},
    {"Command3", "button", "Frame2", {8, 24, 57, 25}, "设置", "", 0},
    {"just1", "text", "Frame2", {72, 24, 57, 25}, "0", "温度设置范围为(-10.00~10.00)", 0},
    {"Command2", "button", "Frame2", {136, 24, 49, 25}, "读取", "", 0},
    {"Frame8", "frame", "frmMain", {216, 208, 193, 57}, "K值设置", "", 10.5},
    {"Command10", "button", "Frame8", {5, 24, 49, 25}, "设置", "", 0},
    {"Array_Rp", "text", "Frame8", {64, 24, 65, 25}, "", "1-65535", 0},
    {"Command9", "button", "Frame8", {136, 24, 49, 25}, "读取", "", 0},
    {"Command13", "button", "Frame8", {112, 0, 73, 19}, "set all CH", "", 9},
    {"B_setmain", "frame", "frmMain", {216, 280, 193, 57}, "B值设置", "", 10.5},
    {"B_set", "button", "B_setmain", {5, 24, 49, 25}, "设置", "", 0},
    {"Array_Bx", "text", "B_setmain", {64, 24, 65, 25}, "", "1-65535", 0},
    {"B_read", "button", "B_setmain", {136, 24, 49, 25}, "读取", "", 0},
    {"Command14", "button", "B_setmain", {112, 0, 73, 19}, "set all CH", "", 9},
    {"Frame5", "frame", "frmMain", {216, 352, 194, 57}, "站地址设置", "", 10.5},
    {"Command21", "button", "Frame5", {5, 24, 57, 25}, "设置", "", 0},
    {"fhGPRSaddr", "text", "Frame5", {69, 24, 57, 25}, "", "", 0},
    {"Command20", "button", "Frame5", {129, 24, 57, 25}, "读取", "", 0},
    {"Frame4", "frame", "frmMain", {432, 136, 209, 61}, "传感器类型设置", "", 10.5},
    {"Command26", "button", "Frame4", {9, 24, 49, 25}, "设置", "", 0},
    {"Array_type_CH1", "box", "Frame4", {66, 24, 81, 22}, "请选择", "", 10.5},
    {"Command27", "button", "Frame4", {153, 24, 50, 25}, "读取", "", 0},
    {"Command12", "button", "frmMain", {560, 136, 73, 19}, "set all CH", "", 9},
    {"Frame7", "frame", "frmMain", {432, 208, 209, 57}, "波特率", "", 10.5},
    {"Command6", "button", "Frame7", {8, 24, 49, 25}, "设置", "", 0},
    {"bt", "list", "Frame7", {64, 24, 81, 22}, nullptr, "PC端不支持43000", 10.5},
    {"Command7", "button", "Frame7", {152, 24, 49, 25}, "读取", "", 0},
    {"Frame24", "frame", "frmMain", {432, 280, 209, 57}, "停止位", "", 10.5},
    {"Command64", "button", "Frame24", {8, 24, 49, 25}, "设置", "", 0},
    {"usart_stop",
     "list",
     "Frame24",
     {64, 24, 81, 22},
     nullptr,
     "PC端不支持1.5，可使用2.0停止位测试",
     10.5},
    {"Command65", "button", "Frame24", {152, 24, 49, 25}, "读取", "", 0},
    {"Frame23", "frame", "frmMain", {432, 352, 209, 53}, "校验", "", 10.5},
    {"Command60", "button", "Frame23", {8, 16, 49, 25}, "设置", "", 0},
    {"usart_PS", "list", "Frame23", {64, 16, 81, 22}, nullptr, "", 10.5},
    {"Command57", "button", "Frame23", {152, 16, 49, 25}, "读取", "", 0},
    {"Frame12", "frame", "frmMain", {432, 416, 209, 61}, "通道使能", "", 10.5},
    {"Command16", "button", "Frame12", {8, 24, 49, 25}, "设置", "", 0},
    {"CH_EN", "list", "Frame12", {64, 24, 81, 22}, nullptr, "", 10.5},
    {"Command15", "button", "Frame12", {152, 24, 49, 25}, "读取", "", 0},
    {"Command17", "button", "Frame12", {128, 0, 73, 19}, "set all CH", "", 9},
    {"Frame13", "frame", "frmMain", {280, 472, 201, 57}, "IO输入", "", 10.5},
    {"Command18", "button", "Frame13", {8, 24, 57, 25}, "读取", "", 0},
    {"IOIN1", "lamp", "Frame13", {72, 24, 25, 25}, nullptr, "", -1},
    {"IOIN2", "lamp", "Frame13", {104, 24, 25, 25}, nullptr, "", -1},
    {"IOIN3", "lamp", "Frame13", {136, 24, 25, 25}, nullptr, "", -1},
    {"IOIN4", "lamp", "Frame13", {168, 24, 25, 25}, nullptr, "", -1},
    {"Command23", "button", "frmMain", {560, 480, 55, 22}, "CLR", "", 0},
    {"txtMonitor", "monitor", "frmMain", {15, 488, 622, 107}, nullptr, "", 9},
    {"Command4", "button", "frmMain", {632, 120, 57, 33}, "停止", "", 0},
    {"Command5", "button", "frmMain", {632, 152, 41, 25}, "Command5", "", 0},
};

constexpr qreal kWindowPoints = 14.25;

// Gives the class name that controls() hands to inherits(). The kinds "list" and "box" share
// QComboBox and are told apart there by isEditable(). The kind "monitor" has no branch and falls
// through to the last return, so a further kind needs a branch of its own or it would be expected
// to be a QPlainTextEdit.
const char *classOfKind(const QByteArray &kind)
{
    if (kind == "label")
        return "QLabel";
    if (kind == "frame")
        return "QGroupBox";
    if (kind == "list" || kind == "box")
        return "QComboBox";
    if (kind == "button")
        return "QPushButton";
    if (kind == "text")
        return "QLineEdit";
    if (kind == "lamp")
        return "Lamp";
    return "QPlainTextEdit";
}

// Tries the classes in turn and returns what the user reads on the widget. For an editable combo
// box currentText() is the text of its edit field, so Array_type_CH1 yields its prompt although
// that is no list entry. Lamps and the monitor end at the null string, which is never compared
// because their rows carry a null text.
QString shownText(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *frame = qobject_cast<QGroupBox *>(w))
        return frame->title();
    if (auto *button = qobject_cast<QPushButton *>(w))
        return button->text();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentText();
    return {};
}

// Pixels of image inside area within a small distance of colour: where a caption is drawn in
// that colour, its strokes give many.
int pixelsNear(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    // Clipped to the image so that pixelColor() is not asked for a place outside it; an area that
    // misses the image altogether gives 0.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) +
                          qAbs(c.blue() - colour.blue());
            // The distance is the sum of the three channel differences. Against black, (20, 20,
            // 19) gives 59 and counts, while (20, 20, 20) gives 60 and does not. Smoothed edges of
            // a stroke may therefore drop out, but its solid core stays in.
            if (d < 60)
                ++count;
        }
    }
    return count;
}

// One picture of an icon file, with the size already translated from the file's own coding, so 256
// appears here as 256 and not as 0.
struct IconEntry {
    int width;
    int height;
    int bitCount;
};

// The directory of an icon file: one entry per picture it holds.
QList<IconEntry> iconDirectory(const QByteArray &data)
{
    QList<IconEntry> entries;
    // The header takes six bytes and holds the picture count in bytes 4 and 5. Shorter data gives
    // an empty list instead of a read past its end.
    if (data.size() < 6)
        return entries;
    // Numbers in the file are little-endian. The casts to quint8 matter where char is signed: a
    // byte of 0x80 would otherwise enter the sum as -128. The lambda checks no bounds, so its
    // callers have to.
    const auto u16 = [&](int at) {
        return int(quint8(data[at])) | (int(quint8(data[at + 1])) << 8);
    };
    const int count = u16(4);
    // Entries are 16 bytes long and follow the header, so entry i ends at 6 + 16 * (i + 1); two of
    // them need 38 bytes. A count larger than the data can hold ends the loop early rather than
    // reading beyond the data.
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= data.size(); ++i) {
        const int at = 6 + 16 * i;
        // A size of 256 does not fit in one byte, and the format writes it as 0.
        const int w = quint8(data[at]) ? quint8(data[at]) : 256;
        const int h = quint8(data[at + 1]) ? quint8(data[at + 1]) : 256;
        // The bit count stands six bytes into the entry: the second entry starts at 22, so its
        // count is read from bytes 28 and 29.
        entries.append({w, h, u16(at + 6)});
    }
    return entries;
}

} // namespace

// The recorder has to exist before the window does, so that a message put up while the window is
// built or shown is recorded instead of opening a modal box that would wait for an answer. The
// wait at the end matters to tests that look at visibility, drawn pixels or the window's frame.
void TestWindow::init()
{
    m_messages.emplace();
    m_window = std::make_unique<frmMain>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Takes things down in the reverse order of init(): the recorder goes last, so that a message put
// up while windows close is still caught. Resetting it is harmless after realMessageBox(), which
// has already emptied it.
void TestWindow::cleanup()
{
    if (m_window)
        m_window->close();
    m_window.reset();
    fixture::closeAllWindows();
    m_messages.reset();
}

void TestWindow::windowFrame()
{
    frmMain &w = *m_window;
    // The address comes from the build's own definition, upper-cased, so the test follows a build
    // made with another one.
    QCOMPARE(w.windowTitle(), QStringLiteral("TQM5516 调试软件 ") +
                                  QStringLiteral(TQM_MAKER_URL).toUpper() +
                                  QStringLiteral(" V1.0"));

    const Qt::WindowFlags flags = w.windowFlags();
    // The window type shares the flags value with the hints, hence the mask. CustomizeWindowHint
    // switches off the default title bar hints, so the ones wanted have to be set one by one, and
    // the absence of minimise and maximise buttons is checked separately below.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    // The form's client area under the menu bar, and no way to change either.
    QCOMPARE(w.form()->size(), QSize(651, 605));
    QCOMPARE(w.form()->pos(), QPoint(0, w.menuBar()->height()));
    QVERIFY(w.menuBar()->height() > 0);
    const QSize whole(651, 605 + w.menuBar()->height());
    QCOMPARE(w.size(), whole);
    QCOMPARE(w.minimumSize(), whole);
    QCOMPARE(w.maximumSize(), whole);
    // Equal minimum and maximum sizes clamp this call, so the window and the form must both come
    // out unchanged.
    w.resize(800, 700);
    QCOMPARE(w.size(), whole);
    QCOMPARE(w.form()->size(), QSize(651, 605));

    // Centred on the screen; a screen too small for it keeps its top edge in view.
    const QRect area = w.screen()->availableGeometry();
    const QRect frame = w.frameGeometry();
    // One pixel of tolerance, because an odd remainder cannot be split evenly: 651 pixels on 1920
    // leave 1269, that is 634 on one side and 635 on the other.
    if (frame.width() <= area.width())
        QVERIFY2(qAbs(frame.center().x() - area.center().x()) <= 1,
                 qPrintable(QStringLiteral("frame %1,%2 on %3x%4")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(area.width())
                                .arg(area.height())));
    if (frame.height() <= area.height())
        QVERIFY(qAbs(frame.center().y() - area.center().y()) <= 1);
    else
        QCOMPARE(frame.top(), area.top());

    // The icon: 24 x 24, in 256 colours and in 32-bit colour.
    QVERIFY(w.windowIcon().availableSizes().contains(QSize(24, 24)));
    // Decoded once: the window shares the program's pictures instead of holding its own.
    QCOMPARE(w.windowIcon().cacheKey(), programIcon().cacheKey());
    // Two calls must give the same key, which shows that programIcon() hands out one shared icon
    // and does not decode the file anew for each caller.
    QCOMPARE(programIcon().cacheKey(), programIcon().cacheKey());
    QFile ico(QStringLiteral(":/assets/tqm5516.ico"));
    QVERIFY(ico.open(QIODevice::ReadOnly));
    const QList<IconEntry> entries = iconDirectory(ico.readAll());
    QCOMPARE(entries.size(), 2);
    QList<int> depths;
    for (const IconEntry &e : entries) {
        QCOMPARE(e.width, 24);
        QCOMPARE(e.height, 24);
        depths.append(e.bitCount);
    }
    // The order of the pictures within the file does not matter, only that both depths are there.
    std::sort(depths.begin(), depths.end());
    QCOMPARE(depths, (QList<int>{8, 32}));
}

void TestWindow::controls_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<qreal>("points");
    for (const ControlRow &row : kControls) {
        // Object names are plain ASCII, but captions and tips hold Chinese and must be read as
        // UTF-8. A null caption has to become a null QString, as fromUtf8("") would give an empty
        // string that is not null, and controls() decides by isNull() whether to compare.
        QTest::newRow(row.name) << QString::fromLatin1(row.kind) << QString::fromLatin1(row.in)
                                << row.place << (row.text ? QString::fromUtf8(row.text) : QString())
                                << QString::fromUtf8(row.tip) << row.points;
    }
}

void TestWindow::controls()
{
    QFETCH(QString, kind);
    QFETCH(QString, in);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    QFETCH(qreal, points);

    QWidget *w = fixture::control(m_window.get(), QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(w);
    // inherits() also accepts a class derived from the expected one, so a control may be replaced
    // by a specialised subclass without a change to the table.
    QVERIFY2(w->inherits(classOfKind(kind.toLatin1())), w->metaObject()->className());
    QVERIFY(w->parentWidget());
    QCOMPARE(w->parentWidget()->objectName(), in);
    QCOMPARE(w->geometry(), place);
    if (!text.isNull())
        QCOMPARE(shownText(w), text);
    QCOMPARE(w->toolTip(), tip);
    // A row with 0 points expects the window's 14.25, a positive number is expected as it stands,
    // and -1 skips the check for the lamps.
    if (points >= 0)
        QCOMPARE(w->font().pointSizeF(), points > 0 ? points : kWindowPoints);

    // This is what separates the kind "box", where the user can type and a prompt can stand in the
    // field, from a plain "list".
    if (auto *combo = qobject_cast<QComboBox *>(w))
        QCOMPARE(combo->isEditable(), kind == QLatin1String("box"));
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        QVERIFY(!edit->isReadOnly());
        QCOMPARE(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
}

void TestWindow::placesOnTheForm_data()
{
    // The same rows serve both tests. This one fetches just the container and the place and leaves
    // the other columns alone.
    controls_data();
}

// Every control stays where the form puts it; only the menu bar's height lies above the form.
void TestWindow::placesOnTheForm()
{
    QFETCH(QString, in);
    QFETCH(QRect, place);
    QWidget *w = fixture::control(m_window.get(), QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(w);
    QPoint expected = place.topLeft();
    if (in != QLatin1String("frmMain")) {
        const auto frame = std::find_if(std::begin(kControls), std::end(kControls),
                                        [&](const ControlRow &r) { return in == r.name; });
        QVERIFY(frame != std::end(kControls));
        // Adds the frame's own offset to reach form coordinates: Slaveaddr at (7, 21) in Frame15
        // at (280, 72) is expected at (287, 93). One step is enough because the frames in the
        // table all stand directly on the form; a frame nested in another would need the sum over
        // both.
        expected += frame->place.topLeft();
    }
    QCOMPARE(w->mapTo(m_window->form(), QPoint(0, 0)), expected);
    QCOMPARE(w->mapTo(m_window.get(), QPoint(0, 0)),
             expected + QPoint(0, m_window->menuBar()->height()));
    QCOMPARE(w->size(), place.size());
}

void TestWindow::menuBar()
{
    QMenuBar *bar = m_window->menuBar();
    QCOMPARE(bar->geometry(), QRect(0, 0, 651, m_window->form()->y()));
    QStringList titles;
    // The menus are taken by position from here on: 0 is the file menu, 1 the tools and 2 the
    // help. The title check just below guards these positions, and the list of help entries does
    // the same for the indices used with helpActions.
    const QList<QAction *> menus = bar->actions();
    for (QAction *a : menus)
        titles << a->text();
    QCOMPARE(titles, (QStringList{QStringLiteral("文件(&F)"), QStringLiteral("工具(&T)"),
                                  QStringLiteral("帮助(&H)")}));
    QStringList file;
    const QList<QAction *> fileActions = menus.at(0)->menu()->actions();
    for (QAction *a : fileActions)
        if (!a->isSeparator())
            file << a->text();
    QCOMPARE(file, (QStringList{QStringLiteral("保存通信记录(&S)…"),
                                QStringLiteral("监视全部通信(&M)"), QStringLiteral("退出(&X)")}));
    QCOMPARE(m_window->saveLogAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QVERIFY(m_window->monitorAllAction()->isCheckable());
    QVERIFY(!m_window->monitorAllAction()->isChecked());
    QCOMPARE(menus.at(1)->menu(), m_window->toolsMenu());
    QStringList help;
    const QList<QAction *> helpActions = menus.at(2)->menu()->actions();
    for (QAction *a : helpActions)
        help << a->text();
    QCOMPARE(help, (QStringList{QStringLiteral("使用说明(&U)"), QStringLiteral("网站(&W)"),
                                QStringLiteral("关于(&A)"), QStringLiteral("语言 / Language")}));
    // The status line sits in the bar's right corner.
    QCOMPARE(bar->cornerWidget(Qt::TopRightCorner), static_cast<QWidget *>(m_window->statusLine()));
    QVERIFY(m_window->statusLine()->text().startsWith(QStringLiteral("请求 0  应答 0  无应答 0")));

    // Collects requests to open an address, so the test can read what the website entry asked for.
    // It lives until the end of the function, which the check after the guide entry relies on.
    ShellOpenRecorder opened;
    helpActions.at(1)->trigger();
    QCOMPARE(opened.requests().size(), 1);
    QCOMPARE(opened.requests().first().document, appinfo::makerUrl());

    m_messages->clear();
    helpActions.at(2)->trigger();
    QCOMPARE(m_messages->messages().size(), 1);
    const QString about = m_messages->messages().first().text;
    QVERIFY2(about.contains(appinfo::versionText()) &&
                 about.contains(QString::fromLatin1(qVersion())) &&
                 about.contains(QStringLiteral("许可")),
             qPrintable(about));

    // The guide is the program's own window, not a file handed to whatever opens .md files.
    m_messages->clear();
    helpActions.at(0)->trigger();
    // Still the one request from the website entry: opening the guide must not add a second.
    QCOMPARE(opened.requests().size(), 1);
    QVERIFY2(m_messages->messages().isEmpty(), qPrintable(m_messages->messages().value(0).text));
    QVERIFY(GuideWindow::of(m_window.get()));
}

void TestWindow::userGuide_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("Chinese") << false << "guide.md";
    QTest::newRow("English") << true << "guide_en.md";
}

// 帮助 → 使用说明 from the build tree shows the guide of the program's language, found beside the
// executable, with every picture it names drawn.
void TestWindow::userGuide()
{
    QFETCH(bool, english);
    QFETCH(QString, fileName);
    QVERIFY(i18n::install(english ? i18n::Language::English : i18n::Language::Chinese));
    // The language belongs to the whole program, and the other tests compare Chinese captions. A
    // failing QVERIFY leaves the function at once, so the way back has to be a guard and not a
    // last statement.
    const auto chinese = qScopeGuard([] { i18n::install(i18n::Language::Chinese); });

    // Found by position, since captions depend on the language that was just installed.
    QAction *guide = m_window->findChild<QMenuBar *>()->actions().at(2)->menu()->actions().at(0);
    m_messages->clear();
    guide->trigger();
    QVERIFY2(m_messages->messages().isEmpty(), qPrintable(m_messages->messages().value(0).text));
    GuideWindow *window = GuideWindow::of(m_window.get());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QFileInfo file(window->file());
    QCOMPARE(file.fileName(), fileName);
    QCOMPARE(file.absolutePath(), QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                  QStringLiteral("/../share/doc/tqm5516")));

    // The window is named by the guide's heading, which is the first text it shows.
    const QTextDocument *document = window->browser()->document();
    const QString text = document->toPlainText();
    QVERIFY2(!window->windowTitle().isEmpty() && text.startsWith(window->windowTitle()),
             qPrintable(window->windowTitle() + QStringLiteral(" / ") + text.left(80)));
    QVERIFY2(text.contains(QStringLiteral("tqm5516-cli")), "the guide lacks the command line");

    // Markdown was read as Markdown: headings and a table, no "#" or "|" left as text.
    QStringList pictures;
    int headings = 0;
    bool table = false;
    // One pass over the text gathers three things. A heading level above 0 adds one to the count,
    // currentTable() is non-null for a block inside a table, and fragments with an image format
    // yield the picture names that are looked up at the end of the test.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        headings += block.blockFormat().headingLevel() > 0;
        table = table || QTextCursor(block).currentTable();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                pictures << it.fragment().charFormat().toImageFormat().name();
        }
    }
    QVERIFY2(headings >= 6, qPrintable(QString::number(headings)));
    QVERIFY(table);
    QVERIFY2(!text.contains(QLatin1String("## ")), "a heading left as text");

    // Pictures wider than the window are drawn narrower: nothing scrolls sideways, also after
    // the window was made narrower.
    for (const int width : {900, 640}) {
        window->resize(width, window->height());
        // Resizing takes effect through events, so the width and the scroll range are polled
        // instead of read at once. The browser is expected to be as wide as the window itself.
        QTRY_COMPARE_WITH_TIMEOUT(window->browser()->width(), width, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window->browser()->horizontalScrollBar()->maximum() == 0, 10000);
        // Measured against the viewport and not the browser, because a vertical scroll bar takes
        // part of the browser's width.
        QVERIFY2(document->idealWidth() <= window->browser()->viewport()->width(),
                 qPrintable(QStringLiteral("%1 px of text in %2 px at a width of %3 px")
                                .arg(document->idealWidth())
                                .arg(window->browser()->viewport()->width())
                                .arg(width)));
    }

    // Its link to the guide in the other language opens that one, as Markdown too.
    const QString other = english ? QStringLiteral("guide.md") : QStringLiteral("guide_en.md");
    window->browser()->setSource(QUrl(other));
    const QString otherText = window->browser()->document()->toPlainText();
    // Three signs of a proper page: no leading "#", which would be Markdown shown raw; a first
    // line other than the first guide's, which would mean that the page never changed; and the
    // command line tool named in it.
    QVERIFY2(!otherText.startsWith(u'#') && !otherText.startsWith(text.section(u'\n', 0, 0)) &&
                 otherText.contains(QStringLiteral("tqm5516-cli")),
             qPrintable(otherText.left(80)));
    QVERIFY(window->browser()->document()->begin().blockFormat().headingLevel() == 1);
    // The names in pictures were gathered from the first guide, so the browser returns to it
    // before they are resolved.
    window->browser()->setSource(QUrl(fileName));

    QVERIFY2(pictures.size() >= 4, qPrintable(pictures.join(QStringLiteral(", "))));
    for (const QString &name : pictures) {
        const QVariant resource = document->resource(QTextDocument::ImageResource, QUrl(name));
        // Stays null when the resource is missing or of another type. A null image is 0 by 0 and
        // fails the size check below, so the three branches need no error path of their own.
        QImage image;
        if (resource.typeId() == QMetaType::QByteArray)
            image = QImage::fromData(resource.toByteArray());
        else if (resource.typeId() == QMetaType::QImage)
            image = resource.value<QImage>();
        else if (resource.typeId() == QMetaType::QPixmap)
            image = resource.value<QPixmap>().toImage();
        QVERIFY2(image.width() > 100 && image.height() > 100,
                 qPrintable(QStringLiteral("picture %1 not drawn").arg(name)));
    }
}

// The window holds the controls of the table and no others.
void TestWindow::controlSetComplete()
{
    QStringList expected;
    for (const ControlRow &row : kControls)
        expected.append(QString::fromLatin1(row.name));
    QStringList found;
    const QList<QWidget *> widgets = m_window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        QWidget *owner = w->parentWidget();
        // Counts a widget when its parent is the form or a frame. That leaves out the menu bar and
        // the inner parts Qt creates itself, such as the edit field of a combo box or the scroll
        // bars of the monitor.
        if (owner == m_window->form() || qobject_cast<QGroupBox *>(owner))
            found.append(w->objectName());
    }
    expected.sort();
    found.sort();
    QCOMPARE(found, expected);
}

void TestWindow::listEntries_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("noneChosen");

    QTest::newRow("Combt") << QStringList{"300",   "600",   "1200",  "2400",  "4800",  "9600",
                                          "19200", "38400", "43000", "56000", "57600", "115200"}
                           << false;
    QTest::newRow("StopBit") << QStringList{"1", "2"} << false;
    QTest::newRow("Parity") << QStringList{"None", "Odd", "Even"} << false;
    QTest::newRow("CHx") << QStringList{"CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7", "CH8"}
                         << true;
    QTest::newRow("Array_type_CH1")
        << QStringList{"PT100", "PT1000", "K", "J",       "R",   "S",  "T",
                       "E",     "B",      "N", "+-100mV", "RES", "NTC"}
        << true;
    // The two leading entries that carry the same text keep the later ones in place: 1200 stands
    // at position 2 and 9600 at position 5. Dropping or merging them would shift the codes of all
    // the rates after them.
    QTest::newRow("bt") << QStringList{"不支持", "不支持", "1200",  "2400",  "4800",  "9600",
                                       "19200",  "38400",  "43000", "56000", "57600", "115200"}
                        << true;
    QTest::newRow("usart_stop") << QStringList{"1.0", "1.5", "2.0"} << true;
    QTest::newRow("usart_PS") << QStringList{"NONE", "ODD", "EVEN"} << true;
    QTest::newRow("CH_EN") << QStringList{"关闭", "开启"} << true;
}

void TestWindow::listEntries()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, noneChosen);

    auto *combo = qobject_cast<QComboBox *>(
        fixture::control(m_window.get(), QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(combo);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown.append(combo->itemText(i));
    QCOMPARE(shown, entries);
    // Checked through the index, as Array_type_CH1 shows a prompt in its edit field while no entry
    // is chosen. For the other rows the chosen entry is left open.
    if (noneChosen)
        QCOMPARE(combo->currentIndex(), -1);
}

void TestWindow::listsAgreeWithTheRegisterTables_data()
{
    QTest::addColumn<QStringList>("table");
    // A list position is the code on the line: the form's entries and the tables that decode a
    // reply into a position must agree entry by entry.
    QTest::newRow("Array_type_CH1") << device::sensorTypeEntries();
    QTest::newRow("CH_EN") << device::enableEntries();
    QTest::newRow("bt") << device::moduleBaudEntries();
    QTest::newRow("usart_stop") << device::stopBitsEntries();
    QTest::newRow("usart_PS") << device::parityEntries();
}

void TestWindow::listsAgreeWithTheRegisterTables()
{
    QFETCH(QStringList, table);
    auto *combo = qobject_cast<QComboBox *>(
        fixture::control(m_window.get(), QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(combo);
    // Comes before the loop because a failed QCOMPARE returns, which keeps table.at(i) within
    // range.
    QCOMPARE(combo->count(), table.size());
    for (int i = 0; i < combo->count(); ++i)
        QCOMPARE(combo->itemText(i), table.at(i));
}

void TestWindow::startState()
{
    Ui::frmMain *ui = m_window->ui();
    QVERIFY(m_window->AllowMonitor);

    QCOMPARE(ui->Slaveaddr->text(), QStringLiteral("0"));
    QCOMPARE(ui->just1->text(), QStringLiteral("0"));
    for (QLineEdit *empty : {ui->CH1, ui->resistance, ui->NtcTemp, ui->random_ID, ui->Array_Rp,
                             ui->Array_Bx, ui->fhGPRSaddr})
        QVERIFY2(empty->text().isEmpty(), qPrintable(empty->objectName()));
    for (QComboBox *list : {ui->CHx, ui->bt, ui->usart_stop, ui->usart_PS, ui->CH_EN})
        QVERIFY2(list->currentText().isEmpty(), qPrintable(list->objectName()));
    // No entry is chosen here, so the prompt can only come from the edit field. Both ways of
    // reading it must agree.
    QCOMPARE(ui->Array_type_CH1->currentText(), QStringLiteral("请选择"));
    QCOMPARE(ui->Array_type_CH1->lineEdit()->text(), QStringLiteral("请选择"));

    // The title: blue, bold, centred.
    QCOMPARE(ui->Label5->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QVERIFY(ui->Label5->font().bold());
    QCOMPARE(ui->Label5->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    for (Lamp *lamp : {ui->IOIN1, ui->IOIN2, ui->IOIN3, ui->IOIN4})
        QCOMPARE(lamp->fillColor(), QColor(64, 64, 64));

    // The monitor: its start line, a vertical scroll bar, wrapped lines.
    QCOMPARE(m_window->monitorText(), QStringLiteral("本软件不支持43000波特率\r\n"));
    QCOMPARE(ui->txtMonitor->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(ui->txtMonitor->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
    QVERIFY(!ui->txtMonitor->isReadOnly());
}

void TestWindow::hiddenControls_data()
{
    // Tells a control that was hidden itself from one that cannot be seen because its frame is
    // hidden. Command18 and the lamps belong to the second sort: they are invisible, yet
    // isHidden() is false, and they would appear together with Frame13.
    QTest::addColumn<bool>("ownHidden");
    QTest::newRow("Frame13") << true;
    QTest::newRow("Command18") << false;
    QTest::newRow("IOIN1") << false;
    QTest::newRow("IOIN4") << false;
    QTest::newRow("Command1") << true;
    QTest::newRow("Command4") << true;
    QTest::newRow("Command5") << true;
}

void TestWindow::hiddenControls()
{
    QFETCH(bool, ownHidden);
    QWidget *w = fixture::control(m_window.get(), QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(w);
    QVERIFY(m_window->isVisible());
    QVERIFY(!w->isVisible());
    QCOMPARE(w->isHidden(), ownHidden);
    // Showing the window again (as after a minimise elsewhere) does not show them either.
    m_window->hide();
    m_window->show();
    QVERIFY(!w->isVisible());
}

void TestWindow::captionColours_data()
{
    QTest::addColumn<bool>("highlight");
    // The two lists together name the frames of the form except Frame13, which is hidden at start.
    for (const char *name :
         {"Frame10", "Frame3", "Frame9", "Frame2", "Frame8", "B_setmain", "Frame4", "Frame12"})
        QTest::newRow(name) << true;
    for (const char *name :
         {"Frame1", "Frame15", "Frame6", "Frame11", "Frame5", "Frame7", "Frame24", "Frame23"})
        QTest::newRow(name) << false;
}

// What is drawn, not only what the palette says: the caption's strokes in the highlight colour
// for a highlighted frame, in the text colour otherwise.
void TestWindow::captionColours()
{
    QFETCH(bool, highlight);
    auto *frame = qobject_cast<QGroupBox *>(
        fixture::control(m_window.get(), QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(frame);

    // Filled in by hand because QGroupBox keeps its initStyleOption() protected. Text and
    // sub-controls must match what the frame draws, or the style would return the rectangle of a
    // different caption.
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect caption = frame->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                         QStyle::SC_GroupBoxLabel, frame);
    QVERIFY(!caption.isEmpty());

    const QImage image = frame->grab().toImage();
    const QColor highlightColour = m_window->palette().color(QPalette::Highlight);
    const QColor textColour = m_window->palette().color(QPalette::WindowText);
    // If the palette gave both roles one colour, the pixel counts below could not tell the two
    // cases apart.
    QVERIFY(highlightColour != textColour);
    const int inHighlight = pixelsNear(image, caption, highlightColour);
    const int inText = pixelsNear(image, caption, textColour);
    // Both sides are checked: at least 8 pixels in the expected colour and none in the other, so
    // neither a missing caption nor one drawn in the wrong colour gets through.
    if (highlight) {
        QVERIFY2(inHighlight >= 8, qPrintable(QString::number(inHighlight)));
        QCOMPARE(inText, 0);
    } else {
        QVERIFY2(inText >= 8, qPrintable(QString::number(inText)));
        QCOMPARE(inHighlight, 0);
    }
}

void TestWindow::buttonsInFrontOfEdges_data()
{
    QTest::addColumn<QString>("behind");
    QTest::newRow("Command12") << "Frame4";
    QTest::newRow("Command23") << "txtMonitor";
}

// A button standing on another control's edge takes the clicks there.
void TestWindow::buttonsInFrontOfEdges()
{
    QFETCH(QString, behind);
    QWidget *button =
        fixture::control(m_window.get(), QString::fromLatin1(QTest::currentDataTag()));
    QWidget *other = fixture::control(m_window.get(), behind);
    QVERIFY(button && other);
    // Button and neighbour are both children of the form, so their geometries share its
    // coordinates. Command12 at (560, 136), 73 by 19, has its centre at (596, 145), inside Frame4.
    // Command23 starts 8 pixels above the monitor, and its centre at y 490 lies just 2 pixels
    // below the monitor's top at 488.
    const QPoint centre = button->geometry().center();
    QVERIFY(other->geometry().contains(centre));
    // childAt() returns the topmost visible child at the point, so the answer depends on the
    // stacking order. A button created before the control it stands on, and not raised, would lose
    // here.
    QWidget *hit = m_window->form()->childAt(centre);
    QVERIFY(hit);
    QVERIFY2(hit == button || button->isAncestorOf(hit), qPrintable(hit->objectName()));
}

void TestWindow::songFace()
{
    const QStringList wanted{QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")};
    QStringList available;
    const QStringList installed = QFontDatabase::families();
    // Wider than the wanted list: the third face is not requested first, but it is accepted when
    // the system picks it.
    for (const QString &family : {QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                                  QStringLiteral("AR PL UMing CN")}) {
        if (installed.contains(family))
            available.append(family);
    }
    Ui::frmMain *ui = m_window->ui();
    for (QWidget *w : {static_cast<QWidget *>(m_window.get()), static_cast<QWidget *>(ui->Label5),
                       static_cast<QWidget *>(ui->Frame2), static_cast<QWidget *>(ui->Command83),
                       static_cast<QWidget *>(ui->CHx), static_cast<QWidget *>(ui->txtMonitor),
                       static_cast<QWidget *>(ui->Slaveaddr)}) {
        const QStringList families = w->font().families();
        QVERIFY2(families.size() >= 2, qPrintable(w->objectName()));
        QCOMPARE(families.mid(0, 2), wanted);
        if (!available.isEmpty())
            QVERIFY2(available.contains(QFontInfo(w->font()).family()),
                     qPrintable(w->objectName() + u' ' + QFontInfo(w->font()).family()));
    }
    // Comes after the loop on purpose, so the requested families have been checked for all the
    // widgets before the test is marked as skipped.
    if (available.isEmpty())
        QSKIP("no Song face installed; only the requested families were checked");
}

namespace
{

// The caption's rectangle in the frame's own coordinates, the same ones the geometry of its
// children uses, so the two can be compared directly.
QRect captionRectOf(QGroupBox *frame)
{
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                          frame);
}

// Direct children only, so the parts inside a control are not taken for neighbours. Hidden
// controls drop out, which the layout test depends on: Command1 starts at x 280 in a frame 254
// wide and would fail the containment check there.
QList<QWidget *> visibleControls(QWidget *container)
{
    QList<QWidget *> list;
    const QList<QWidget *> children =
        container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *w : children) {
        if (w->isVisible())
            list.append(w);
    }
    return list;
}

} // namespace

// The places leave every visible control clear of its neighbours, inside its container, and
// clear of its frame's caption; only the two buttons set on other controls' edges overlap.
void TestWindow::layoutHasNoOverlaps()
{
    const QSet<QString> designedOverlaps{QStringLiteral("Command12/Frame4"),
                                         QStringLiteral("Command23/txtMonitor")};
    QList<QWidget *> containers{m_window->form()};
    const QList<QGroupBox *> frames = m_window->findChildren<QGroupBox *>();
    for (QGroupBox *frame : frames) {
        if (frame->isVisible())
            containers.append(frame);
    }
    for (QWidget *container : containers) {
        const QList<QWidget *> controls = visibleControls(container);
        for (QWidget *a : controls) {
            QVERIFY2(container->rect().contains(a->geometry()), qPrintable(a->objectName()));
            for (QWidget *b : controls) {
                if (a == b || !a->geometry().intersects(b->geometry()))
                    continue;
                // The loops visit a pair in both orders, whereas the set holds one, so both
                // spellings are looked up.
                const QString pair = a->objectName() + u'/' + b->objectName();
                const QString reverse = b->objectName() + u'/' + a->objectName();
                QVERIFY2(designedOverlaps.contains(pair) || designedOverlaps.contains(reverse),
                         qPrintable(pair));
            }
        }
        if (auto *frame = qobject_cast<QGroupBox *>(container)) {
            const QRect caption = captionRectOf(frame);
            QVERIFY2(frame->rect().contains(caption), qPrintable(frame->objectName()));
            // Matters for the buttons set into a frame's top edge. Command13 stands at (112, 0) in
            // Frame8, on the same line as the caption, so the caption has to end left of x 112 in
            // whatever font is found.
            for (QWidget *c : controls)
                QVERIFY2(!caption.intersects(c->geometry()),
                         qPrintable(frame->objectName() + u' ' + c->objectName()));
        }
    }
}

// Every caption and every list entry fits its control in the face that stands in for the
// designed one.
void TestWindow::textsFit()
{
    const QList<QWidget *> widgets = m_window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!w->isVisible())
            continue;
        const QFontMetrics fm(w->font());
        if (auto *button = qobject_cast<QPushButton *>(w)) {
            // Four pixels are kept for the button's border: cmdOpenPort is 39 wide, so its caption
            // may take up to 35.
            QVERIFY2(fm.horizontalAdvance(button->text()) + 4 <= button->width(),
                     qPrintable(button->objectName()));
            // The glyphs' em, not the line spacing: Noto's CJK faces add much space above and
            // below.
            QVERIFY2(QFontInfo(button->font()).pixelSize() <= button->height() - 2,
                     qPrintable(button->objectName()));
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            QVERIFY2(fm.horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->objectName()));
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            // The edit field is narrower than the control by the arrow and the border, so texts
            // are measured against it and not against the combo box's width.
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, combo);
            // Starts with the text on show because the prompt of Array_type_CH1 is not among the
            // entries the loop adds.
            QStringList texts{combo->currentText()};
            for (int i = 0; i < combo->count(); ++i)
                texts.append(combo->itemText(i));
            for (const QString &t : texts)
                QVERIFY2(fm.horizontalAdvance(t) + 4 <= field.width(),
                         qPrintable(combo->objectName() + u' ' + t));
        } else if (auto *frame = qobject_cast<QGroupBox *>(w)) {
            QVERIFY2(captionRectOf(frame).right() < frame->width() - 2,
                     qPrintable(frame->objectName()));
        }
    }
}

void TestWindow::timersAndFocus()
{
    QVERIFY(!m_window->timerPCComm()->isActive());
    QCOMPARE(m_window->Timer1()->interval(), 300);
    QVERIFY(!m_window->Timer1()->isActive());

    m_window->activateWindow();
    // The window remembers its focus widget even while inactive, but the application has one only
    // when a window is active. Hence the wait, and the polling in the last check.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QCOMPARE(m_window->focusWidget(), m_window->ui()->txtMonitor);
    QTRY_COMPARE(QApplication::focusWidget(), m_window->ui()->txtMonitor);
}

void TestWindow::messageTitle()
{
    // Drops whatever was recorded while the window started, so that the count of 2 and the
    // positions 0 and 1 refer to the two calls below.
    m_messages->clear();
    showMessage(m_window.get(), QStringLiteral("请先选择通道"));
    showMessage(m_window.get(), QStringLiteral("未发现串口!"), QMessageBox::Warning,
                QStringLiteral("警告"));
    QCOMPARE(m_messages->messages().size(), 2);
    const ShownMessage &first = m_messages->messages().at(0);
    QCOMPARE(first.title, kApplicationTitle);
    QCOMPARE(first.text, QStringLiteral("请先选择通道"));
    QCOMPARE(first.parent.data(), static_cast<QWidget *>(m_window.get()));
    QCOMPARE(m_messages->messages().at(1).title, QStringLiteral("警告"));
}

// Without a recorder the box is a real modal one: application title, the text, one OK button.
void TestWindow::realMessageBox()
{
    // With the recorder gone, showMessage() opens a real box and does not return until it is
    // answered. The remaining steps therefore have to be prepared before the call.
    m_messages.reset();
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    int polls = 0;
    QTimer poll;
    poll.setInterval(20);
    // Runs from the box's own event loop while showMessage() is still waiting. It only copies what
    // it sees: a failing QCOMPARE in here would leave just the lambda, with the box still open, so
    // the comparisons stand after the call.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // At one poll every 20 ms, this gives up after about ten seconds.
            if (++polls > 500)
                poll.stop(); // the box never came; nothing left to answer
            return;
        }
        // Stopped before the click, so no later tick meets a box that is already closing.
        poll.stop();
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        modal = box->isModal();
        // Ends the box's event loop, which lets showMessage() return to the test.
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    showMessage(m_window.get(), QStringLiteral("复位成功"));
    QCOMPARE(title, kApplicationTitle);
    QCOMPARE(text, QStringLiteral("复位成功"));
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(modal);
}
