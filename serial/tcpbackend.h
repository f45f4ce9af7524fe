#pragma once

#include "serial/portoptions.h"
#include "serial/serialbackend.h"

#include <memory>

// A network serial server's raw TCP port as a line below the serial calls: open connects to
// the tcp://HOST:PORT it is given (names through `lookup`), bytes pass unchanged, and the line
// settings are kept and reported but change nothing, since the server's own settings decide
// them. A connection that closes is a lost line, as an unplugged adapter is.
std::unique_ptr<SerialBackend> makeTcpBackend(HostLookup lookup);
