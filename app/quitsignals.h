#pragma once

// Ends the run on SIGTERM, SIGHUP and SIGINT as the window's close box does: the windows close
// (the port with them) and the event loop ends. Call once, after the application object exists.
bool quitOnTerminationSignals();
