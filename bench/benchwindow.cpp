/*
 * Prepares a benchmark's process and, for programs that draw the window, a live simulated module
 * behind it. Setup that fails ends the program through qFatal, so callers get no error to check.
 */
#include "bench/benchwindow.h"

#include "bench/benchsupport.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"

namespace bench
{
// Runs ahead of QApplication only because m_before is declared above m_app; swapping those members
// would apply the platform default too late.
WindowProgram::Before::Before()
{
    defaultToOffscreen();
    testsupport::isolateSettings();
}

WindowProgram::WindowProgram(int &argc, char **argv) : m_app(argc, argv)
{
    QApplication::setApplicationName(QStringLiteral("tqm5516"));
}

void WindowProgram::parse(const QString &description, const QList<QCommandLineOption> &options)
{
    m_parser.setApplicationDescription(description);
    m_parser.addHelpOption();
    m_parser.addOptions(options);
    m_parser.process(m_app);
}

QString WindowProgram::value(const QCommandLineOption &option) const
{
    return m_parser.value(option);
}

int WindowProgram::positive(const QCommandLineOption &option) const
{
    bool ok = false;
    const int n = m_parser.value(option).toInt(&ok);
    // toInt clears ok for text, an empty value or overflow, so "abc", "0" and "-5" all stop here
    // while "50" passes.
    if (!ok || n <= 0)
        qFatal("--%s needs a positive number", qPrintable(option.names().value(0)));
    return n;
}
DriftingModuleWindow::DriftingModuleWindow()
{
    options.seed = 5516;
    options.openChannel = 3;
    module = std::make_unique<sim::ModuleSimulator>(options);
    if (!module->start(dir.filePath(QStringLiteral("COM1"))))
        qFatal("simulator: %s", qPrintable(module->errorString()));
    QObject::connect(&steps, &QTimer::timeout, module.get(),
                     &sim::ModuleSimulator::advanceMeasurements);
    steps.start(100);
    // Comes after start() has succeeded, since the window connects to the running module.
    window = testsupport::openWindowOn(*module, options);
    if (!window->oComm()->PortOpen())
        qFatal("the port did not open");
}

} // namespace bench
