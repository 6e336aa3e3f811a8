// Reading PCM WAV files into memory. Nothing from a header sizes an allocation before it has been
// checked against the real size of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/sound.hpp"

namespace platform {

struct WavSound {
  int channels = 0;              // 1 or 2
  int bitsPerSample = 0;         // 8 (unsigned) or 16 (signed little-endian)
  uint32_t sampleRate = 0;       // Hz, never 0
  std::vector<uint8_t> samples;  // whole sample frames only, interleaved
};

// Parses WAV bytes; nullopt when they give no playable sound.
std::optional<WavSound> ParseWav(const uint8_t* data, size_t size);
std::optional<WavSound> ReadWavFile(const std::string& path);

// Every shell's player for a sound file: the file read and checked, then make's player for its
// samples (make: const WavSound& to std::unique_ptr<SoundPlayer>). nullptr when the file gives no
// playable sound or make no player; the game then stays silent for it.
template <typename Make>
std::unique_ptr<SoundPlayer> MakeSoundPlayer(const std::string& path, const Make& make) {
  const std::optional<WavSound> sound = ReadWavFile(path);
  if (!sound) return nullptr;
  return make(*sound);
}

}  // namespace platform
