#pragma once

#include "line/linescheduler.h"

#include <functional>

namespace device
{

// Submits one transaction of a session that keeps at most one pending: `pendingId` holds its id
// until its result comes, and the result reaches `done` only while `generation` still has the
// value it had when the request went out (a cancel or a new run moves it on). Both are the
// session's own members, which outlive the transaction: the session withdraws it when it goes.
void submitForRun(modbus::LineScheduler &scheduler, modbus::Transaction t, const int &generation,
                  int &pendingId, std::function<void(const modbus::Result &)> done);

} // namespace device
