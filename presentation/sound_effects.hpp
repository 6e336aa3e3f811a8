// The six sound effects, one player each, started by value.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/shell/shell.hpp"

namespace coilrun {

enum ESound : int64_t {
  Sound_Menu = 0,
  Sound_Start = 1,
  Sound_Eat = 2,
  Sound_OutOfField = 3,
  Sound_SelfCollide = 4,
  Sound_GameOver = 5,
};

inline constexpr int kSoundCount = 6;

// Players by ESound value; an entry is empty when its file gave no playable sound.
using SoundEffects = std::array<std::unique_ptr<platform::SoundPlayer>, kSoundCount>;

// Makes the six players from assets/sfx/ in dataFolder (empty: the working folder), in the order
// of their values.
SoundEffects LoadSoundEffects(platform::Shell& shell, const std::filesystem::path& dataFolder = {});
// Starts the sound; a sound without a player stays silent.
void playSfx(const SoundEffects& soundEffects, ESound sound);
// Switches all sounds off or back on and prints "Sound off" or "Sound on". While muted, a sound is
// not started at all; one already playing runs to its end.
void ToggleMute(bool& muted);

}  // namespace coilrun
