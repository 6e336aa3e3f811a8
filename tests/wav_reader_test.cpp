// The WAV reader against files written by others (tests/data/wav, described in its FILES.tsv) and
// against a few hand-built layouts: which files give a sound, and exactly which bytes it plays.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/wav.hpp"

namespace {

using platform::ParseWav;
using platform::ReadWavFile;

// Binary mode keeps each byte as stored. A file that can't be opened gives an empty vector, not an
// error.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What one file must give. When plays is false the remaining fields are unused.
struct CorpusCase {
  const char* file;
  bool plays;
  int channels;
  int bits;
  uint32_t rate;
  // In the plain layout this is 44: 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk
  // header.
  size_t dataOffset;  // where the played bytes start in the file
  // Whole frames only. Half a second of 16-bit stereo at 44100 is 22050 frames of 4 bytes, 88200
  // in all.
  size_t dataBytes;
};

// A row for a file that must be refused.
constexpr CorpusCase None(const char* file) {
  return {file, false, 0, 0, 0, 0, 0};
}

// clang-format off
const CorpusCase kCorpus[] = {
    {"valid/mono8_22050_0frames.wav",     true, 1, 8,  22050, 44, 0},
    {"valid/mono8_22050_1frame.wav",      true, 1, 8,  22050, 44, 1},
    {"valid/mono8_44100_0frames.wav",     true, 1, 8,  44100, 44, 0},
    {"valid/mono8_44100_1frame.wav",      true, 1, 8,  44100, 44, 1},
    {"valid/mono8_48000_0frames.wav",     true, 1, 8,  48000, 44, 0},
    {"valid/mono8_48000_1frame.wav",      true, 1, 8,  48000, 44, 1},
    {"valid/mono8_44100_0.5s.wav",        true, 1, 8,  44100, 44, 22050},
    {"valid/mono16_22050_0frames.wav",    true, 1, 16, 22050, 44, 0},
    {"valid/mono16_22050_1frame.wav",     true, 1, 16, 22050, 44, 2},
    {"valid/mono16_44100_0frames.wav",    true, 1, 16, 44100, 44, 0},
    {"valid/mono16_44100_1frame.wav",     true, 1, 16, 44100, 44, 2},
    {"valid/mono16_48000_0frames.wav",    true, 1, 16, 48000, 44, 0},
    {"valid/mono16_48000_1frame.wav",     true, 1, 16, 48000, 44, 2},
    {"valid/mono16_44100_0.5s.wav",       true, 1, 16, 44100, 44, 44100},
    {"valid/stereo8_22050_0frames.wav",   true, 2, 8,  22050, 44, 0},
    {"valid/stereo8_22050_1frame.wav",    true, 2, 8,  22050, 44, 2},
    {"valid/stereo8_44100_0frames.wav",   true, 2, 8,  44100, 44, 0},
    {"valid/stereo8_44100_1frame.wav",    true, 2, 8,  44100, 44, 2},
    {"valid/stereo8_48000_0frames.wav",   true, 2, 8,  48000, 44, 0},
    {"valid/stereo8_48000_1frame.wav",    true, 2, 8,  48000, 44, 2},
    {"valid/stereo8_44100_0.5s.wav",      true, 2, 8,  44100, 44, 44100},
    {"valid/stereo16_22050_0frames.wav",  true, 2, 16, 22050, 44, 0},
    {"valid/stereo16_22050_1frame.wav",   true, 2, 16, 22050, 44, 4},
    {"valid/stereo16_44100_0frames.wav",  true, 2, 16, 44100, 44, 0},
    {"valid/stereo16_44100_1frame.wav",   true, 2, 16, 44100, 44, 4},
    {"valid/stereo16_48000_0frames.wav",  true, 2, 16, 48000, 44, 0},
    {"valid/stereo16_48000_1frame.wav",   true, 2, 16, 48000, 44, 4},
    {"valid/stereo16_44100_0.5s.wav",     true, 2, 16, 44100, 44, 88200},
    None("bad/empty.wav"),
    None("bad/10_bytes.wav"),
    None("bad/43_bytes.wav"),
    // The header promises 22050 bytes, the file has none: a silent sound, not header bytes.
    {"bad/header_only_44_bytes.wav",      true, 1, 16, 22050, 44, 0},
    None("bad/mark_RIFX.wav"),
    None("bad/mark_not_WAVE.wav"),
    None("bad/channels_3.wav"),
    None("bad/channels_0.wav"),
    None("bad/bits_24.wav"),
    None("bad/float32.wav"),
    {"bad/odd_byte_count_mono16.wav",     true, 1, 16, 22050, 44, 22050},
    {"bad/size_fields_huge.wav",          true, 1, 16, 22050, 44, 22050},
    {"bad/list_chunk_after_data.wav",     true, 1, 16, 22050, 44, 22050},
    {"tools/ffmpeg_bitexact_pcm16.wav",   true, 1, 16, 22050, 44, 22050},
    {"tools/ffmpeg_default_pcm16.wav",    true, 1, 16, 22050, 78, 22050},
    None("tools/sox_ext_24bit_stereo.wav"),
    {"tools/sox_pcm16_mono.wav",          true, 1, 16, 22050, 44, 22050},
    {"tools/sox_u8_mono.wav",             true, 1, 8,  8000,  44, 4000},
};
// clang-format on

TEST(WavReader, CorpusGivesExactlyTheSampleBytes) {
  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(c.file);
    std::string path = std::string(COILRUN_TEST_DATA) + "/wav/" + c.file;
    // Needed because a missing file gives no sound either: without this check, a row made by None
    // would pass with its file absent.
    ASSERT_TRUE(std::filesystem::exists(path));
    auto sound = ReadWavFile(path);
    ASSERT_EQ(sound.has_value(), c.plays);
    if (!sound) continue;
    EXPECT_EQ(sound->channels, c.channels);
    EXPECT_EQ(sound->bitsPerSample, c.bits);
    EXPECT_EQ(sound->sampleRate, c.rate);
    std::vector<uint8_t> bytes = ReadBytes(path);
    // Guards the iterator arithmetic below against a short file or a wrong row.
    ASSERT_LE(c.dataOffset + c.dataBytes, bytes.size());
    // The expected samples are cut straight from the file by the table's offsets, so the reader's
    // own chunk search has no part in them.
    std::vector<uint8_t> expected(bytes.begin() + c.dataOffset,
                                  bytes.begin() + c.dataOffset + c.dataBytes);
    EXPECT_EQ(sound->samples, expected);
  }
}

// Goes from the index to the table: a file added to the index without a row in kCorpus fails here,
// so it can't go untested unnoticed.
TEST(WavReader, EveryCorpusFileIsInTheTable) {
  std::ifstream index(std::string(COILRUN_TEST_DATA) + "/wav/FILES.tsv");
  std::string line;
  std::getline(index, line);  // column names
  size_t listed = 0;
  while (std::getline(index, line)) {
    // Takes the first column. With no tab on the line, find returns npos and the whole line is the
    // name.
    std::string file = line.substr(0, line.find('\t'));
    bool found = false;
    for (const CorpusCase& c : kCorpus) found = found || file == c.file;
    EXPECT_TRUE(found) << file;
    ++listed;
  }
  // An index that can't be opened yields no lines, and the loop would then pass without checking
  // anything.
  EXPECT_GT(listed, 0u);
}

// Builds RIFF/WAVE bytes chunk by chunk; the RIFF size field is filled in by Bytes().
class WavBuilder {
 public:
  // The four zeros hold the place of the size field until the total length is known.
  WavBuilder() : bytes_{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'} {}

  // Writes the 16-byte form, with bytes per second and bytes per frame worked out from the other
  // values. For one channel, 8000 Hz and 16 bits they are 16000 and 2.
  WavBuilder& Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::vector<uint8_t> body(16);
    Put16(body, 0, tag);
    Put16(body, 2, channels);
    Put32(body, 4, rate);
    Put32(body, 8, rate * channels * bits / 8);
    Put16(body, 12, static_cast<uint16_t>(channels * bits / 8));
    Put16(body, 14, bits);
    return Chunk("fmt ", body);
  }

  // A 40-byte extensible fmt chunk whose sub-format GUID carries subTag.
  WavBuilder& FmtExtensible(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits) {
    // Writes the plain 16-byte chunk first; the steps below turn it into the long form in place,
    // which works only while it is the last thing in the buffer.
    Fmt(0xFFFE, channels, rate, bits);
    // 16 + 24 makes the 40 bytes. Fields not set below, such as the channel mask at offset 4, stay
    // zero.
    std::vector<uint8_t> extra(24);
    // The count of extension bytes that follow this field: 24 less its own 2.
    Put16(extra, 0, 22);
    Put16(extra, 2, bits);
    // The GUID fills the last 16 bytes: subTag in its first two, then the 14 bytes of tail.
    Put16(extra, 8, subTag);
    const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    std::memcpy(extra.data() + 10, tail, sizeof tail);
    // The buffer now ends with the 4-byte size field and the 16-byte body, so the size field
    // starts 20 bytes from the end. This must come before the insert below, which moves the end.
    Put32(bytes_, bytes_.size() - 20, 40);
    bytes_.insert(bytes_.end(), extra.begin(), extra.end());
    return *this;
  }

  // The ordinary case: the declared size is the true body size.
  WavBuilder& Chunk(const char* tag, const std::vector<uint8_t>& body) {
    return Chunk(tag, static_cast<uint32_t>(body.size()), body);
  }

  // A chunk whose size field says declaredSize whatever the body holds; odd bodies get a pad byte.
  WavBuilder& Chunk(const char* tag, uint32_t declaredSize, const std::vector<uint8_t>& body) {
    // Exactly four characters are copied, so a tag needs at least four, spaces included, as in
    // "fmt ".
    bytes_.insert(bytes_.end(), tag, tag + 4);
    std::vector<uint8_t> size(4);
    Put32(size, 0, declaredSize);
    bytes_.insert(bytes_.end(), size.begin(), size.end());
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    // The pad byte is not counted in the size field. A body of {9, 9, 9} declares 3 and takes up
    // 4, and a reader has to step over the fourth to find the next chunk.
    if (body.size() % 2 == 1) bytes_.push_back(0);
    return *this;
  }

  WavBuilder& Raw(const std::vector<uint8_t>& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }

  // Fills in the size on a copy, leaving the builder as it was. The field leaves out the first 8
  // bytes: a 50-byte file stores 42.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out = bytes_;
    Put32(out, 4, static_cast<uint32_t>(out.size() - 8));
    return out;
  }

 private:
  // Low byte first, as RIFF requires: 8000 is 0x1F40 and is stored as 0x40, 0x1F. The vector must
  // already be long enough, since neither helper grows it.
  static void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
  }
  static void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
  }
  std::vector<uint8_t> bytes_;
};

// Six bytes are whole frames for each format used here except 16-bit stereo, whose 4-byte frames
// leave two bytes over.
const std::vector<uint8_t> kSix = {1, 2, 3, 4, 5, 6};

struct LayoutCase {
  const char* what;
  std::vector<uint8_t> bytes;
  bool plays;
  // Compared only when the case plays, so it is left empty for refused layouts.
  std::vector<uint8_t> samples;
};

TEST(WavReader, HandBuiltLayouts) {
  // The accepted cases show that chunks may come in either order and that a data size of 0 or
  // 0xFFFFFFFF means up to the end of the file. The refused files are all longer than 44 bytes,
  // some thanks to an extra LIST chunk, so that length alone can't explain the refusal: the one
  // without a fmt chunk is 12 + 14 + 14 + 14 = 54. In the case of the LIST chunk claiming 1000
  // bytes, the real data chunk lies inside the claimed range and is not found.
  const LayoutCase cases[] = {
      {"canonical", WavBuilder().Fmt(1, 1, 8000, 16).Chunk("data", kSix).Bytes(), true, kSix},
      {"streamed: data size 0, samples to the end",
       WavBuilder().Fmt(1, 1, 8000, 16).Chunk("data", 0, kSix).Bytes(), true, kSix},
      {"streamed: data size 0xFFFFFFFF",
       WavBuilder().Fmt(1, 2, 8000, 8).Chunk("data", 0xFFFFFFFF, kSix).Bytes(), true, kSix},
      {"a stray byte after the data is not a sample",
       WavBuilder().Fmt(1, 1, 8000, 8).Chunk("data", {1, 2, 3}).Bytes(),
       true,
       {1, 2, 3}},
      {"truncated to whole stereo16 frames",
       WavBuilder().Fmt(1, 2, 8000, 16).Chunk("data", kSix).Bytes(),
       true,
       {1, 2, 3, 4}},
      {"odd-sized chunk before data is padded",
       WavBuilder().Fmt(1, 1, 8000, 8).Chunk("LIST", {9, 9, 9}).Chunk("data", kSix).Bytes(), true,
       kSix},
      {"fmt after data", WavBuilder().Chunk("data", kSix).Fmt(1, 1, 8000, 8).Bytes(), true, kSix},
      {"18-byte fmt chunk",
       WavBuilder()
           .Chunk("fmt ", {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0})
           .Chunk("data", kSix)
           .Bytes(),
       true, kSix},
      {"extensible PCM", WavBuilder().FmtExtensible(1, 1, 8000, 16).Chunk("data", kSix).Bytes(),
       true, kSix},
      {"extensible float",
       WavBuilder().FmtExtensible(3, 1, 8000, 16).Chunk("data", kSix).Bytes(),
       false,
       {}},
      {"A-law", WavBuilder().Fmt(6, 1, 8000, 8).Chunk("data", kSix).Bytes(), false, {}},
      {"mu-law", WavBuilder().Fmt(7, 1, 8000, 8).Chunk("data", kSix).Bytes(), false, {}},
      {"ADPCM", WavBuilder().Fmt(2, 1, 8000, 16).Chunk("data", kSix).Bytes(), false, {}},
      {"sample rate 0", WavBuilder().Fmt(1, 1, 0, 16).Chunk("data", kSix).Bytes(), false, {}},
      {"no data chunk",
       WavBuilder().Fmt(1, 1, 8000, 16).Chunk("LIST", kSix).Chunk("LIST", kSix).Bytes(),
       false,
       {}},
      {"no fmt chunk",
       WavBuilder().Chunk("LIST", kSix).Chunk("data", kSix).Chunk("LIST", kSix).Bytes(),
       false,
       {}},
      {"chunk claiming more than the file hides the data",
       WavBuilder().Fmt(1, 1, 8000, 16).Chunk("LIST", 1000, kSix).Chunk("data", kSix).Bytes(),
       false,
       {}},
      {"extensible fmt chunk cut off by the end of the file",
       WavBuilder()
           .Chunk("data", kSix)
           .Chunk("fmt ", 40,
                  {0xFE, 0xFF, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 22, 0, 16, 0})
           .Bytes(),
       false,
       {}},
      {"fmt chunk too short",
       WavBuilder().Chunk("fmt ", {1, 0, 1, 0}).Chunk("data", kSix).Chunk("LIST", kSix).Bytes(),
       false,
       {}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto sound = ParseWav(c.bytes.data(), c.bytes.size());
    // Stops at the first wrong verdict, since the samples can't be compared without a sound.
    ASSERT_EQ(sound.has_value(), c.plays);
    if (sound) {
      EXPECT_EQ(sound->samples, c.samples);
    }
  }
}

TEST(WavReader, EveryCutOfAFileIsSafe) {
  // The file is 62 bytes long and its samples start at byte 56, so the cuts fall within the
  // header, within each chunk and between chunks.
  std::vector<uint8_t> bytes =
      WavBuilder().Fmt(1, 1, 8000, 8).Chunk("LIST", {9, 9, 9}).Chunk("data", kSix).Bytes();
  // Runs from no bytes at all, where data() may be null, to the whole file.
  for (size_t size = 0; size <= bytes.size(); ++size) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + size);  // exact size for ASan
    auto sound = ParseWav(cut.data(), cut.size());
    if (sound) {
      // Whether a given cut plays is left open; what counts is that no cut yields more samples
      // than there were bytes.
      EXPECT_LE(sound->samples.size(), size);
    }
  }
}

TEST(WavReader, RefusesMissingAndOversizedFiles) {
  EXPECT_FALSE(ReadWavFile("/nonexistent/coilrun.wav"));
  auto dir = std::filesystem::temp_directory_path() / "coilrun_wav_reader_test";
  std::filesystem::create_directories(dir);
  // A directory exists and can even be opened as a stream on Linux, so it is a different case from
  // the missing path above.
  EXPECT_FALSE(ReadWavFile(dir.string()));

  auto big = dir / "big.wav";
  // The data size 0xFFFFFFFF means up to the end of the file, so this header is acceptable in
  // itself and the file's length is what is left to refuse.
  std::vector<uint8_t> header =
      WavBuilder().Fmt(1, 1, 8000, 8).Chunk("data", 0xFFFFFFFF, {}).Bytes();
  {
    // The enclosing block closes the stream, which puts the header on disk before the file is
    // stretched.
    std::ofstream out(big, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
  }
  // One byte more than 64 MiB, 67108865 in all; the bytes added after the header read as zeros.
  std::filesystem::resize_file(big, (64u << 20) + 1);  // sparse: costs no disk
  EXPECT_FALSE(ReadWavFile(big.string()));
  std::filesystem::remove_all(dir);
}

}  // namespace
