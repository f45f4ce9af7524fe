#pragma once

#include <QString>
#include <functional>

// What the tool tells the user in a message box: the port panel, the request pipeline and the
// parameter buttons all tell it through one of these, which the window shows.
struct UserMessage {
    enum class Kind { Information, Warning };
    QString text;
    QString title; // empty: the application's title
    Kind kind = Kind::Information;
};
using Messenger = std::function<void(const UserMessage &message)>;
