// What a label costs per frame: setting the text it already shows (the common case, every frame
// of play) against a new text, and what loading the font costs once at start-up.

#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "platform/text/text.hpp"

namespace {

constexpr const char* kFreeSans = "/usr/share/fonts/truetype/freefont/FreeSans.ttf";

std::unique_ptr<platform::Font> LoadFreeSans(benchmark::State& state) {
  std::string error;
  auto font = platform::Font::Load(kFreeSans, error);
  if (!font) state.SkipWithError(error.c_str());
  return font;
}

void BM_LabelSameText(benchmark::State& state) {
  auto font = LoadFreeSans(state);
  if (!font) return;
  auto label = platform::MakeLabel(*font, "42", 1.0f);
  platform::SetLabelFontSize(*label, 32);
  const std::string text = "42";
  for (auto _ : state) {
    platform::SetLabelText(*label, text);
    benchmark::DoNotOptimize(label->label.image->version);
  }
}
BENCHMARK(BM_LabelSameText);

// The level counter's texts, "0" to "100", set in turn: every call rasterises.
void BM_LabelNewText(benchmark::State& state) {
  auto font = LoadFreeSans(state);
  if (!font) return;
  std::array<std::string, 101> texts;
  for (size_t i = 0; i < texts.size(); ++i) texts[i] = std::to_string(i);
  auto label = platform::MakeLabel(*font, "100", 1.0f);
  platform::SetLabelFontSize(*label, static_cast<float>(state.range(0)));
  size_t next = 0;
  for (auto _ : state) {
    platform::SetLabelText(*label, texts[next]);
    next = (next + 1) % texts.size();
    benchmark::DoNotOptimize(label->label.image->rgba.data());
  }
}
BENCHMARK(BM_LabelNewText)->Arg(32)->Arg(72);

void BM_FontLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto font = LoadFreeSans(state);
    benchmark::DoNotOptimize(font.get());
  }
}
BENCHMARK(BM_FontLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
