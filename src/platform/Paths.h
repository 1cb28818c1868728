// Where the control finds its files on this platform.
#pragma once

#include <string>

namespace npk {

// $NPKALTO_CONFIG_DIR, else $XDG_CONFIG_HOME/npkalto, else ~/.config/npkalto.
std::string SettingsDirectory();
// SettingsDirectory() + "/NPKalto.ini".
std::string SettingsFilePath();
// SettingsDirectory() + "/NPkalto.jpg", the placeholder picture.
std::string PlaceholderPicturePath();
// $XDG_STATE_HOME/npkalto/NPKaltodebug.log, else ~/.local/state/npkalto/NPKaltodebug.log.
std::string DefaultLogFilePath();
// $XDG_STATE_HOME/npkalto, else ~/.local/state/npkalto: what the viewer keeps
// between runs (the log, the wall's windows).
std::string StateDirectory();
// $XDG_DATA_HOME/npkalto/classes.ini, else ~/.local/share/npkalto/classes.ini.
std::string ClassRegistryPath();
// The user's recording folder unless the settings file names another:
// $XDG_VIDEOS_DIR/NPKalto (the variable, else its line in
// $XDG_CONFIG_HOME/user-dirs.dirs), else ~/Videos/NPKalto.
std::string DefaultRecordingFolder();
std::string CurrentDirectory();
bool DirectoryExists(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace npk
