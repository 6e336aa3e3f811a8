#include "platform/text/text.hpp"

// Measuring and drawing share one exact scale: sizes are kept in 26.6 fixed point and advances in
// font units, so the image is exactly the measured content and no glyph lands a pixel off. Glyphs
// are drawn unhinted, without kerning (the width is the plain sum of advances), by FreeType's
// anti-aliasing rasteriser writing spans straight into the label's image.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdint>

namespace platform {

struct Font::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_F26Dot6 pixelSize = 0;    // em size last given to FreeType, 26.6 pixels
  int64_t ascenderUnits = 0;   // from the horizontal header, font units above the baseline
  int64_t descenderUnits = 0;  // font units below the baseline, as a positive number

  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

namespace {

constexpr FT_F26Dot6 kMinPixelSize = 1 * 64;
constexpr FT_F26Dot6 kMaxPixelSize = 1024 * 64;
constexpr char32_t kReplacementChar = 0xFFFD;

std::string FreeTypeErrorText(FT_Error error) {
  switch (error) {
    case FT_Err_Cannot_Open_Resource:
      return "cannot open the file";
    case FT_Err_Unknown_File_Format:
      return "not a font file";
    case FT_Err_Invalid_File_Format:
      return "broken font file";
    case FT_Err_Out_Of_Memory:
      return "out of memory";
    default:
      return "FreeType error " + std::to_string(error);
  }
}

// Decodes the code point starting at text[i] and moves i past it. Malformed sequences (stray
// continuation bytes, overlong forms, surrogates, cut-off endings) give U+FFFD and skip one byte.
char32_t NextCodePoint(std::string_view text, size_t& i) {
  auto byte = [&text](size_t at) { return static_cast<uint8_t>(text[at]); };
  uint8_t lead = byte(i);
  int length = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 0;
  if (length == 1) return text[i++];
  if (length == 0 || i + length > text.size()) return ++i, kReplacementChar;
  char32_t code = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return ++i, kReplacementChar;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  bool valid = code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  if (!valid) return ++i, kReplacementChar;
  i += length;
  return code;
}

// Pixels per window unit; a scale that is not positive counts as 1.
float PixelScale(const Label& label) {
  return label.pixelScale > 0.0f ? label.pixelScale : 1.0f;
}

// The label's em size in 26.6 pixels, kept to a sane range (also for NaN or negative sizes).
FT_F26Dot6 PixelSize26(const Label& label) {
  float pixels = label.fontSize * PixelScale(label) * 64.0f;
  if (!(pixels >= kMinPixelSize)) return kMinPixelSize;
  if (pixels >= kMaxPixelSize) return kMaxPixelSize;
  return static_cast<FT_F26Dot6>(pixels + 0.5f);
}

// Font units to 26.6 pixels at the given em size, rounded down, exactly.
int64_t UnitsTo26(int64_t units, FT_F26Dot6 size, int unitsPerEm) {
  int64_t scaled = units * size;
  return scaled >= 0 ? scaled / unitsPerEm : -((-scaled + unitsPerEm - 1) / unitsPerEm);
}

int CeilPixels(int64_t value26) {
  return static_cast<int>((value26 + 63) / 64);
}

struct TextMetrics {
  int widthPx = 0;
  int lineHeightPx = 0;
  int lines = 1;
};

FT_UInt GlyphAdvanceUnits(FT_Face face, char32_t code, FT_Fixed& advance) {
  FT_UInt glyph = FT_Get_Char_Index(face, code);  // 0, the missing-glyph box, when absent
  if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) advance = 0;
  return glyph;
}

// FreeType's face->ascender and descender may come from the OS/2 table, which gives some fonts
// (FreeSans among them) a shorter line than the horizontal header that lays out their lines.
void ReadLineMetrics(Font::Impl& font) {
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(font.face, FT_SFNT_HHEA));
  const bool usable = hhea != nullptr && hhea->Ascender - hhea->Descender > 0;
  font.ascenderUnits = usable ? hhea->Ascender : font.face->ascender;
  font.descenderUnits = -static_cast<int64_t>(usable ? hhea->Descender : font.face->descender);
}

TextMetrics Measure(const Font::Impl& font, std::string_view text, FT_F26Dot6 size) {
  FT_Face face = font.face;
  TextMetrics metrics;
  int64_t lineUnits = 0;
  int64_t widestUnits = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t code = NextCodePoint(text, i);
    if (code == U'\n') {
      ++metrics.lines;
      lineUnits = 0;
      continue;
    }
    FT_Fixed advance = 0;
    GlyphAdvanceUnits(face, code, advance);
    lineUnits += advance;
    widestUnits = std::max(widestUnits, lineUnits);
  }
  int upem = face->units_per_EM;
  metrics.widthPx = CeilPixels(UnitsTo26(widestUnits, size, upem));
  const int64_t lineUnitsHigh = font.ascenderUnits + font.descenderUnits;
  metrics.lineHeightPx = std::max(1, CeilPixels(UnitsTo26(lineUnitsHigh, size, upem)));
  return metrics;
}

struct SpanTarget {
  Texture* image;
};

// Adds coverage to the alpha of the image row the span covers. FreeType's y grows upwards and
// the outline was moved so that scanline y is image row -y - 1.
void BlendSpans(int y, int count, const FT_Span* spans, void* user) {
  Texture& image = *static_cast<SpanTarget*>(user)->image;
  int row = -y - 1;
  if (row < 0 || row >= image.height) return;
  uint8_t* rowPixels = image.rgba.data() + static_cast<size_t>(row) * image.width * 4;
  for (int s = 0; s < count; ++s) {
    int begin = std::max<int>(spans[s].x, 0);
    int end = std::min<int>(spans[s].x + spans[s].len, image.width);
    for (int x = begin; x < end; ++x) {
      uint8_t& alpha = rowPixels[x * 4 + 3];
      alpha = static_cast<uint8_t>(std::min(255, alpha + spans[s].coverage));
    }
  }
}

void ClearImage(Texture& image, int width, int height) {
  image.width = width;
  image.height = height;
  image.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  for (size_t p = 0; p < image.rgba.size(); p += 4)
    image.rgba[p] = image.rgba[p + 1] = image.rgba[p + 2] = 255;
}

// Draws one glyph with its origin at (penX26, baseline26), 26.6 pixels from the image's top-left.
void DrawGlyph(FT_Library library, FT_Face face, FT_UInt glyph, int64_t penX26, int64_t baseline26,
               SpanTarget& target) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return;
  FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(penX26),
                       -static_cast<FT_Pos>(baseline26));
  FT_Raster_Params params{};
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = BlendSpans;
  params.user = &target;
  params.clip_box = {0, -target.image->height, target.image->width, 0};
  FT_Outline_Render(library, &slot->outline, &params);
}

void DrawText(const Font::Impl& font, std::string_view text, FT_F26Dot6 size, int lineHeightPx,
              Texture& image) {
  SpanTarget target{&image};
  int upem = font.face->units_per_EM;
  int64_t ascent26 = UnitsTo26(font.ascenderUnits, size, upem);
  int64_t penUnits = 0;
  int line = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t code = NextCodePoint(text, i);
    if (code == U'\n') {
      ++line;
      penUnits = 0;
      continue;
    }
    FT_Fixed advance = 0;
    FT_UInt glyph = GlyphAdvanceUnits(font.face, code, advance);
    int64_t baseline26 = static_cast<int64_t>(line) * lineHeightPx * 64 + ascent26;
    DrawGlyph(font.library, font.face, glyph, UnitsTo26(penUnits, size, upem), baseline26, target);
    penUnits += advance;
  }
}

}  // namespace

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

std::unique_ptr<Font> Font::Load(const std::string& path, std::string& error, int faceIndex) {
  auto impl = std::make_unique<Impl>();
  auto fail = [&error, &path](const std::string& why) {
    error = "cannot load font " + path + ": " + why;
    return nullptr;
  };
  if (FT_Error e = FT_Init_FreeType(&impl->library); e != 0) return fail(FreeTypeErrorText(e));
  if (FT_Error e = FT_New_Face(impl->library, path.c_str(), faceIndex, &impl->face); e != 0) {
    impl->face = nullptr;
    return fail(FreeTypeErrorText(e));
  }
  if (!FT_IS_SCALABLE(impl->face)) return fail("not a scalable outline font");
  if (FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE) != 0)
    return fail("no Unicode character map");
  if (impl->face->units_per_EM == 0) return fail("broken font file");
  ReadLineMetrics(*impl);
  return std::unique_ptr<Font>(new Font(std::move(impl)));
}

void RasterizeLabel(Label& label) {
  ++label.image->version;
  if (label.font == nullptr) {
    label.contentWidth = label.contentHeight = 0;
    ClearImage(*label.image, 0, 0);
    return;
  }
  Font::Impl& font = *label.font->impl_;
  FT_F26Dot6 size = PixelSize26(label);
  if (size != font.pixelSize && FT_Set_Char_Size(font.face, 0, size, 72, 72) == 0) {
    font.pixelSize = size;
  }
  std::string_view text = label.text.empty() ? std::string_view(" ") : std::string_view(label.text);
  TextMetrics metrics = Measure(font, text, size);
  const float maxWidthPx = label.maxWidth * PixelScale(label);
  // The width is nearly proportional to the size (hinting rounds each advance): one scaled guess,
  // then a few steps down for the rounding.
  for (int tries = 0; label.maxWidth > 0 && static_cast<float>(metrics.widthPx) > maxWidthPx &&
                      size > kMinPixelSize && tries < 8;
       ++tries) {
    const float fitted =
        static_cast<float>(size) * maxWidthPx / static_cast<float>(metrics.widthPx);
    size = std::clamp<FT_F26Dot6>(std::min(static_cast<FT_F26Dot6>(fitted), size - 1),
                                  kMinPixelSize, kMaxPixelSize);
    if (FT_Set_Char_Size(font.face, 0, size, 72, 72) == 0) font.pixelSize = size;
    metrics = Measure(font, text, size);
  }
  int heightPx = metrics.lineHeightPx * metrics.lines;
  label.contentWidth = static_cast<float>(metrics.widthPx) / PixelScale(label);
  label.contentHeight = static_cast<float>(heightPx) / PixelScale(label);
  ClearImage(*label.image, metrics.widthPx, heightPx);
  DrawText(font, text, size, metrics.lineHeightPx, *label.image);
}

NodePtr MakeLabel(const Font& font, std::string_view text, float pixelScale) {
  NodePtr node = MakeNode(NodeKind::Label, "label");
  node->label.font = &font;
  node->label.text = text;
  node->label.pixelScale = pixelScale;
  Texture& image = *node->label.image;
  image.minFilter = image.magFilter = Texture::Filter::Nearest;  // shown pixel for pixel
  image.wrapS = image.wrapT = Texture::Wrap::ClampToEdge;
  RasterizeLabel(node->label);
  return node;
}

void SetLabelText(Node& label, std::string_view text) {
  if (label.label.text == text) return;
  label.label.text.assign(text);  // keeps the string's capacity
  RasterizeLabel(label.label);
}

void SetLabelFontSize(Node& label, float fontSize) {
  if (label.label.fontSize == fontSize) return;
  label.label.fontSize = fontSize;
  RasterizeLabel(label.label);
}

void SetLabelMaxWidth(Node& label, float maxWidth) {
  if (label.label.maxWidth == maxWidth) return;
  label.label.maxWidth = maxWidth;
  RasterizeLabel(label.label);
}

void SetLabelPixelScale(Node& label, float pixelScale) {
  if (label.label.pixelScale == pixelScale) return;
  label.label.pixelScale = pixelScale;
  RasterizeLabel(label.label);
}

}  // namespace platform
