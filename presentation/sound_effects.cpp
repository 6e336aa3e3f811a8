// A sound whose file gave no player stays silent; the game never depends on a sound playing.
#include "presentation/sound_effects.hpp"

#include "platform/base/diag.hpp"

namespace coilrun {
namespace {

constexpr const char* kSoundPaths[kSoundCount] = {
    "assets/sfx/menu.wav",         "assets/sfx/start.wav",        "assets/sfx/eat.wav",
    "assets/sfx/out_of_field.wav", "assets/sfx/self_collide.wav", "assets/sfx/gameover.wav",
};

}  // namespace

SoundEffects LoadSoundEffects(platform::Shell& shell, const std::filesystem::path& dataFolder) {
  SoundEffects soundEffects;
  for (int sound = 0; sound < kSoundCount; ++sound) {
    soundEffects[sound] = shell.MakeSoundPlayer((dataFolder / kSoundPaths[sound]).string());
  }
  return soundEffects;
}

void playSfx(const SoundEffects& soundEffects, ESound sound) {
  if (sound < 0 || sound >= kSoundCount) return;
  if (const auto& player = soundEffects[static_cast<size_t>(sound)]) player->Play();
}

void ToggleMute(bool& muted) {
  muted = !muted;
  platform::PrintLine(muted ? "Sound off" : "Sound on");
}

}  // namespace coilrun
