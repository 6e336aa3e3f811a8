# Sourced by the measuring scripts once "$out" exists: a private Xvfb screen (its number is the
# one Xvfb picks, so nothing else on the machine clashes), Mesa's software OpenGL and OpenAL's
# null output for everything started afterwards, and a trap that stops the screen and any game
# whose pid the script keeps in game_pid.
xvfb_pid=""
game_pid=""
cleanup() {
  if [ -n "$game_pid" ]; then kill "$game_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$out/display" \
  >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.05; done
[ -s "$out/display" ] || { cat "$out/xvfb.log"; echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$out/display")
export DISPLAY LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null
