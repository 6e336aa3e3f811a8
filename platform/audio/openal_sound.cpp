/*
 * Plays short sounds through OpenAL, with one source and one buffer per sound, over state that the
 * device and its players hold together. Open() builds that state, MakePlayer() uploads samples and
 * records the new pair in it, and Play() restarts the player's own source. Calls that reach OpenAL
 * after opening check the open flag first, then make the context current. Rest() pauses the whole
 * device once no recorded source is playing, and the next Play() resumes it before starting its
 * source.
 */
#include "platform/audio/openal_sound.hpp"

// Each player is one source over one static buffer; OpenAL's mixer thread does the feeding, so a
// play costs a few calls and never waits. The device's state is shared with its players, so that
// after Close() they neither touch OpenAL nor delete what Close() already deleted.

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#ifndef ALC_APIENTRY
#define ALC_APIENTRY  // the page's OpenAL headers name no calling convention
#endif

namespace platform {

struct AudioDevice::State {
  struct Voice {
    ALuint source = 0;
    ALuint buffer = 0;
  };

  using DeviceCall = void(ALC_APIENTRY*)(ALCdevice* device);

  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  // Close() leaves device and context as they were, so this flag alone tells whether they may
  // still be used.
  bool open = false;
  // An entry leaves through its player's destructor or through Close(), whichever runs first, so
  // its source and buffer are deleted once.
  std::vector<Voice> voices;   // every live player's source and buffer
  // Set together with resume or not at all, so Rest() tests only this one and WakeUp() needs no
  // test beyond resting.
  DeviceCall pause = nullptr;  // ALC_SOFT_pause_device, when the device has it
  DeviceCall resume = nullptr;
  bool resting = false;  // paused by Rest()
};

namespace {

constexpr size_t kExpectedPlayers = 8;

// Our context must be current for any al* call; with one device it always is, and the check is a
// read, so a second device (in tests) cannot make a player act on the wrong context.
void MakeCurrent(const AudioDevice::State& state) {
  if (alcGetCurrentContext() != state.context) alcMakeContextCurrent(state.context);
}

ALenum BufferFormat(const WavSound& sound) {
  if (sound.channels == 1 && sound.bitsPerSample == 8) return AL_FORMAT_MONO8;
  if (sound.channels == 1 && sound.bitsPerSample == 16) return AL_FORMAT_MONO16;
  if (sound.channels == 2 && sound.bitsPerSample == 8) return AL_FORMAT_STEREO8;
  if (sound.channels == 2 && sound.bitsPerSample == 16) return AL_FORMAT_STEREO16;
  return AL_NONE;
}

// Ensures whole frames and sizes that survive MakePlayer()'s casts to ALsizei. 16-bit stereo has 2
// * (16 / 8) = 4 bytes a frame, so 4002 bytes are refused (remainder 2). The frameBytes > 0 test
// must come first, or the remainder would divide by zero.
bool FitsOpenAl(const WavSound& sound) {
  size_t frameBytes = static_cast<size_t>(sound.channels) * (sound.bitsPerSample / 8);
  constexpr auto kMaxInt = static_cast<size_t>(std::numeric_limits<ALsizei>::max());
  return frameBytes > 0 && sound.samples.size() % frameBytes == 0 &&
         sound.samples.size() <= kMaxInt && sound.sampleRate > 0 && sound.sampleRate <= kMaxInt;
}

// alcGetProcAddress hands functions out as data pointers.
AudioDevice::State::DeviceCall DeviceFunction(ALCdevice* device, const char* name) {
  void* address = alcGetProcAddress(device, name);
  AudioDevice::State::DeviceCall call = nullptr;
  static_assert(sizeof call == sizeof address);
  std::memcpy(&call, &address, sizeof call);
  return call;
}

void FindPause(AudioDevice::State& state) {
  if (alcIsExtensionPresent(state.device, "ALC_SOFT_pause_device") != ALC_TRUE) return;
  state.pause = DeviceFunction(state.device, "alcDevicePauseSOFT");
  state.resume = DeviceFunction(state.device, "alcDeviceResumeSOFT");
  // With only one of the two, the device could be paused and never resumed.
  if (state.pause == nullptr || state.resume == nullptr) state.pause = state.resume = nullptr;
}

void WakeUp(AudioDevice::State& state) {
  if (!state.resting) return;
  state.resume(state.device);
  state.resting = false;
}

bool AnyPlaying(const AudioDevice::State& state) {
  return std::any_of(state.voices.begin(), state.voices.end(), [](const auto& voice) {
    ALint playState = AL_INITIAL;
    alGetSourcei(voice.source, AL_SOURCE_STATE, &playState);
    return playState == AL_PLAYING;
  });
}

// The source goes first, because OpenAL refuses to delete a buffer that is still attached to one.
void DeleteVoice(const AudioDevice::State::Voice& voice) {
  alSourceStop(voice.source);
  alDeleteSources(1, &voice.source);
  alDeleteBuffers(1, &voice.buffer);
}

class OpenAlPlayer final : public SoundPlayer {
 public:
  OpenAlPlayer(std::shared_ptr<AudioDevice::State> state, AudioDevice::State::Voice voice)
      : state_(std::move(state)), voice_(voice) {}

  ~OpenAlPlayer() override {
    if (!state_->open) return;
    MakeCurrent(*state_);
    DeleteVoice(voice_);
    auto& voices = state_->voices;
    // Live sources have distinct names, so this removes just this player's entry.
    voices.erase(std::remove_if(voices.begin(), voices.end(),
                                [this](const auto& v) { return v.source == voice_.source; }),
                 voices.end());
  }

  void Play() override {
    if (!state_->open) return;
    MakeCurrent(*state_);
    // A source started on a paused device would not be heard.
    WakeUp(*state_);
    ALint playState = AL_INITIAL;
    alGetSourcei(voice_.source, AL_SOURCE_STATE, &playState);
    // Without the rewind a paused source would resume where it stopped; an initial or stopped one
    // starts from the first sample anyway.
    if (playState == AL_PLAYING || playState == AL_PAUSED) {
      alSourceStop(voice_.source);
      alSourceRewind(voice_.source);
    }
    alSourcePlay(voice_.source);
  }

 private:
  std::shared_ptr<AudioDevice::State> state_;
  AudioDevice::State::Voice voice_;
};

}  // namespace

AudioDevice::AudioDevice(std::shared_ptr<State> state) : state_(std::move(state)) {}

AudioDevice::~AudioDevice() {
  Close();
}

std::unique_ptr<AudioDevice> AudioDevice::Open() {
  auto state = std::make_shared<State>();
  state->device = alcOpenDevice(nullptr);
  if (state->device == nullptr) return nullptr;
  state->context = alcCreateContext(state->device, nullptr);
  if (state->context == nullptr) {
    // State has no destructor that frees handles, so each failing step undoes the earlier ones by
    // hand.
    alcCloseDevice(state->device);
    return nullptr;
  }
  if (alcMakeContextCurrent(state->context) != ALC_TRUE) {
    alcDestroyContext(state->context);
    alcCloseDevice(state->device);
    return nullptr;
  }
  state->open = true;
  state->voices.reserve(kExpectedPlayers);
  FindPause(*state);
  return std::unique_ptr<AudioDevice>(new AudioDevice(std::move(state)));
}

std::unique_ptr<SoundPlayer> AudioDevice::MakePlayer(const WavSound& sound) {
  ALenum format = BufferFormat(sound);
  if (!state_->open || format == AL_NONE || !FitsOpenAl(sound)) return nullptr;
  MakeCurrent(*state_);
  // OpenAL keeps an error until it is read, so an old one would look like a failure of
  // alGenBuffers.
  alGetError();  // forget errors of earlier calls
  State::Voice voice;
  alGenBuffers(1, &voice.buffer);
  if (alGetError() != AL_NO_ERROR) return nullptr;
  alBufferData(voice.buffer, format, sound.samples.data(),
               static_cast<ALsizei>(sound.samples.size()), static_cast<ALsizei>(sound.sampleRate));
  bool made = alGetError() == AL_NO_ERROR;
  if (made) {
    alGenSources(1, &voice.source);
    made = alGetError() == AL_NO_ERROR;
  }
  if (made) {
    alSourcei(voice.source, AL_BUFFER, static_cast<ALint>(voice.buffer));
    made = alGetError() == AL_NO_ERROR;
    // Only the source is deleted here; the buffer goes in the shared failure path below.
    if (!made) alDeleteSources(1, &voice.source);
  }
  if (!made) {
    alDeleteBuffers(1, &voice.buffer);
    return nullptr;
  }
  // Recorded only when complete, so Close() never meets a half-made pair.
  state_->voices.push_back(voice);
  return std::make_unique<OpenAlPlayer>(state_, voice);
}

// True also when there is nothing to do: closed, no pause extension, or already resting.
bool AudioDevice::Rest() {
  if (!state_->open || state_->pause == nullptr || state_->resting) return true;
  MakeCurrent(*state_);
  if (AnyPlaying(*state_)) return false;
  state_->pause(state_->device);
  state_->resting = true;
  return true;
}

// A second call returns at once, so the destructor may follow an explicit Close().
void AudioDevice::Close() {
  if (!state_->open) return;
  MakeCurrent(*state_);
  for (const State::Voice& voice : state_->voices) DeleteVoice(voice);
  state_->voices.clear();
  // The context is released before it is destroyed, and destroyed before its device closes, since
  // alcCloseDevice fails while contexts remain.
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(state_->context);
  alcCloseDevice(state_->device);
  state_->open = false;
}

}  // namespace platform
