// The committed sound effects: each one loads, keeps the canonical 44-byte layout the game's
// files promise, stays short, starts and ends in silence (no click) and never comes near clipping.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/wav.hpp"

namespace {

struct EffectCase {
  const char* file;
  double maxSeconds;
};

const EffectCase kEffects[] = {
    {"menu.wav", 1.5},         {"start.wav", 1.5},        {"eat.wav", 0.15},
    {"out_of_field.wav", 1.5}, {"self_collide.wav", 1.5}, {"gameover.wav", 2.5},
};

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(SoundAssets, CanonicalShortQuietAtBothEndsAndNeverClipped) {
  for (const EffectCase& effect : kEffects) {
    SCOPED_TRACE(effect.file);
    std::string path = std::string(COILRUN_SOURCE_DIR) + "/assets/sfx/" + effect.file;
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "fmt ");
    EXPECT_EQ(U32At(bytes, 16), 16u);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(U32At(bytes, 40), bytes.size() - 44);  // nothing follows the samples

    auto sound = platform::ReadWavFile(path);
    ASSERT_TRUE(sound.has_value());
    EXPECT_EQ(sound->bitsPerSample, 16);
    EXPECT_EQ(sound->sampleRate, 22050u);
    size_t frames = sound->samples.size() / (2 * sound->channels);
    EXPECT_LE(frames, effect.maxSeconds * sound->sampleRate);

    std::vector<int> samples;
    for (size_t at = 0; at + 1 < sound->samples.size(); at += 2) {
      samples.push_back(static_cast<int16_t>(sound->samples[at] | (sound->samples[at + 1] << 8)));
    }
    int peak = 0;
    for (int s : samples) peak = std::max(peak, std::abs(s));
    EXPECT_LE(peak, 23197);  // -3 dBFS
    EXPECT_GT(peak, 3277);   // and not near silent (-20 dBFS)
    EXPECT_LE(std::abs(samples.front()), 328);
    EXPECT_LE(std::abs(samples.back()), 328);
  }
}

}  // namespace
