// Sound players: one per effect, each restartable, all able to overlap.
#pragma once

namespace platform {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts the sound from its first sample, cutting short a playback still running.
  virtual void Play() = 0;
};

}  // namespace platform
