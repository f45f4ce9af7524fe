#pragma once

#include <QString>
#include <mosquitto.h>

// libmosquitto (and the TLS libraries it brings) is loaded when MQTT is first used, not linked:
// a command that reads one register starts without relocating them. mosquitto.h gives the types
// and the signatures; every call goes through this table.
namespace publish
{

struct MosquittoLib {
    decltype(&::mosquitto_new) create;
    decltype(&::mosquitto_destroy) destroy;
    decltype(&::mosquitto_strerror) strError;
    decltype(&::mosquitto_connack_string) connackString;
    decltype(&::mosquitto_int_option) intOption;
    decltype(&::mosquitto_max_inflight_messages_set) maxInflightMessagesSet;
    decltype(&::mosquitto_connect_callback_set) connectCallbackSet;
    decltype(&::mosquitto_disconnect_callback_set) disconnectCallbackSet;
    decltype(&::mosquitto_publish_callback_set) publishCallbackSet;
    decltype(&::mosquitto_will_set) willSet;
    decltype(&::mosquitto_username_pw_set) usernamePwSet;
    decltype(&::mosquitto_tls_set) tlsSet;
    decltype(&::mosquitto_connect_async) connectAsync;
    decltype(&::mosquitto_socket) socket;
    decltype(&::mosquitto_disconnect) disconnect;
    decltype(&::mosquitto_loop_read) loopRead;
    decltype(&::mosquitto_loop_write) loopWrite;
    decltype(&::mosquitto_loop_misc) loopMisc;
    decltype(&::mosquitto_want_write) wantWrite;
    decltype(&::mosquitto_publish) publishMessage;
};

// The library's file as the system names it ("libmosquitto.so.1", "mosquitto.dll").
QString mosquittoLibraryName();

// The table, loaded and the library initialised on the first call of the process. Null when
// the library cannot be loaded or lacks a function, with the system's reason in *why (the same
// on every call: the library is not looked for again).
const MosquittoLib *mosquittoLib(QString *why);

} // namespace publish
