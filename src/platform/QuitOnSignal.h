// Ends the application's event loop on SIGTERM and SIGINT, so that windows,
// sockets and files are closed as on a normal exit.
#pragma once

class QCoreApplication;

namespace npk {

// False when the handlers could not be installed.
bool QuitOnTerminationSignals(QCoreApplication& app);

}  // namespace npk
