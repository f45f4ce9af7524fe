#pragma once

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace Ui
{
class frmSplash;
}
class frmMain;

// The start-up picture with the product title and the maker's link. Its 100 ms timer opens
// the main window on the 15th tick and closes the splash on the 20th, or as soon as the main
// window has loaded when its load asked the user something.
class frmSplash : public QWidget
{
    Q_OBJECT

public:
    explicit frmSplash(QWidget *parent = nullptr);
    ~frmSplash() override;

    Ui::frmSplash *ui() const { return m_ui.get(); }
    QTimer *Timer1() { return &m_Timer1; }
    int splashTicks() const { return m_splashTicks; }
    // The main window that the 15th tick opened, while it exists.
    frmMain *mainWindow() const;

    // Each time the splash becomes the active window: the timer runs while the start-up
    // run is on, and stops once it is over.
    void Form_Activate();
    void Timer1_Timer();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Click();
    void Frame1_MouseMove();
    void labURL_MouseMove();
    void labURL_Click();
    void setLinkColor(const QColor &color);
    bool onOwnSurface(const QPoint &pos) const;

    std::unique_ptr<Ui::frmSplash> m_ui;
    QPixmap m_picture;
    QTimer m_Timer1;
    int m_splashTicks = 0;
    QPointer<frmMain> m_main;
    bool m_pressedOnSurface = false;
    bool m_pressedOnLink = false;
    bool m_shown = false;
    // Cleared when something stops the timer while the main window loads.
    bool m_resumeAfterLoad = false;
    // A modal box was shown while the main window loaded.
    bool m_loadAskedUser = false;
};
