/*
 * Runs the callbacks held in per-state tables. A state assigned to the FSM is noticed when the
 * transition phase finds it different from prevState, and the update phase then calls the current
 * state's updater. Both skip a state that has no callback. Level, step time and timer live in the
 * shared gameSession.
 */
#include "game/state_machine.hpp"

#include <algorithm>
#include <cmath>

namespace coilrun {

GameSession gameSession;

GameSession NewGame() {
  GameSession session;
  session.stepTime = 0.8f;
  session.level = 0;
  return session;
}

void initState(FSM& fsm, const StateDesc& sd) {
  if (!fsm.transition_start) {
    fsm.transition_start.emplace();
    fsm.transition_update.emplace();
    fsm.transition_end.emplace();
  }
  if (sd.starter) (*fsm.transition_start)[sd.state] = sd.starter;
  if (sd.updater) (*fsm.transition_update)[sd.state] = sd.updater;
  if (sd.ender) (*fsm.transition_end)[sd.state] = sd.ender;
}

// Level 0 gives 0.2 + 0.6 = 0.8, level 21 about 0.42 and level 100 about 0.205.
float StepTimeForLevel(int64_t level) {
  const double factor = 1.0 - std::exp(-static_cast<double>(level) / 21.0);
  return static_cast<float>(0.2 + (1.0 - factor) * 0.6);
}

void speedUp() {
  gameSession.level = std::min<int64_t>(gameSession.level + 1, 100);
  gameSession.stepTime = StepTimeForLevel(gameSession.level);
}

namespace {

template <typename Table>
const typename Table::value_type::second_type* Find(const std::optional<Table>& table,
                                                    EGameState state) {
  if (!table) return nullptr;
  auto it = table->find(state);
  return it == table->end() ? nullptr : &it->second;
}

}  // namespace

void RunTransitionPhase(FSM& fsm, const std::function<void()>& onEnderRan) {
  if (fsm.prevState == fsm.state) return;
  if (const StateEnder* ender = Find(fsm.transition_end, fsm.prevState)) {
    (*ender)(fsm);
    onEnderRan();
  }
  if (const StateStarter* starter = Find(fsm.transition_start, fsm.state)) {
    // Zeroed before the starter, which may then set its own countdown.
    gameSession.timer = 0.0f;
    (*starter)(fsm);
  }
  // Copies the state as the starter left it, so one assigned inside a starter counts as already
  // entered.
  fsm.prevState = fsm.state;
}

void RunUpdatePhase(FSM& fsm, float dt) {
  if (const StateUpdater* updater = Find(fsm.transition_update, fsm.state)) (*updater)(fsm, dt);
}

}  // namespace coilrun
