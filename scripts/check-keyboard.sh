#!/usr/bin/env bash
# Plays the small title with the keyboard alone, as a player without a
# controller would: runs scripts/run-program.sh in a virtual X display
# (Xvfb), gives its window the keyboard focus and presses the default keys
# through the X test extension (xdotool), each held until the game shows it
# took it:
#  - Enter in the front end, until the match it starts is ready,
#  - Space at the go, until play starts,
#  - Enter after the result, until the match finishes.
# Then it checks that the match handed back to the front end, which saved
# the options and ended the title by itself with exit code 0 and no
# diagnostic line in its debug log. The log and the user data folder stay
# in BUILD_DIR/keyboard-check. Exits 0 when all hold, 1 when one does not;
# without Xvfb or xdotool it says so and exits 0 (1 under CI). Arguments
# are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

for tool in Xvfb xdotool; do
  if ! command -v "$tool" > /dev/null; then
    if [[ -n "${CI:-}" ]]; then
      echo "keyboard check: $tool is missing (scripts/setup.sh installs it)"
      exit 1
    fi
    echo "keyboard check skipped: $tool is missing (scripts/setup.sh installs it)"
    exit 0
  fi
done

# Set up, configure and build through the script being checked.
./scripts/run-program.sh --help > /dev/null
out="$build/keyboard-check"
rm -rf "$out"
mkdir -p "$out"
log="$out/played.log"

. scripts/virtual-display.sh
start_virtual_display "$out" "keyboard check"

# A user data folder of its own: the options saved are this run's.
SDL_AUDIODRIVER=dummy ./scripts/run-program.sh --log_level=debug --user_data_root="$out/user" "$@" > "$log" 2>&1 &
program_pid=$!

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Waits up to LIMIT tenths of a second for TEXT in the log; false when the
# program ended or the time ran out first.
wait_for() {
  local text=$1 limit=$2
  for _ in $(seq "$limit"); do
    grep -qF -- "$text" "$log" && return 0
    kill -0 "$program_pid" 2> /dev/null || return 1
    sleep 0.1
  done
  grep -qF -- "$text" "$log"
}

window=
for _ in $(seq 600); do
  kill -0 "$program_pid" 2> /dev/null || break
  window=$(xdotool search --name '^orvendrake' 2> /dev/null | head -n 1 || true)
  [[ -n "$window" ]] && break
  sleep 0.1
done

# Holds KEY (an X key name) in the window until TEXT is in the log. The
# game acts on a press it sees begin: a key that went down before the
# game read the pad is let go of and pressed again, for up to a minute.
hold_until() {
  local key=$1 text=$2
  for _ in $(seq 30); do
    # There is no window manager: the focus is given by hand.
    xdotool windowfocus --sync "$window"
    xdotool keydown "$key"
    local took=0
    wait_for "$text" 20 && took=1
    xdotool keyup "$key"
    ((took == 1)) && return 0
    kill -0 "$program_pid" 2> /dev/null || return 1
    sleep 0.2
  done
  return 1
}

played=0
if [[ -z "$window" ]]; then
  fail "no window of the program showed up (see $log)"
elif ! wait_for "UI layout" 600; then
  fail "the front end did not come up (see $log)"
elif ! hold_until Return "Match phase 2 -> 3"; then
  fail "Enter in the front end did not start the match and ready it (see $log)"
elif ! wait_for "Match phase 3 -> 5" 600; then
  fail "the readied match did not come to the go (see $log)"
elif ! hold_until space "Match phase 5 -> 6"; then
  fail "Space at the go did not start play (see $log)"
elif ! wait_for "Match phase 6 -> 7" 600; then
  fail "play did not come to a result (see $log)"
elif ! hold_until Return "Match phase 7 -> 8"; then
  fail "Enter after the result did not finish the match (see $log)"
else
  played=1
  echo "played: front end, match ready, play, result, finished"
fi

# The title ends by itself once the front end has the match back.
if ! wait_for_program_end 600; then
  fail "the title did not end by itself within a minute"
elif ((program_status != 0)); then
  fail "the title ended with exit code $program_status"
fi
if ((played == 1)); then
  handed=$(grep -o "Match handed back: .*" "$log" | head -n 1 || true)
  if [[ -z "$handed" ]]; then
    fail "the match did not hand back to the front end (see $log)"
  else
    echo "$handed"
  fi
  if [[ -z "$(find "$out/user/content" -type f 2> /dev/null | head -n 1)" ]]; then
    fail "the front end saved no options under $out/user/content"
  fi
fi
if grep -E "\[(warning|error|critical)\]|trap" "$log" > "$out/diagnostics.log"; then
  fail "diagnostic lines in the log: $(head -n 1 "$out/diagnostics.log")"
fi

if ((failures > 0)); then
  echo "keyboard check: $failures failed (log and user data in $out)"
  exit 1
fi
echo "keyboard check: played from the front end into the match and back with the keys alone (log and user data in $out)"
