#pragma once

#include "serial/portoptions.h"

// The system's resolver through Qt Network: a literal address at once, a name when the
// resolver answers.
HostLookup networkHostLookup();
