// Fuzz target: WAV bytes through the reader. Any input either gives a sound or none; a sound's
// samples are whole frames and never more than the input held.
#include <cstdint>
#include <cstdlib>

#include "platform/audio/wav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto sound = platform::ParseWav(data, size);
  if (!sound) return 0;
  const size_t frameBytes =
      static_cast<size_t>(sound->channels) * static_cast<size_t>(sound->bitsPerSample / 8);
  if (frameBytes == 0 || sound->samples.size() % frameBytes != 0 || sound->samples.size() > size ||
      sound->sampleRate == 0) {
    std::abort();
  }
  return 0;
}
