// `npkalto ctl`: the command-line client of a running viewer's controls on
// the session bus. Never starts a GUI.
#pragma once

namespace npk {

// argv[0] is "ctl". Exit status: 0 done, 1 the control answered E_UNEXPECTED,
// 2 a usage error, 3 no bus, no viewer or no such control.
int RunCtl(int argc, char** argv);

}  // namespace npk
