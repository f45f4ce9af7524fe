/*
 * Resolves functions from shared libraries that are loaded at first use. extensionFunction looks
 * the module up in a map; if it is absent, it tries the candidate paths in order and keeps the
 * first library that loads, then resolves the symbol in it. The lock is held from lookup to
 * resolve, so two threads cannot load or insert the same module at once.
 */
#include "base/extension.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QStringList>
#include <map>
#include <memory>
#include <string>

namespace base
{

namespace
{

// The module's file name on this system ("tqm5516-network" gives tqm5516-network.so).
QString extensionFileName(const char *module)
{
#if defined(Q_OS_WIN)
    return QString::fromLatin1(module) + QStringLiteral(".dll");
#else
    return QString::fromLatin1(module) + QStringLiteral(".so");
#endif
}

QMutex loadedLock;
// Only libraries that loaded are put in, so a module that failed is looked for again at the next
// call.
std::map<std::string, std::unique_ptr<QLibrary>> loaded;

QStringList candidates(const char *module)
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QString name = extensionFileName(module);
    // The order decides: a module beside the program is taken before the installed one.
    return {QDir(dir).filePath(name),
            QDir::cleanPath(dir + QLatin1Char('/') + QStringLiteral(TQM_EXTENSION_DIR) +
                            QLatin1Char('/') + name)};
}

} // namespace

QFunctionPointer extensionFunction(const char *module, const char *symbol, QString *why)
{
    QMutexLocker lock(&loadedLock);
    auto it = loaded.find(module);
    if (it == loaded.end()) {
        QString tried;
        for (const QString &path : candidates(module)) {
            // A path with no file leaves `tried` empty, and that is how the message below tells
            // "not found" from "found but would not load".
            if (!QFileInfo(path).isFile())
                continue;
            auto library = std::make_unique<QLibrary>(path);
            if (library->load()) {
                it = loaded.emplace(module, std::move(library)).first;
                break;
            }
            // When more than one candidate fails to load, the last one's reason is reported.
            tried = library->errorString();
        }
        if (it == loaded.end()) {
            if (why)
                *why = tried.isEmpty()
                           ? QCoreApplication::translate("base", "找不到程序模块 %1 (应在 %2)")
                                 .arg(extensionFileName(module),
                                      candidates(module).join(QStringLiteral(", ")))
                           : QCoreApplication::translate("base", "无法加载程序模块 %1: %2")
                                 .arg(extensionFileName(module), tried);
            return nullptr;
        }
    }
    // A missing symbol leaves the module loaded, so its other functions can still be asked for.
    // *why is written only on failure.
    const QFunctionPointer function = it->second->resolve(symbol);
    if (!function && why)
        *why = QCoreApplication::translate("base", "程序模块 %1 缺少 %2, 与本程序版本不符")
                   .arg(extensionFileName(module), QString::fromLatin1(symbol));
    return function;
}

} // namespace base
