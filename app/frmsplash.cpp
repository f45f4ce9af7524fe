#include "app/frmsplash.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "app/appinfo.h"
#include "app/assets.h"
#include "app/fonts.h"
#include "app/formstyle.h"
#include "app/frmmain.h"
#include "app/modopenfile.h"
#include "app/module1.h"
#include "app/winplace.h"
#include "ui_frmsplash.h"

namespace
{
constexpr std::chrono::milliseconds kTick{100};
constexpr int kShowMainTick = 15;
constexpr int kCloseTick = 20;
constexpr qreal kLabelPointSize = 9;
} // namespace

frmSplash::frmSplash(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_ui(std::make_unique<Ui::frmSplash>())
{
    initAssets();
    m_ui->setupUi(this);
    // A tool window does not end the program by default; this one is the program's only
    // window until the main window opens.
    setAttribute(Qt::WA_QuitOnClose, true);
    setFixedSize(801, 712);
    m_picture = splashPicture();

    m_ui->Frame1->setFont(songFont(QFont().pointSizeF()));
    m_ui->Label1->setFont(songFont(kLabelPointSize));
    m_ui->labURL->setFont(songFont(kLabelPointSize));
    m_ui->Label1->setText(tr("TQM5516 温度变送模块调试软件 Halvern") + u' ' +
                          appinfo::versionText());
    m_ui->labURL->setText(appinfo::makerUrl());
    m_ui->labURL->adjustSize();
    useFormStyle(this);

    m_ui->Frame1->installEventFilter(this);
    m_ui->labURL->installEventFilter(this);

    m_Timer1.setInterval(kTick);
    connect(&m_Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);
}

frmSplash::~frmSplash() = default;

frmMain *frmSplash::mainWindow() const
{
    return m_main;
}

void frmSplash::Form_Activate()
{
    if (!Module1::SplashActive) {
        m_Timer1.stop();
        m_resumeAfterLoad = false;
    } else if (!m_Timer1.isActive()) {
        m_Timer1.start();
    }
}

void frmSplash::Timer1_Timer()
{
    ++m_splashTicks;
    if (m_splashTicks == kShowMainTick) {
        Module1::SplashActive = false;
        // The main window's load may wait on a message box. The count waits with it, so that
        // the splash never closes while this tick is still running.
        m_Timer1.stop();
        m_resumeAfterLoad = true;
        // A box that the load shows hands the activation back to the splash when it goes,
        // which the activation rule would take for the user's and stop the count for good.
        m_loadAskedUser = false;
        qApp->installEventFilter(this);
        auto *main = new frmMain;
        qApp->removeEventFilter(this);
        main->setAttribute(Qt::WA_DeleteOnClose);
        m_main = main;
        main->show();
        main->raise();
        main->activateWindow();
        if (m_loadAskedUser) {
            // The user has waited through the box already: the splash has been seen.
            m_resumeAfterLoad = false;
            m_splashTicks = 0;
            close();
            return;
        }
        if (m_resumeAfterLoad)
            m_Timer1.start();
        m_resumeAfterLoad = false;
    }
    if (m_splashTicks == kCloseTick) {
        m_Timer1.stop();
        m_splashTicks = 0;
        close();
    }
}

bool frmSplash::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(event);
}

void frmSplash::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        centreOnScreen(this);
    }
}

void frmSplash::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

bool frmSplash::onOwnSurface(const QPoint &pos) const
{
    return rect().contains(pos) && childAt(pos) == nullptr;
}

// Presses on the frame and its labels reach the window too (they do not take them), so the
// window tells its own surface apart by what lies under the pointer.
void frmSplash::mousePressEvent(QMouseEvent *event)
{
    m_pressedOnSurface =
        event->button() == Qt::LeftButton && onOwnSurface(event->position().toPoint());
    event->accept();
}

void frmSplash::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressedOnSurface && event->button() == Qt::LeftButton &&
                       onOwnSurface(event->position().toPoint());
    m_pressedOnSurface = false;
    event->accept();
    if (click)
        Form_Click();
}

bool frmSplash::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        const auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && widget->isModal())
            m_loadAskedUser = true;
    }
    if (watched == m_ui->labURL) {
        // Only mouse events are QMouseEvents; the label also gets moves, paints and the like.
        switch (event->type()) {
        case QEvent::MouseMove:
            labURL_MouseMove();
            return true;
        case QEvent::MouseButtonPress:
            m_pressedOnLink = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
            return true;
        case QEvent::MouseButtonRelease:
            if (auto *mouse = static_cast<QMouseEvent *>(event);
                m_pressedOnLink && mouse->button() == Qt::LeftButton &&
                m_ui->labURL->rect().contains(mouse->position().toPoint())) {
                m_pressedOnLink = false;
                labURL_Click();
            }
            m_pressedOnLink = false;
            return true;
        default:
            break;
        }
    } else if (watched == m_ui->Frame1 && event->type() == QEvent::MouseMove) {
        // Only the frame's free surface counts (Label1 does not track the mouse, so moves over
        // it stop there).
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        if (m_ui->Frame1->childAt(pos) == nullptr)
            Frame1_MouseMove();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmSplash::Form_Click()
{
    m_Timer1.stop();
    m_resumeAfterLoad = false;
    close();
}

void frmSplash::Frame1_MouseMove()
{
    setLinkColor(QColor(0, 0, 0));
}

void frmSplash::labURL_MouseMove()
{
    setLinkColor(QColor(0, 0, 255));
}

void frmSplash::setLinkColor(const QColor &color)
{
    QPalette pal = m_ui->labURL->palette();
    pal.setColor(QPalette::WindowText, color);
    m_ui->labURL->setPalette(pal);
}

void frmSplash::labURL_Click()
{
    ShellOpen(m_ui->labURL->text(), {}, SW_SHOWNOACTIVATE);
}
