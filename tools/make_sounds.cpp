// Writes the game's six sound effects: make_sounds <assets-dir> fills <assets-dir>/sfx/. Every
// sample comes from +, -, *, / and floor alone (our own sine, a fixed-seed LCG for noise), so the
// files are the same bytes on every build and a test can compare them with the committed ones.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// 22,050 Hz holds every partial the effects have (the highest near 5 kHz) at half the bytes of
// 44,100 Hz, which the page sends to every visitor.
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;
constexpr double kPeakLimit = 0.70;  // about -3.1 dBFS: room for the mixer, never a clipped sample
constexpr double kTargetLevel = 0.20;  // RMS of the loudest 100 ms (-14 dBFS), for every effect

using Mix = std::vector<double>;

// sin(2 pi cycles) by a Taylor series on the folded quarter wave; error below 1e-7.
double SinCycles(double cycles) {
  double x = cycles - std::floor(cycles);
  if (x > 0.75) {
    x -= 1.0;
  } else if (x > 0.25) {
    x = 0.5 - x;
  }
  double r = 2.0 * kPi * x;
  double r2 = r * r;
  return r *
         (1 + r2 * (-1.0 / 6 +
                    r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 - r2 / 39916800.0)))));
}

double Smoothstep(double u) {
  if (u <= 0) return 0;
  if (u >= 1) return 1;
  return u * u * (3 - 2 * u);
}

double PowInt(double x, int n) {
  double y = 1;
  for (int i = 0; i < n; ++i) y *= x;
  return y;
}

// A smooth rise over attack seconds, then (1 - u)^decayPower down to exactly 0 at the end.
struct Envelope {
  double attack = 0.005;
  int decayPower = 2;

  double At(double t, double length) const {
    double u = (t - attack) / (length - attack);
    double decay = u <= 0 ? 1 : u >= 1 ? 0 : PowInt(1 - u, decayPower);
    return Smoothstep(t / attack) * decay;
  }
};

enum class Wave { Sine, Bell, SoftSquare, Triangle };

double WaveAt(Wave wave, double phase) {
  switch (wave) {
    case Wave::Sine:
      return SinCycles(phase);
    case Wave::Bell:  // the inharmonic partial of a small bell
      return 0.8 * SinCycles(phase) + 0.2 * SinCycles(2.76 * phase);
    case Wave::SoftSquare:
      return 0.75 * SinCycles(phase) + 0.17 * SinCycles(3 * phase) + 0.08 * SinCycles(5 * phase);
    case Wave::Triangle:
      return 0.9 * SinCycles(phase) - 0.1 * SinCycles(3 * phase);
  }
  return 0;
}

struct Note {
  double start;   // seconds
  double length;  // seconds
  double fromHz;
  double toHz;  // the pitch glides linearly from fromHz to toHz over the note
  double amplitude;
  Wave wave;
  Envelope envelope;
  double vibratoHz = 0;
  double vibratoDepth = 0;  // fraction of the pitch
};

size_t FrameOf(double seconds) {
  return static_cast<size_t>(seconds * kRate + 0.5);
}

void AddNote(Mix& mix, const Note& note) {
  size_t first = FrameOf(note.start);
  size_t count = FrameOf(note.length);
  if (mix.size() < first + count) mix.resize(first + count, 0.0);
  double phase = 0;
  for (size_t i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / kRate;
    double hz = note.fromHz + (note.toHz - note.fromHz) * (t / note.length);
    hz *= 1 + note.vibratoDepth * SinCycles(note.vibratoHz * t);
    mix[first + i] += note.amplitude * note.envelope.At(t, note.length) * WaveAt(note.wave, phase);
    phase += hz / kRate;
    phase -= std::floor(phase);
  }
}

// White noise from a fixed-seed LCG, each value held for holdFrames (coarser is crunchier), then
// smoothed by a one-pole low-pass (smoothing near 1 is duller).
struct Noise {
  double start;
  double length;
  double amplitude;
  Envelope envelope;
  int holdFrames = 1;
  double smoothing = 0;
  uint32_t seed = 1;
};

void AddNoise(Mix& mix, const Noise& noise) {
  size_t first = FrameOf(noise.start);
  size_t count = FrameOf(noise.length);
  if (mix.size() < first + count) mix.resize(first + count, 0.0);
  uint32_t state = noise.seed;
  double held = 0;
  double filtered = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i % noise.holdFrames == 0) {
      state = state * 1664525u + 1013904223u;
      held = static_cast<double>(state >> 8) / (1 << 23) - 1.0;
    }
    filtered += (1 - noise.smoothing) * (held - filtered);
    double t = static_cast<double>(i) / kRate;
    mix[first + i] += noise.amplitude * noise.envelope.At(t, noise.length) * filtered;
  }
}

// Scales the mix so that its loudest 100 ms has the common level, unless that would push the peak
// past the limit; then the peak decides.
void Normalise(Mix& mix) {
  const size_t window = kRate / 10;
  const size_t hop = kRate / 100;
  double loudest = 0;
  for (size_t at = 0; at == 0 || at + window <= mix.size(); at += hop) {
    double sum = 0;
    size_t end = std::min(mix.size(), at + window);
    for (size_t i = at; i < end; ++i) sum += mix[i] * mix[i];
    loudest = std::max(loudest, sum / static_cast<double>(window));
  }
  double peak = 0;
  for (double x : mix) peak = std::max(peak, std::fabs(x));
  if (loudest <= 0 || peak <= 0) return;
  double gain = std::min(kTargetLevel / std::sqrt(loudest), kPeakLimit / peak);
  for (double& x : mix) x *= gain;
}

void PutU16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// 16-bit mono PCM with the canonical 44-byte header.
std::string EncodeWav(const Mix& mix) {
  auto dataBytes = static_cast<uint32_t>(mix.size() * 2);
  std::string out = "RIFF";
  PutU32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  PutU32(out, 16);
  PutU16(out, 1);  // PCM
  PutU16(out, 1);  // mono
  PutU32(out, kRate);
  PutU32(out, kRate * 2);
  PutU16(out, 2);
  PutU16(out, 16);
  out += "data";
  PutU32(out, dataBytes);
  for (double x : mix) {
    double scaled = std::floor(x * 32767.0 + 0.5);
    auto sample = static_cast<int32_t>(std::max(-32767.0, std::min(32767.0, scaled)));
    PutU16(out, static_cast<uint32_t>(sample) & 0xFFFF);
  }
  return out;
}

// Two bell strokes a fifth apart.
Mix MenuChime() {
  Mix mix;
  AddNote(mix, {0.00, 0.70, 783.99, 783.99, 0.5, Wave::Bell, {0.004, 3}});
  AddNote(mix, {0.14, 0.76, 1174.66, 1174.66, 0.5, Wave::Bell, {0.004, 3}});
  return mix;
}

// A rising C major arpeggio whose top note rings on over a low C.
Mix StartFanfare() {
  Mix mix;
  const double notes[] = {523.25, 659.26, 783.99};
  for (int i = 0; i < 3; ++i) {
    AddNote(mix, {0.09 * i, 0.16, notes[i], notes[i], 0.45, Wave::SoftSquare, {0.006, 2}});
  }
  AddNote(mix, {0.27, 0.60, 1046.50, 1046.50, 0.5, Wave::SoftSquare, {0.006, 2}, 5.5, 0.004});
  AddNote(mix, {0.27, 0.60, 261.63, 261.63, 0.35, Wave::Sine, {0.010, 2}});
  return mix;
}

// A quick upward chirp with a brighter echo of itself.
Mix EatBlip() {
  Mix mix;
  AddNote(mix, {0.000, 0.080, 660, 1320, 0.6, Wave::Sine, {0.003, 2}});
  AddNote(mix, {0.035, 0.085, 990, 1760, 0.3, Wave::Sine, {0.003, 2}});
  return mix;
}

// A low falling sine with a triangle an octave up, so that small speakers still carry it, under
// a short muffled knock of noise.
Mix OutOfFieldThud() {
  Mix mix;
  AddNote(mix, {0.0, 0.45, 150, 55, 0.8, Wave::Sine, {0.004, 3}});
  AddNote(mix, {0.0, 0.30, 300, 110, 0.3, Wave::Triangle, {0.004, 3}});
  AddNoise(mix, {0.0, 0.08, 0.5, {0.002, 3}, 1, 0.77, 0x7A1Du});
  return mix;
}

// Two bursts of held, grainy noise over a falling buzz.
Mix SelfCollideCrunch() {
  Mix mix;
  AddNoise(mix, {0.00, 0.22, 0.8, {0.002, 2}, 4, 0.12, 0xC011u});
  AddNoise(mix, {0.09, 0.30, 0.6, {0.002, 3}, 6, 0.20, 0xBEEFu});
  AddNote(mix, {0.00, 0.42, 240, 80, 0.45, Wave::SoftSquare, {0.003, 2}});
  return mix;
}

// G, E, C, then a low G that sags and wavers as it fades.
Mix GameOverPhrase() {
  Mix mix;
  const double notes[] = {392.00, 329.63, 261.63};
  for (int i = 0; i < 3; ++i) {
    AddNote(mix, {0.30 * i, 0.40, notes[i], notes[i], 0.45, Wave::Triangle, {0.010, 2}});
  }
  AddNote(mix, {0.90, 1.30, 196.00, 185.00, 0.5, Wave::Triangle, {0.012, 2}, 5.0, 0.008});
  AddNote(mix, {0.90, 1.30, 98.00, 92.50, 0.25, Wave::Sine, {0.020, 2}});
  return mix;
}

struct Effect {
  const char* file;
  Mix (*make)();
};

const Effect kEffects[] = {
    {"menu.wav", MenuChime},
    {"start.wav", StartFanfare},
    {"eat.wav", EatBlip},
    {"out_of_field.wav", OutOfFieldThud},
    {"self_collide.wav", SelfCollideCrunch},
    {"gameover.wav", GameOverPhrase},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sounds <assets-dir>\n");
    return 2;
  }
  std::filesystem::path dir = std::filesystem::path(argv[1]) / "sfx";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "make_sounds: cannot create %s: %s\n", dir.c_str(),
                 error.message().c_str());
    return 1;
  }
  for (const Effect& effect : kEffects) {
    Mix mix = effect.make();
    Normalise(mix);
    std::string bytes = EncodeWav(mix);
    std::ofstream out(dir / effect.file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "make_sounds: cannot write %s\n", (dir / effect.file).c_str());
      return 1;
    }
  }
  return 0;
}
