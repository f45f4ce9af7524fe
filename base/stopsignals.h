#pragma once

#include <QObject>
#include <functional>
#include <initializer_list>

// The programs' one way of being stopped: the given signals are turned into a call
// on the event loop through one self-pipe, with the signal that came. The first call installs;
// a later one only adds signals and replaces the call. False when the system refused (errno).
// Here, in the lowest library that every program (the window too) links.
bool onStopSignals(std::initializer_list<int> signalNumbers, QObject *context,
                   std::function<void(int signalNumber)> handler);
