#include "platform/audio/wav.hpp"

// The "fmt " and "data" chunks are found by walking the RIFF chunks (a canonical file has them at
// 12 and 36), so that headers and metadata are never played as sound. The data chunk's size is
// trusted only when it fits the file: writers that stream leave it 0 or 0xFFFFFFFF.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

namespace platform {
namespace {

constexpr size_t kCanonicalHeaderSize = 44;
constexpr size_t kMaxWavFileBytes = size_t{64} << 20;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Bytes 2..15 of every WAVE sub-format GUID; the first two bytes carry the format tag.
constexpr uint8_t kSubFormatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct Bytes {
  const uint8_t* data;
  size_t size;
};

struct Chunk {
  size_t body = 0;  // offset of the chunk's first byte after its 8-byte header
  uint32_t declaredSize = 0;
};

uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool HasTag(Bytes bytes, size_t offset, const char* tag) {
  return offset + 4 <= bytes.size && std::memcmp(bytes.data + offset, tag, 4) == 0;
}

// Walks the chunks after "WAVE" for the first one named tag. A chunk other than "data" must lie
// wholly inside the file; the data chunk may claim more than is there (it is cut to the file
// later).
std::optional<Chunk> FindChunk(Bytes bytes, const char* tag) {
  size_t offset = 12;
  while (offset + 8 <= bytes.size) {
    Chunk chunk{offset + 8, ReadU32(bytes.data + offset + 4)};
    if (HasTag(bytes, offset, tag)) return chunk;
    size_t remaining = bytes.size - chunk.body;
    if (chunk.declaredSize > remaining) return std::nullopt;
    offset = chunk.body + chunk.declaredSize + (chunk.declaredSize & 1u);
  }
  return std::nullopt;
}

bool IsPcmFormatTag(Bytes bytes, const Chunk& fmt) {
  uint16_t tag = ReadU16(bytes.data + fmt.body);
  if (tag == kFormatPcm) return true;
  if (tag != kFormatExtensible || fmt.declaredSize < 40) return false;
  const uint8_t* guid = bytes.data + fmt.body + 24;
  return ReadU16(guid) == kFormatPcm &&
         std::memcmp(guid + 2, kSubFormatGuidTail, sizeof kSubFormatGuidTail) == 0;
}

// Fills channels, bits and rate from the fmt chunk; false when the format is not one we play.
bool ReadFormat(Bytes bytes, const Chunk& fmt, WavSound& sound) {
  if (fmt.declaredSize < 16 || fmt.declaredSize > bytes.size - fmt.body) return false;
  if (!IsPcmFormatTag(bytes, fmt)) return false;
  sound.channels = ReadU16(bytes.data + fmt.body + 2);
  sound.sampleRate = ReadU32(bytes.data + fmt.body + 4);
  sound.bitsPerSample = ReadU16(bytes.data + fmt.body + 14);
  bool channelsOk = sound.channels == 1 || sound.channels == 2;
  bool bitsOk = sound.bitsPerSample == 8 || sound.bitsPerSample == 16;
  bool rateOk = sound.sampleRate > 0 &&
                sound.sampleRate <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  return channelsOk && bitsOk && rateOk;
}

// The bytes to play: the declared size where it is plausible, else everything up to the end of
// the file, then cut to whole sample frames.
size_t PlayableBytes(Bytes bytes, const Chunk& data, size_t frameBytes) {
  size_t available = bytes.size - std::min(bytes.size, data.body);
  size_t declared = data.declaredSize;
  bool plausible = declared != 0 && declared != 0xFFFFFFFFu && declared <= available;
  size_t playable = plausible ? declared : available;
  return playable - playable % frameBytes;
}

}  // namespace

std::optional<WavSound> ParseWav(const uint8_t* data, size_t size) {
  Bytes bytes{data, size};
  if (data == nullptr || size < kCanonicalHeaderSize) return std::nullopt;
  if (!HasTag(bytes, 0, "RIFF") || !HasTag(bytes, 8, "WAVE")) return std::nullopt;

  // In a canonical file the walk finds "fmt " at 12 and "data" at 36 straight away.
  std::optional<Chunk> fmt = FindChunk(bytes, "fmt ");
  std::optional<Chunk> dataChunk = FindChunk(bytes, "data");
  if (!fmt || !dataChunk) return std::nullopt;

  WavSound sound;
  if (!ReadFormat(bytes, *fmt, sound)) return std::nullopt;
  size_t frameBytes = static_cast<size_t>(sound.channels) * (sound.bitsPerSample / 8);
  size_t playable = PlayableBytes(bytes, *dataChunk, frameBytes);
  sound.samples.assign(data + dataChunk->body, data + dataChunk->body + playable);
  return sound;
}

std::optional<WavSound> ReadWavFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  std::streamoff length = file.tellg();
  if (length < 0 || static_cast<uint64_t>(length) > kMaxWavFileBytes) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), length)) return std::nullopt;
  return ParseWav(bytes.data(), bytes.size());
}

}  // namespace platform
