// What only a desktop run looks up for the start-up: the label font (through fontconfig, or in
// the font folders on Windows) and the best level's file (by the XDG base directory rules, or in
// the local application data on Windows). The browser's entry point hands in its own.
#pragma once

#include <string>

#include "presentation/text_overlay.hpp"
#include "snake/startup.hpp"

namespace coilrun {

// The label font's regular upright face, looked up by family name; when the lookup offers another
// family (its stand-in for a font it lacks) or another face of it (bold, oblique), stops the
// program with a message naming the package to install.
LabelFontFile FindLabelFontFile();

// The best level's file by the XDG base directory rules: $XDG_STATE_HOME when it is an absolute
// path, else $HOME/.local/state; empty when neither gives one. Either argument may be null.
std::string BestLevelPath(const char* xdgStateHome, const char* home);
// The best level's file on Windows: %LOCALAPPDATA%\coilrun\best-level, the per-user folder that
// is not copied between machines; empty when the variable is not an absolute path. May be null.
std::string LocalAppDataBestLevelPath(const char* localAppData);
// The best level's file for this system from the environment; reports on stdout when there is
// none.
std::string BestLevelPathFromEnvironment();

// Settings for a desktop start from the working folder: the font fontconfig finds, nothing else
// looked up (no best level kept, sounds on, Escape quits).
StartupSettings DesktopStartupSettings();

}  // namespace coilrun
