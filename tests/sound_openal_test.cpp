// The sound players end to end: OpenAL Soft's wave-file backend stands in for the sound card and
// writes the real-time mix to a file, which the test reads back with our own WAV reader. Timing
// follows the wall clock, so the checks look for the shape of the mix (bursts, overlaps, lengths)
// with generous margins rather than exact sample positions.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/openal_sound.hpp"
#include "platform/audio/wav.hpp"

namespace {

using platform::AudioDevice;
using platform::WavSound;

constexpr uint32_t kRate = 44100;
constexpr size_t kBlock = kRate / 200;  // 5 ms analysis blocks

void Sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// A tone of the given length, followed by silence up to totalSeconds, in any of the four layouts.
WavSound Tone(double hz, double toneSeconds, double totalSeconds, int channels = 1, int bits = 16) {
  WavSound sound{channels, bits, kRate, {}};
  auto frames = static_cast<size_t>(totalSeconds * kRate);
  auto toneFrames = static_cast<size_t>(toneSeconds * kRate);
  for (size_t i = 0; i < frames; ++i) {
    double x = i < toneFrames ? 0.5 * std::sin(2 * std::numbers::pi * hz * i / kRate) : 0.0;
    for (int c = 0; c < channels; ++c) {
      if (bits == 8) {
        sound.samples.push_back(static_cast<uint8_t>(128 + std::lround(x * 127)));
      } else {
        auto v = static_cast<int16_t>(std::lround(x * 32767));
        sound.samples.push_back(static_cast<uint8_t>(v & 0xFF));
        sound.samples.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
      }
    }
  }
  return sound;
}

class SoundOpenAl : public testing::Test {
 protected:
  // OpenAL Soft reads its configuration once, before the first device opens; the wave backend
  // then rewrites the capture file each time a device opens.
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() / ("coilrun_sound_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream ini(dir_ / "alsoft.ini");
    ini << "[general]\ndrivers=wave\nsample-type=int16\nchannels=stereo\nfrequency=" << kRate
        << "\ndither=false\noutput-limiter=false\n[wave]\nfile=" << Capture() << "\n";
    ini.close();
    setenv("ALSOFT_CONF", (dir_ / "alsoft.ini").c_str(), 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  static std::string Capture() { return (dir_ / "capture.wav").string(); }

  // The left channel of the last capture, as floats from -1 to 1.
  static std::vector<float> ReadCapture() {
    auto capture = platform::ReadWavFile(Capture());
    EXPECT_TRUE(capture.has_value());
    std::vector<float> left;
    if (!capture || capture->bitsPerSample != 16) return left;
    size_t frameBytes = 2 * capture->channels;
    for (size_t at = 0; at + frameBytes <= capture->samples.size(); at += frameBytes) {
      auto v = static_cast<int16_t>(capture->samples[at] | (capture->samples[at + 1] << 8));
      left.push_back(v / 32768.0f);
    }
    return left;
  }

  static std::filesystem::path dir_;
};

std::filesystem::path SoundOpenAl::dir_;

// Root mean square of each 5 ms block.
std::vector<float> BlockLevels(const std::vector<float>& signal) {
  std::vector<float> levels;
  for (size_t at = 0; at + kBlock <= signal.size(); at += kBlock) {
    double sum = 0;
    for (size_t i = at; i < at + kBlock; ++i) sum += signal[i] * signal[i];
    levels.push_back(static_cast<float>(std::sqrt(sum / kBlock)));
  }
  return levels;
}

constexpr float kLoud = 0.05f;

size_t LoudBlocks(const std::vector<float>& levels) {
  return std::count_if(levels.begin(), levels.end(), [](float l) { return l > kLoud; });
}

// Blocks where each run of loud blocks starts.
std::vector<size_t> BurstStarts(const std::vector<float>& levels) {
  std::vector<size_t> starts;
  for (size_t b = 0; b < levels.size(); ++b) {
    if (levels[b] > kLoud && (b == 0 || levels[b - 1] <= kLoud)) starts.push_back(b);
  }
  return starts;
}

// Strength of one frequency in signal[at, at + count), by the Goertzel recurrence.
double Strength(const std::vector<float>& signal, size_t at, size_t count, double hz) {
  double k = 2 * std::cos(2 * std::numbers::pi * hz / kRate);
  double s1 = 0, s2 = 0;
  for (size_t i = at; i < at + count; ++i) {
    double s0 = signal[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return std::sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / count;
}

TEST_F(SoundOpenAl, EveryLayoutPlaysForItsLength) {
  struct Layout {
    int channels, bits;
  };
  for (Layout layout : {Layout{1, 8}, Layout{1, 16}, Layout{2, 8}, Layout{2, 16}}) {
    SCOPED_TRACE(testing::Message() << layout.channels << " channels, " << layout.bits << " bits");
    {
      auto device = AudioDevice::Open();
      ASSERT_NE(device, nullptr);
      auto player = device->MakePlayer(Tone(440, 0.2, 0.2, layout.channels, layout.bits));
      ASSERT_NE(player, nullptr);
      player->Play();
      Sleep(0.45);
    }
    size_t loud = LoudBlocks(BlockLevels(ReadCapture()));
    EXPECT_GE(loud, 30u);  // 0.2 s is 40 blocks; a wrong sample width halves or doubles it
    EXPECT_LE(loud, 50u);
  }
}

TEST_F(SoundOpenAl, PlayRestartsAPlayingSoundAndReplaysAFinishedOne) {
  auto device = AudioDevice::Open();
  ASSERT_NE(device, nullptr);
  auto player = device->MakePlayer(Tone(440, 0.05, 0.25));
  ASSERT_NE(player, nullptr);
  player->Play();
  Sleep(0.12);
  player->Play();  // still playing its silent tail: starts over
  Sleep(0.5);
  player->Play();  // finished: plays again
  Sleep(0.3);
  device->Close();

  std::vector<size_t> bursts = BurstStarts(BlockLevels(ReadCapture()));
  ASSERT_EQ(bursts.size(), 3u);
  EXPECT_GE(bursts[1] - bursts[0], 10u);  // 120 ms is 24 blocks, the burst alone 10
  EXPECT_LE(bursts[1] - bursts[0], 80u);
  EXPECT_GE(bursts[2] - bursts[1], 60u);  // 500 ms is 100 blocks
}

TEST_F(SoundOpenAl, DifferentEffectsOverlap) {
  auto device = AudioDevice::Open();
  ASSERT_NE(device, nullptr);
  auto low = device->MakePlayer(Tone(440, 0.6, 0.6));
  auto high = device->MakePlayer(Tone(1000, 0.6, 0.6));
  ASSERT_TRUE(low && high);
  low->Play();
  Sleep(0.2);
  high->Play();
  Sleep(0.8);
  device->Close();

  std::vector<float> signal = ReadCapture();
  constexpr size_t kWindow = kRate / 50;  // 20 ms: a whole number of periods of both tones
  size_t both = 0, lowOnly = 0, highOnly = 0;
  for (size_t at = 0; at + kWindow <= signal.size(); at += kWindow) {
    bool hasLow = Strength(signal, at, kWindow, 440) > 0.05;
    bool hasHigh = Strength(signal, at, kWindow, 1000) > 0.05;
    both += hasLow && hasHigh;
    lowOnly += hasLow && !hasHigh;
    highOnly += hasHigh && !hasLow;
  }
  EXPECT_GE(both, 10u);  // about 0.4 s of 0.6 s is shared: 20 windows
  EXPECT_GE(lowOnly, 4u);
  EXPECT_GE(highOnly, 4u);
}

TEST_F(SoundOpenAl, PlayersAfterCloseAndOddSoundsAreHarmless) {
  auto device = AudioDevice::Open();
  ASSERT_NE(device, nullptr);
  auto silent = device->MakePlayer(WavSound{1, 16, kRate, {}});
  ASSERT_NE(silent, nullptr);  // a file with no samples still gets a player
  silent->Play();

  EXPECT_EQ(device->MakePlayer(WavSound{3, 16, kRate, std::vector<uint8_t>(6)}), nullptr);
  EXPECT_EQ(device->MakePlayer(WavSound{1, 24, kRate, std::vector<uint8_t>(6)}), nullptr);
  EXPECT_EQ(device->MakePlayer(WavSound{1, 16, kRate, std::vector<uint8_t>(3)}), nullptr);
  EXPECT_EQ(device->MakePlayer(WavSound{1, 16, 0, std::vector<uint8_t>(4)}), nullptr);

  auto early = device->MakePlayer(Tone(440, 0.1, 0.1));
  auto late = device->MakePlayer(Tone(440, 0.1, 0.1));
  ASSERT_TRUE(early && late);
  early->Play();
  early.reset();  // releases its own source while the device is open
  device->Close();
  late->Play();  // the device is gone: nothing happens
  device->Close();
  EXPECT_EQ(device->MakePlayer(Tone(440, 0.1, 0.1)), nullptr);
}

size_t ThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// A device at rest stops its mixing thread, which otherwise mixes silence many times a second;
// a sound that is playing keeps it awake, and the next sound wakes it.
TEST_F(SoundOpenAl, ADeviceRestsOnlyWhenSilentAndTheNextSoundWakesIt) {
  auto device = AudioDevice::Open();
  ASSERT_NE(device, nullptr);
  auto player = device->MakePlayer(Tone(440, 0.1, 0.1));
  ASSERT_NE(player, nullptr);
  const size_t awake = ThreadCount();
  player->Play();
  EXPECT_FALSE(device->Rest()) << "a playing sound is no rest";
  EXPECT_EQ(ThreadCount(), awake) << "at rest while a sound played";
  Sleep(0.3);
  EXPECT_TRUE(device->Rest());
  EXPECT_EQ(ThreadCount(), awake - 1) << "still mixing, with nothing to play";
  player->Play();
  EXPECT_EQ(ThreadCount(), awake) << "a sound did not wake the device";
  Sleep(0.3);
  device->Rest();
  EXPECT_EQ(ThreadCount(), awake - 1) << "the sound did not end, or the device did not rest";
}

}  // namespace
