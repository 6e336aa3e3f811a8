// Fonts by family name through fontconfig, the desktop's own font lookup, so that the game finds
// its font wherever the system keeps it. Windows has no such lookup: there the font is a file named
// for its family, in a fonts/ folder beside the program or in the user's or the system's fonts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FontMatch {
  std::string file;                   // the font file fontconfig chose
  int faceIndex = 0;                  // the face within that file (a collection holds several)
  std::vector<std::string> families;  // the family names that face carries
  bool regularUpright = false;        // the face is of regular weight and upright
};

// The regular upright outline face fontconfig picks for family. Fontconfig always picks
// something when it knows any font at all (another family, or the bold face of this one when
// that is all it has), so the caller judges the families and the face of the match.
// Returns nullopt and fills error when fontconfig gives no file.
std::optional<FontMatch> MatchFont(const std::string& family, std::string& error);

// What a player does to get a missing font: install the package named (which has it), or on
// Windows put the file back where the game looks.
std::string FontInstallAdvice(const std::string& family, const std::string& package);

}  // namespace platform
