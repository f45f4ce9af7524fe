/*
 * Builds the main window, creates the objects that talk over the serial line and routes their
 * signals to the monitor, the status line and message boxes. The constructor lays out menu bar and
 * form first; load() then creates port map, port object, scheduler, pipeline, port panel and
 * parameter buttons, each from the ones before it. The tool windows are made on first use and
 * share the one scheduler, so unload() destroys them ahead of it. A port search takes over the
 * port object and m_Timer1 from startDetection() until oAC_AllOK() hands them back.
 */
#include "app/frmmain.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>
#include <QStandardPaths>
#include <algorithm>

#include "app/appinfo.h"
#include "app/assets.h"
#include "app/findmodules.h"
#include "app/fonts.h"
#include "app/formstyle.h"
#include "app/guidewindow.h"
#include "app/languagemenu.h"
#include "app/liveview.h"
#include "app/messagebox.h"
#include "app/modopenfile.h"
#include "app/moduleconfig.h"
#include "app/parameterbuttons.h"
#include "app/trafficwindow.h"
#include "app/winplace.h"
#include "base/savefile.h"
#include "detect/cautocomm.h"
#include "detect/detectlog.h"
#include "detect/probeanswer.h"
#include "device/describe.h"
#include "modbus/codec.h"
#include "modbus/exception.h"
#include "line/linescheduler.h"
#include "line/pipeline.h"
#include "line/trafficlog.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "serial/portpanel.h"
#include "ui_frmmain.h"

namespace
{

// Size of the form alone; the window adds the menu bar's height to it.
constexpr QSize kClientSize{651, 605};
constexpr qreal kWindowPointSize = 14.25;
constexpr std::chrono::milliseconds kReplyDelay{300};

// An aggregate, so {27.75, true} sets both fields while {9} leaves bold false.
struct ControlFont {
    qreal pointSize;
    bool bold = false;
};

// Controls with a font of their own; every other control uses the window's 14.25 pt.
// Designer forms store whole point sizes only, so the sizes live here.
const QHash<QString, ControlFont> &controlFonts()
{
    // Keys are the object names that setupUi() gives the controls. A control renamed in the form
    // no longer matches its entry and silently falls back to 14.25 pt.
    static const QHash<QString, ControlFont> fonts{
        {"Label5", {27.75, true}}, {"Frame1", {9}},        {"ComboPort", {9}},
        {"Combt", {10.5}},         {"StopBit", {10.5}},    {"cmdClosePort", {9}},
        {"cmdOpenPort", {9}},      {"Parity", {10.5}},     {"Frame15", {10.5}},
        {"Frame10", {10.5}},       {"CHx", {10.5}},        {"Command83", {9}},
        {"Frame3", {10.5}},        {"Frame9", {10.5}},     {"Frame6", {10.5}},
        {"Frame11", {10.5}},       {"Frame2", {10.5}},     {"Frame8", {10.5}},
        {"Command13", {9}},        {"B_setmain", {10.5}},  {"Command14", {9}},
        {"Frame5", {10.5}},        {"Frame4", {10.5}},     {"Array_type_CH1", {10.5}},
        {"Command12", {9}},        {"Frame7", {10.5}},     {"bt", {10.5}},
        {"Frame24", {10.5}},       {"usart_stop", {10.5}}, {"Frame23", {10.5}},
        {"usart_PS", {10.5}},      {"Frame12", {10.5}},    {"CH_EN", {10.5}},
        {"Command17", {9}},        {"Frame13", {10.5}},    {"txtMonitor", {9}},
    };
    return fonts;
}

} // namespace

// The null map makes load() create a PortMap of its own.
frmMain::frmMain(QWidget *parent) : frmMain(nullptr, parent) {}

// CustomizeWindowHint drops the default title bar buttons, so only those named here appear: the
// window can be closed, but has no minimise or maximise button, in keeping with its fixed size.
frmMain::frmMain(std::unique_ptr<PortMap> ports, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::frmMain>()), m_portMap(std::move(ports))
{
    initAssets();
    // The form keeps its designed places inside a widget of its own; the window grows by the
    // menu bar above it.
    m_menuBar = new QMenuBar(this);
    m_form = new QWidget(this);
    m_ui->setupUi(m_form);
    m_form->setFixedSize(kClientSize);
    setWindowTitle(appinfo::mainWindowCaption());
    setWindowIcon(programIcon());
    buildMenus();
    // Asked only after buildMenus(), because the font and the entries decide the height. With a
    // hint of 24 pixels the form would start at y = 24 and the window would be 605 + 24 = 629
    // high.
    const int menuHeight = m_menuBar->sizeHint().height();
    m_menuBar->setGeometry(0, 0, kClientSize.width(), menuHeight);
    m_form->move(0, menuHeight);
    setFixedSize(kClientSize.width(), kClientSize.height() + menuHeight);

    // Fonts, highlights and style are applied to existing controls, so these calls must come after
    // setupUi(); a control added later would get none of them by itself.
    applyFonts();
    applyHighlights();
    useFormStyle(m_form);
    // The form's lists start with no entry chosen, which would also empty this box's text.
    m_ui->Array_type_CH1->setEditText(tr("请选择"));
    // The frame's caption line would otherwise cover these two buttons.
    m_ui->Command12->raise();
    m_ui->Command23->raise();

    // Needed before load(), which may already append the port panel's start-up note.
    m_monitor = std::make_unique<TrafficMonitor>(m_ui->txtMonitor);

    m_Timer1.setInterval(kReplyDelay);
    // A coarse timer may fire 5 % late: 15 ms on the reply delay, more than the whole path.
    m_Timer1.setTimerType(Qt::PreciseTimer);
    m_timerPCComm.setTimerType(Qt::PreciseTimer);

    // Command1_Click() needs the pipeline and the port object, which load() creates next; clicks
    // arrive only through the event loop, after the constructor has finished.
    connectControls();
    load();
}

frmMain::~frmMain()
{
    // Has an effect only when the window is destroyed without having been closed. It runs here
    // because the controls, the timers and the other members still exist in the destructor's body.
    unload();
}

void frmMain::buildMenus()
{
    m_menuBar->setFont(songFont(9));
    QMenu *file = m_menuBar->addMenu(tr("文件(&F)"));
    m_saveLog = file->addAction(tr("保存通信记录(&S)…"));
    m_saveLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(m_saveLog, &QAction::triggered, this, &frmMain::chooseTrafficLogFile);
    m_monitorAll = file->addAction(tr("监视全部通信(&M)"));
    m_monitorAll->setCheckable(true);
    m_monitorAll->setChecked(false);
    file->addSeparator();
    // Leaves through close(), so that closeEvent() runs unload() just as the title bar's button
    // does.
    QAction *quit = file->addAction(tr("退出(&X)"));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    m_toolsMenu = m_menuBar->addMenu(tr("工具(&T)"));
    QAction *live = m_toolsMenu->addAction(tr("实时监测(&L)…"));
    live->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(live, &QAction::triggered, this, &frmMain::openLiveView);
    connect(m_toolsMenu->addAction(tr("模块配置(&C)…")), &QAction::triggered, this,
            &frmMain::showModuleConfig);
    connect(m_toolsMenu->addAction(tr("查找模块(&F)…")), &QAction::triggered, this,
            &frmMain::showFindModules);
    connect(m_toolsMenu->addAction(tr("通信记录(&R)…")), &QAction::triggered, this,
            &frmMain::showTrafficWindow);

    QMenu *help = m_menuBar->addMenu(tr("帮助(&H)"));
    connect(help->addAction(tr("使用说明(&U)")), &QAction::triggered, this,
            &frmMain::openUserGuide);
    connect(help->addAction(tr("网站(&W)")), &QAction::triggered, this,
            [] { ShellOpen(appinfo::makerUrl()); });
    connect(help->addAction(tr("关于(&A)")), &QAction::triggered, this, &frmMain::showAbout);
    languagemenu::add(help, this);

    m_statusLine = new QLabel(m_menuBar);
    m_statusLine->setFont(songFont(9));
    m_statusLine->setContentsMargins(0, 0, 6, 0);
    m_menuBar->setCornerWidget(m_statusLine, Qt::TopRightCorner);
}

// The view is created once and then kept. It takes over the station from the address box only
// while it is hidden, so choosing the entry again merely brings an open view to the front with its
// station unchanged. Text that is no number, or one outside 0 to 255 such as 256, leaves the
// view's station as it was. The port is looked up at each call of the lambda, so the view follows
// later opening and closing.
void frmMain::openLiveView()
{
    if (!m_liveView)
        m_liveView = std::make_unique<LiveView>(
            m_scheduler.get(), [this] { return m_oComm && m_oComm->PortOpen(); }, LiveView::Clock{},
            this);
    if (!m_liveView->isVisible()) {
        bool ok = false;
        const int station = m_ui->Slaveaddr->text().trimmed().toInt(&ok);
        if (ok && station >= 0 && station <= 255)
            m_liveView->setStation(station);
    }
    m_liveView->show();
    m_liveView->raise();
    m_liveView->activateWindow();
}

void frmMain::updateStatusLine()
{
    // A snapshot of the counters; the last reply time may be absent, and a dash then stands in for
    // the milliseconds.
    const modbus::LineStats s = m_scheduler->stats();
    const QString last = s.lastReplyTime ? QStringLiteral("%1 ms").arg(s.lastReplyTime->count())
                                         : QStringLiteral("-");
    m_statusLine->setText(tr("请求 %1  应答 %2  无应答 %3  CRC错 %4  异常 %5  上次应答 %6")
                              .arg(s.requests)
                              .arg(s.replies)
                              .arg(s.noReplies)
                              .arg(s.crcFaults)
                              .arg(s.exceptions)
                              .arg(last));
    // The menu bar sizes its corner only when it lays itself out: a longer text would be cut.
    if (m_statusLine->width() != m_statusLine->sizeHint().width())
        m_menuBar->setCornerWidget(m_statusLine, Qt::TopRightCorner);
}

// Decides for the scheduler's signals whether a frame is written to the form's monitor. The
// pipeline's own frames are left out because the pipeline has another way there, the callback it
// gets from load(); writing them here too would show them twice. Frames without a sender name are
// skipped.
bool frmMain::monitorsSender(const QString &sender) const
{
    return AllowMonitor && m_monitorAll->isChecked() && !sender.isEmpty() &&
           sender != Pipeline::senderName();
}

// Called once for each scheduler, right after load() has created it; a second call would double
// every line in the monitor. The connections end with the scheduler.
void frmMain::connectLine()
{
    modbus::LineScheduler *line = m_scheduler.get();
    const QString crLf = QStringLiteral("\r\n");
    connect(line, &modbus::LineScheduler::statsChanged, this, &frmMain::updateStatusLine);
    connect(line, &modbus::LineScheduler::frameSent, this,
            [this, crLf](const QByteArray &frame, const QString &sender) {
                if (monitorsSender(sender))
                    AddMonitorText(tr("发送 (%1): ").arg(sender) + crLf +
                                   codec::GetHEXString(frame));
            });
    connect(line, &modbus::LineScheduler::frameReceived, this,
            [this, crLf](const QByteArray &frame, const QString &sender) {
                if (!monitorsSender(sender))
                    return;
                AddMonitorText(tr("接收 (%1): ").arg(sender) + crLf + codec::GetHEXString(frame));
                // An exception reply gets its explanation as a further entry after the raw bytes.
                if (modbus::isExceptionReply(frame))
                    AddMonitorText(modbus::exceptionLine(frame));
            });
    connect(line, &modbus::LineScheduler::lateReply, this,
            [this](const QByteArray &, const QString &sender) {
                if (monitorsSender(sender))
                    AddMonitorText(tr("迟到的应答 (%1), 已丢弃").arg(sender));
            });
    // Told after the scheduler has handed the outcome on: a box must not run inside it.
    connect(
        line, &modbus::LineScheduler::collisionFound, this,
        [this] { showMessage(this, tr("多个模块同时回答站地址 0"), QMessageBox::Warning); },
        Qt::QueuedConnection);
    // Raised once per station and port opening: told once, whoever asked.
    connect(line, &modbus::LineScheduler::fellBackToSingleReads, this,
            [this](std::uint8_t station) {
                AddMonitorText(tr("站 %1 不接受多个寄存器的读取, 以后逐个读取").arg(station));
            });
    connect(line, &modbus::LineScheduler::transactionFinished, this,
            [this](const modbus::Result &r, const QString &sender) {
                // Other outcomes are passed over here; a reply's bytes have their own handler on
                // frameReceived.
                if (r.outcome == modbus::Outcome::NoReply && monitorsSender(sender))
                    AddMonitorText(
                        tr("无应答 (等待 %1 ms) (%2)").arg(r.waited.count()).arg(sender));
            });
}

void frmMain::openUserGuide()
{
    GuideWindow::open(this);
}

namespace
{
// The build's licence text; the default one also in English.
QString licenceText()
{
    // The macro only marks the text for translation and leaves it unchanged, so it can be compared
    // with the build's text and serve as the key for tr(). A build with any other licence text
    // shows that text untranslated.
    static constexpr char kDefault[] =
        QT_TRANSLATE_NOOP("frmMain", "版权所有 © Halvern, 保留所有权利, Qt 按 LGPL v3 使用");
    const QString licence = QStringLiteral(TQM_LICENCE);
    return licence == QString::fromUtf8(kDefault) ? frmMain::tr(kDefault) : licence;
}
} // namespace

void frmMain::showAbout()
{
    showMessage(this,
                QStringList{appinfo::applicationTitle() + u' ' + appinfo::versionText(),
                            tr("基于 Qt %1").arg(QString::fromLatin1(qVersion())),
                            appinfo::makerUrl(), tr("许可: %1").arg(licenceText())}
                    .join(QStringLiteral("\r\n")),
                QMessageBox::Information, tr("关于"));
}

void frmMain::chooseTrafficLogFile()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The time is written without colons, which Windows does not accept in file names.
    const QString name =
        tr("通信记录-%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path =
        QFileDialog::getSaveFileName(this, tr("保存通信记录"), QDir(folder).filePath(name),
                                     tr("文本文件 (*.txt);;所有文件 (*)"));
    // The path is empty when the user cancels the dialog; nothing is written then.
    if (!path.isEmpty())
        saveTrafficLog(path);
}

bool frmMain::saveTrafficLog(const QString &path)
{
    // The two functions let the log explain requests and replies in the device's terms. The
    // history comes from the scheduler, so this must not be called after unload().
    const modbus::FrameDescriber describe{device::describeRequest, device::describeReply};
    return saveTrafficLines(this, path, modbus::trafficLog(m_scheduler->history(), describe));
}

// Each control gets its font explicitly, because a Qt widget without one inherits its parent's: a
// control inside the 9 pt Frame1 that is missing from the table would otherwise shrink to 9 pt
// instead of showing 14.25. Bold is set even when false, so it is not inherited either.
void frmMain::applyFonts()
{
    setFont(songFont(kWindowPointSize));
    m_form->setFont(songFont(kWindowPointSize));
    const QList<QWidget *> widgets = m_form->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // Only the form's own controls: the parts inside a control follow their owner.
        QWidget *owner = w->parentWidget();
        if (owner != m_form && !qobject_cast<QGroupBox *>(owner))
            continue;
        const ControlFont f = controlFonts().value(w->objectName(), {kWindowPointSize});
        w->setFont(songFont(f.pointSize, f.bold));
    }
}

// FormStyle draws a caption in the frame's WindowText colour, so replacing that colour highlights
// the caption. Children without a palette of their own inherit the change.
void frmMain::applyHighlights()
{
    const QList<QGroupBox *> frames = {m_ui->Frame10, m_ui->Frame3,    m_ui->Frame9, m_ui->Frame2,
                                       m_ui->Frame8,  m_ui->B_setmain, m_ui->Frame4, m_ui->Frame12};
    for (QGroupBox *frame : frames) {
        QPalette pal = frame->palette();
        // All three groups are set, as FormStyle takes the Disabled one for a disabled frame;
        // setting only Active would lose the highlight there.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, QPalette::WindowText, pal.color(group, QPalette::Highlight));
        frame->setPalette(pal);
    }
}

void frmMain::connectControls()
{
    connect(m_ui->Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
    connect(m_ui->Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
}

// Load: the steps of the other subsystems follow this first one.
void frmMain::load()
{
    // Set before the pipeline is wired; the pipeline asks through a lambda, so a later change of
    // this public flag counts at once.
    AllowMonitor = true;

    // This detector never scans: startDetection() puts a fresh one in its place for each search.
    m_oAC = std::make_unique<cAutoComm>();
    connectDetector(m_oAC.get(), FoundPort::Select);

    if (!m_portMap)
        m_portMap = std::make_unique<PortMap>();
    // The port object is given the map without owning it. m_portMap is declared ahead of m_oComm,
    // so it is destroyed after it.
    m_oComm = std::make_unique<cComm>(*m_portMap);
    m_scheduler = std::make_unique<modbus::LineScheduler>(m_oComm.get());
    // Lent before any detector borrows Timer1, so the scheduler's tick handler runs first.
    m_scheduler->setReplyDelayTimer(&m_Timer1);
    connectLine();
    // Fills the corner now instead of waiting for the first statsChanged.
    updateStatusLine();
    m_pipeline = std::make_unique<Pipeline>(m_scheduler.get());
    m_pipeline->setAllowMonitor([this] { return AllowMonitor; });
    m_pipeline->setMonitor([this](const QString &text) { AddMonitorText(text); });
    // Shared by the pipeline, the port panel and the parameter buttons, which thereby need no
    // window of their own to show a message. Any kind other than Warning appears as information.
    const Messenger tellUser = [this](const UserMessage &message) {
        showMessage(this, message.text,
                    message.kind == UserMessage::Kind::Warning ? QMessageBox::Warning
                                                               : QMessageBox::Information,
                    message.title);
    };
    m_pipeline->setMessenger(tellUser);
    m_pipeline->setSendCheck([this](const QByteArray &frame) { return confirmWrite(frame); });

    // Filled by position, so the order must match the members of PortPanel::Controls; swapping two
    // lists would still compile if their types agree.
    const PortPanel::Controls controls{m_ui->ComboPort, m_ui->Combt,       m_ui->StopBit,
                                       m_ui->Parity,    m_ui->cmdOpenPort, m_ui->cmdClosePort,
                                       m_ui->Command1};
    m_portPanel = std::make_unique<PortPanel>(controls, m_oComm.get(), tellUser);
    m_portPanel->startUp(&m_timerPCComm);
    // Read only after startUp(), and added to the monitor only if there is something to tell.
    if (const QString note = m_portPanel->startUpNote(); !note.isEmpty())
        AddMonitorText(note);

    // The station is read from the address box whenever the lambda is called, not once at
    // creation.
    m_parameters = std::make_unique<ParameterButtons>(
        m_ui.get(), m_pipeline.get(), [this] { return stationByteOrMessage(); }, tellUser);
}

// Unload, when the user closes the window: closing is never refused.
void frmMain::unload()
{
    // A closed window comes through here twice, from closeEvent() and again from the destructor;
    // without the flag the second pass would call CloseComm() on a null port object.
    if (m_unloaded)
        return;
    m_unloaded = true;
    // The windows beyond the form send through the scheduler: they go before it.
    m_liveView.reset();
    // The QPointers are null if a window was never opened or is already gone, and deleting null
    // does nothing. As children of this window, the three would otherwise live until the QWidget
    // base is destroyed, long after the scheduler.
    delete m_moduleConfig;
    delete m_trafficWindow;
    delete m_findModules;
    m_oComm->CloseComm();
    m_oAC.reset();
    m_parameters.reset();
    m_portPanel.reset();
    m_pipeline.reset();
    m_scheduler.reset();
    m_oComm.reset();
}

// Unlike the live view, this window takes the station from the address box only when it is
// created; opening it again keeps the station it has.
void frmMain::showModuleConfig()
{
    if (!m_moduleConfig) {
        m_moduleConfig = new ModuleConfig(m_scheduler.get(), this);
        bool ok = false;
        const int station = m_ui->Slaveaddr->text().trimmed().toInt(&ok);
        if (ok && station >= 0 && station <= 255)
            m_moduleConfig->setStation(station);
        m_moduleConfig->setPortDescription([this] {
            // "COM1 9600 8N1": the parity list is none, odd, even.
            const int parity = std::clamp(m_ui->Parity->currentIndex(), 0, 2);
            return QStringLiteral("%1 %2 8%3%4")
                .arg(m_ui->ComboPort->currentText(), m_ui->Combt->currentText(),
                     QStringLiteral("NOE").mid(parity, 1), m_ui->StopBit->currentText());
        });
        // Looks for the search window at each call, since it may be opened later or not at all;
        // without it the list is empty.
        m_moduleConfig->setFoundStations(
            [this] { return m_findModules ? m_findModules->foundStations() : std::vector<int>{}; });
    }
    m_moduleConfig->show();
    m_moduleConfig->raise();
    m_moduleConfig->activateWindow();
}

void frmMain::showTrafficWindow()
{
    if (!m_trafficWindow)
        m_trafficWindow = new TrafficWindow(m_scheduler.get(), {}, this);
    m_trafficWindow->show();
    m_trafficWindow->raise();
    m_trafficWindow->activateWindow();
}

void frmMain::showFindModules()
{
    // The dialog gets this window as its host and reaches back through startPortSearch(),
    // takePort() and takeStation().
    if (!m_findModules)
        m_findModules = new FindModules(moduleFinderHost(), this);
    m_findModules->show();
    m_findModules->raise();
    m_findModules->activateWindow();
}

void frmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Only the program's first show centres the window, so a place the user has chosen
    // since is kept.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    centreOnScreen(this);
    m_ui->txtMonitor->setFocus(Qt::OtherFocusReason);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // Done at closing because Qt by default only hides a closed widget; the port would otherwise
    // stay open until the window is destroyed.
    unload();
    event->accept();
}

void frmMain::AddMonitorText(const QString &text)
{
    // Appends whatever AllowMonitor says: callers that must respect the flag check it first.
    m_monitor->append(text);
}

QString frmMain::monitorText() const
{
    return m_monitor->text();
}

// Returns true to let the frame go out. Byte 0 is the station and byte 1 the Modbus function; the
// user is asked only for station 0 after a collision, and only for the writes 0x06 (one register)
// and 0x10 (several). So 00 03 and 01 06 pass unasked, while 00 06 raises the question.
bool frmMain::confirmWrite(const QByteArray &frame)
{
    // The size is tested first, which keeps at(0) and the later at(1) within the frame.
    if (frame.size() < 2 || frame.at(0) != 0 || !m_scheduler->collision())
        return true;
    const auto function = static_cast<std::uint8_t>(frame.at(1));
    if (function != 0x06 && function != 0x10)
        return true;
    return askQuestion(this, tr("多个模块同时回答站地址 0: 写入站 0 会写入线路上的每一个模块。") +
                                 QStringLiteral("\r\n") + tr("仍要写入吗?"));
}

void frmMain::Command23_Click()
{
    m_monitor->clear();
}

std::optional<QString> frmMain::stationByteOrMessage()
{
    std::optional<QString> station = ::stationByte(m_ui->Slaveaddr->text());
    // The user has been told by the time nothing is returned, so a caller simply stops without a
    // message of its own.
    if (!station)
        showMessage(this, stationAddressMessage());
    return station;
}

// Must be called for every new detector before it starts, or its results and its end go unnoticed.
// Both kinds of search log what arrives and finish in oAC_AllOK(); only Select also sets the
// form's port and rate.
void frmMain::connectDetector(cAutoComm *detector, FoundPort found)
{
    connect(detector, &cAutoComm::StartDetect, this, &frmMain::oAC_StartDetect);
    connect(detector, &cAutoComm::EndDetect, this, &frmMain::oAC_EndDetect);
    if (found == FoundPort::Select)
        connect(detector, &cAutoComm::RecvData, this, &frmMain::oAC_RecvData);
    else
        connect(detector, &cAutoComm::RecvData, this,
                [this](const QByteArray &data) { AddMonitorText(detectlog::receivedText(data)); });
    connect(detector, &cAutoComm::AllOK, this, &frmMain::oAC_AllOK);
}

void frmMain::Command1_Click()
{
    // Reset by hand, because the search itself sets only port and rate and would leave the earlier
    // contents standing.
    m_ui->CH1->setText(QStringLiteral(" "));
    m_ui->just1->setText(QStringLiteral(" "));
    m_ui->fhGPRSaddr->setText(QStringLiteral(" "));
    m_ui->bt->setCurrentIndex(0);
    startDetection(FoundPort::Select);
}

// Opens the state that oAC_AllOK() closes. The disabled button blocks a second search from the
// form, and m_detecting blocks one from the dialog. The pipeline is told before the detector gets
// the port and the timer, and the signals are connected before the start so that none is missed.
bool frmMain::startDetection(FoundPort found)
{
    const QByteArray probe = detect::portProbe();

    m_ui->Command1->setEnabled(false);
    m_detecting = true;
    m_pipeline->beginScan();

    m_oAC = std::make_unique<cAutoComm>();
    connectDetector(m_oAC.get(), found);
    m_oAC->InitComm(m_oComm.get(), &m_Timer1, probe);
    m_oAC->StartAutoDetect();
    return true;
}

// Returns null while a search is running. Otherwise the detector still belongs to this window and
// is deleted after its AllOK, so the caller may connect to it but must neither delete it nor keep
// a plain pointer beyond that.
cAutoComm *frmMain::startPortSearch()
{
    if (m_detecting)
        return nullptr;
    // The search opens every port itself; an open one is closed first, through the port panel
    // so that the panel shows it closed.
    if (m_oComm->PortOpen() && m_portPanel)
        m_portPanel->closeClicked();
    return startDetection(FoundPort::Leave) ? m_oAC.get() : nullptr;
}

// Port 3 selects the entry "COM3" and rate 9600 the first entry that reads as 9600. A port or rate
// missing from its list leaves that selection alone.
void frmMain::takePort(int port, int rate)
{
    const int index = m_ui->ComboPort->findText(QStringLiteral("COM%1").arg(port));
    if (index >= 0)
        m_ui->ComboPort->setCurrentIndex(index);
    for (int i = 0; i < m_ui->Combt->count(); ++i) {
        bool ok = false;
        // toInt() gives 0 for an entry that is no number; the check of ok, evaluated after it,
        // keeps such an entry from matching a rate of 0.
        if (m_ui->Combt->itemText(i).toInt(&ok) == rate && ok) {
            m_ui->Combt->setCurrentIndex(i);
            break;
        }
    }
}

void frmMain::takeStation(int station)
{
    // No range check here; the readers of the box test the number themselves.
    m_ui->Slaveaddr->setText(QString::number(station));
}

void frmMain::oAC_StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate)
{
    AddMonitorText(detectlog::startLine(CurCommPort, CurBaudrate));
}

void frmMain::oAC_EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK)
{
    AddMonitorText(detectlog::endLine(CurCommPort, CurBaudrate, isOK));
}

// The scan ends at the first answer: this handler never asks it to go on.
void frmMain::oAC_RecvData(const QByteArray &outData)
{
    AddMonitorText(detectlog::receivedText(outData));
    // The detector is still held at this point, since only oAC_AllOK() lets go of it.
    takePort(m_oAC->ComPort(), m_oAC->Baudrate());
}

// Undoes startDetection() for both kinds of search, without asking whether a module was found. If
// it did not run, Command1 would stay disabled and startPortSearch() would keep returning null.
void frmMain::oAC_AllOK()
{
    AddMonitorText(detectlog::doneLine());
    // Raised from within the detector: it goes once its handler has returned.
    if (m_oAC)
        m_oAC.release()->deleteLater();
    // Pairs with the beginScan() of startDetection().
    m_pipeline->endScan();
    // The scan leaves the lent timer at its own 10 ms; the buttons' reply delay is 300 ms.
    m_Timer1.setInterval(kReplyDelay);
    m_ui->Command1->setEnabled(true);
    m_detecting = false;
}
