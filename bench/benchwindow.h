#pragma once

#include <QApplication>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "app/frmmain.h"
#include "sim/module_simulator.h"

// What a measuring program that opens the tool's windows starts with.
namespace bench
{
class WindowProgram
{
public:
    // The offscreen platform where there is no display and a settings store of its own (the
    // user's stays as it is), both before the application; then the tool's application name.
    WindowProgram(int &argc, char **argv);

    // Reads the command line: --help and the options given (exits on a wrong one).
    void parse(const QString &description, const QList<QCommandLineOption> &options);
    QString value(const QCommandLineOption &option) const;
    // The option's value as a whole number above zero; a fatal message otherwise.
    int positive(const QCommandLineOption &option) const;

private:
    struct Before {
        Before();
    };
    Before m_before;
    QApplication m_app;
    QCommandLineParser m_parser;
};

// A simulated module whose readings drift (seed 5516, CH3 open), stepped every 100 ms, and the
// main window open on it: what the screenshot programs draw.
struct DriftingModuleWindow {
    DriftingModuleWindow();
    QTemporaryDir dir;
    sim::ModuleSimulator::Options options;
    std::unique_ptr<sim::ModuleSimulator> module;
    QTimer steps;
    std::unique_ptr<frmMain> window;
};
} // namespace bench
