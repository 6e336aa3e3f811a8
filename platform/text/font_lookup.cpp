/*
 * Asks fontconfig for the installed font nearest to a family name. MatchFont opens a session,
 * completes a search pattern, then reads the file, face index and family names from the match. On
 * failure it fills error and returns nullopt; on success error is left untouched.
 */
#include "platform/text/font_lookup.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace platform {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

const char* AsChars(const FcChar8* text) {
  return reinterpret_cast<const char*>(text);
}

// One lookup at start-up is all the game asks of fontconfig, so its configuration and caches are
// released straight after; left for the exit, they show in every leak check.
struct FontconfigSession {
  FontconfigSession() : ok(FcInit() == FcTrue) {}
  ~FontconfigSession() {
    if (ok) FcFini();
  }
  FontconfigSession(const FontconfigSession&) = delete;
  FontconfigSession& operator=(const FontconfigSession&) = delete;
  bool ok;
};

}  // namespace

std::optional<FontMatch> MatchFont(const std::string& family, std::string& error) {
  // Declared before the patterns, so it is destroyed after them: FcFini must not run while they
  // are alive.
  const FontconfigSession session;
  if (!session.ok) {
    error = "fontconfig cannot read its configuration";
    return std::nullopt;
  }
  PatternPtr pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
  // Both substitutions must come before FcFontMatch: the first applies the user's configuration
  // rules, the second fills in what is still unset.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  // Points into match, which owns the string.
  FcChar8* file = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
    error = "fontconfig knows no font for \"" + family + "\"";
    return std::nullopt;
  }
  int index = 0;
  // -1 is neither the regular weight nor the roman slant, so a match without these values does not
  // count as regularUpright.
  int weight = -1;
  int slant = -1;
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
  FontMatch found{.file = AsChars(file),
                  .faceIndex = index,
                  .families = {},
                  .regularUpright = weight == FC_WEIGHT_REGULAR && slant == FC_SLANT_ROMAN};
  FcChar8* name = nullptr;
  // A font may carry several family names: with two, indexes 0 and 1 are added and 2 ends the
  // loop. The nearest font can be of another family than the one asked for, and these names show
  // it.
  for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    found.families.emplace_back(AsChars(name));
  }
  return found;
}

std::string FontInstallAdvice(const std::string&, const std::string& package) {
  return "install the package " + package;
}

}  // namespace platform
