// `npkalto discover`: finds the ONVIF cameras of the network by a WS-Discovery
// probe, prints each with what it says of itself (and, given a login, its
// profiles' stream and snapshot URIs), and with --add appends the new ones to
// the cameras file. Never starts a GUI.
#pragma once

namespace npk {

// argv[0] is "discover". Exit status: 0 a device answered; 1 none did, or the
// cameras file could not be written; 2 a usage error; 3 the probe could not
// be sent.
int RunDiscover(int argc, char** argv);

}  // namespace npk
