#include "session/runrequest.h"

namespace device
{

void submitForRun(modbus::LineScheduler &scheduler, modbus::Transaction t, const int &generation,
                  int &pendingId, std::function<void(const modbus::Result &)> done)
{
    t.done = [&generation, &pendingId, sentIn = generation,
              done = std::move(done)](const modbus::Result &result) {
        if (sentIn != generation)
            return;
        pendingId = 0;
        done(result);
    };
    pendingId = scheduler.submit(std::move(t));
}

} // namespace device
