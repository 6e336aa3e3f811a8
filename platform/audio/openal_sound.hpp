// OpenAL on the default output device. The device owns every source and buffer it hands out, so
// that Close() can release them all before the device goes away; players that outlive the
// device then do nothing.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/sound.hpp"
#include "platform/audio/wav.hpp"

namespace platform {

class AudioDevice {
 public:
  // Opens the default device and makes a context current; nullptr when any of that fails.
  static std::unique_ptr<AudioDevice> Open();
  ~AudioDevice();  // calls Close()
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // One source and one buffer for the sound; nullptr when OpenAL refuses them.
  std::unique_ptr<SoundPlayer> MakePlayer(const WavSound& sound);
  // When no sound is playing, the device stops mixing (its thread mixes silence many times a
  // second otherwise) until the next sound plays. Nothing happens on a device without the
  // pause extension. False while a sound still plays: the device could rest once it ends.
  bool Rest();
  // Stops and deletes every source and buffer, then the context, then closes the device.
  void Close();

  struct State;

 private:
  explicit AudioDevice(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// The device's player for the WAV file at path; nullptr without a device, as the shells open
// none when the system has no sound.
inline std::unique_ptr<SoundPlayer> MakeSoundPlayer(AudioDevice* device, const std::string& path) {
  if (device == nullptr) return nullptr;
  return MakeSoundPlayer(path,
                         [device](const WavSound& sound) { return device->MakePlayer(sound); });
}

}  // namespace platform
