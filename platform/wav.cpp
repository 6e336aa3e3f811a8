#include "platform/wav.hpp"

// Placeholder until the WAV reader lands.
namespace platform {
std::optional<WavSound> ParseWav(const uint8_t*, size_t) { return std::nullopt; }
std::optional<WavSound> ReadWavFile(const std::string&) { return std::nullopt; }
}  // namespace platform
