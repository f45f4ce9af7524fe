// The floor of a Qt window on this machine: a bare window of the main window's size with a
// line of the same CJK face the tool draws with, and a line edit with focus, so its caret
// blinks. Runs until it is ended. What the tool's window costs above Qt itself is measured
// against this, in the same run.
#include "app/fonts.h"
#include "bench/benchsupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    useSongFaceByDefault();
    QWidget window;
    window.setWindowTitle(QStringLiteral("TQM5516"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("温度 电阻 站地址 波特率 打开串口 关闭串口")));
    auto *edit = new QLineEdit(QStringLiteral("01 03 00 28 00 01"));
    layout->addWidget(edit);
    window.resize(651, 630); // the main window with its menu bar
    window.show();
    window.activateWindow();
    edit->setFocus();
    return QApplication::exec();
}
