// The game's state machine and the one game session. Callbacks request a state by assigning
// fsm.state; the change takes effect in the next frame's transition phase, after that frame
// has been drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace coilrun {

enum EGameState : int64_t {
  GState_Init = 0,
  GState_TitleSequence = 1,
  GState_Placement = 2,
  GState_Playing = 3,
  GState_GameOver = 4,
};

struct FSM;
using StateStarter = std::function<void(FSM& fsm)>;
using StateUpdater = std::function<void(FSM& fsm, float dt)>;  // dt: frame time in seconds
using StateEnder = std::function<void(FSM& fsm)>;

struct FSM {
  EGameState state = GState_Init;
  EGameState prevState = GState_Init;  // the state whose transition last completed
  // Absent until the first initState; an entry exists only for a state that supplied it.
  std::optional<std::map<EGameState, StateStarter>> transition_start;
  std::optional<std::map<EGameState, StateUpdater>> transition_update;
  std::optional<std::map<EGameState, StateEnder>> transition_end;
};

struct StateDesc {
  EGameState state = GState_Init;
  StateStarter starter;  // any of the three may be empty
  StateUpdater updater;
  StateEnder ender;
};

struct GameSession {
  FSM fsm;
  float timer = 0.0f;     // seconds; countdown of the non-playing states
  float stepTime = 0.0f;  // seconds between two snake steps, 0.8 falling towards 0.2
  int64_t level = 0;      // foods eaten this game, 0 to 100
};

extern GameSession gameSession;

GameSession NewGame();
// Registers one state's callbacks; an empty callback keeps an earlier registration.
void initState(FSM& fsm, const StateDesc& sd);
// Raises the level by one, up to 100, and recomputes the step time.
void speedUp();
// Step time for a level: 0.2 + 0.6 * exp(-level / 21), rounded to a float.
float StepTimeForLevel(int64_t level);

// Runs the ender of prevState (then onEnderRan, which empties the held keys), resets the timer
// and runs the starter of the new state, when a change is pending.
void RunTransitionPhase(FSM& fsm, const std::function<void()>& onEnderRan);
void RunUpdatePhase(FSM& fsm, float dt);

}  // namespace coilrun
