#include "publish/mosquittolib.h"

#include <QCoreApplication>
#include <QLibrary>

namespace publish
{

namespace
{

struct Loaded {
    MosquittoLib table{};
    bool ok = false;
    QString why;
};

// The one place that names the library. Its file name, not a base name and a version: for those
// QLibrary tries several names and tells only why the last one failed, not the system's reason
// for the file that is there (a broken or foreign file).
#if defined(Q_OS_WIN)
constexpr char kFileName[] = "mosquitto.dll";
#else
constexpr char kFileName[] = "libmosquitto.so.1";
#endif

QLibrary &library()
{
    // Never unloaded: what the library made may outlive any owner of the table.
    static QLibrary lib(QString::fromLatin1(kFileName));
    return lib;
}

template <typename Function> bool resolve(const char *symbol, Function &slot, QString *why)
{
    slot = reinterpret_cast<Function>(library().resolve(symbol));
    // QLibrary keeps no reason for a symbol it did not find.
    if (!slot)
        *why = QCoreApplication::translate("publish", "缺少函数 %1").arg(QLatin1String(symbol));
    return slot != nullptr;
}

Loaded load()
{
    Loaded l;
    if (!library().load()) {
        l.why = library().errorString();
        return l;
    }
    MosquittoLib &t = l.table;
    decltype(&::mosquitto_lib_init) init = nullptr;
    l.ok = resolve("mosquitto_lib_init", init, &l.why) &&
           resolve("mosquitto_new", t.create, &l.why) &&
           resolve("mosquitto_destroy", t.destroy, &l.why) &&
           resolve("mosquitto_strerror", t.strError, &l.why) &&
           resolve("mosquitto_connack_string", t.connackString, &l.why) &&
           resolve("mosquitto_int_option", t.intOption, &l.why) &&
           resolve("mosquitto_max_inflight_messages_set", t.maxInflightMessagesSet, &l.why) &&
           resolve("mosquitto_connect_callback_set", t.connectCallbackSet, &l.why) &&
           resolve("mosquitto_disconnect_callback_set", t.disconnectCallbackSet, &l.why) &&
           resolve("mosquitto_publish_callback_set", t.publishCallbackSet, &l.why) &&
           resolve("mosquitto_will_set", t.willSet, &l.why) &&
           resolve("mosquitto_username_pw_set", t.usernamePwSet, &l.why) &&
           resolve("mosquitto_tls_set", t.tlsSet, &l.why) &&
           resolve("mosquitto_connect_async", t.connectAsync, &l.why) &&
           resolve("mosquitto_socket", t.socket, &l.why) &&
           resolve("mosquitto_disconnect", t.disconnect, &l.why) &&
           resolve("mosquitto_loop_read", t.loopRead, &l.why) &&
           resolve("mosquitto_loop_write", t.loopWrite, &l.why) &&
           resolve("mosquitto_loop_misc", t.loopMisc, &l.why) &&
           resolve("mosquitto_want_write", t.wantWrite, &l.why) &&
           resolve("mosquitto_publish", t.publishMessage, &l.why);
    if (l.ok)
        init();
    return l;
}

} // namespace

QString mosquittoLibraryName()
{
    return QString::fromLatin1(kFileName);
}

const MosquittoLib *mosquittoLib(QString *why)
{
    // A function's static, not std::call_once: that one's thread-local state would make the
    // programs link the dynamic loader itself.
    static const Loaded loaded = load();
    if (!loaded.ok && why)
        *why = loaded.why;
    return loaded.ok ? &loaded.table : nullptr;
}

} // namespace publish
