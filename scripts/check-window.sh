#!/usr/bin/env bash
# Looks at the program's window as a person would: runs scripts/run-program.sh
# (the small title, idle in its front end) in a virtual X display and checks
#  - that the splash shows first (a picture on black),
#  - that frames follow it which are not one colour,
#  - that from the third to the ninth second of the game's frames its resident
#    memory stays flat and it holds the same number of live host textures,
#    render targets and buffers (from its debug log).
# Then it plays the title through with the pad
# (--pad_script='start@30-40,a@80-100,start@330-1000000') and checks
#  - that a screenshot in the front end shows the logo (its row on the
#    screen not one colour), the "Press Start" prompt (its line) and the
#    footer's bar (its rows), black below the footer's band,
#  - that one in the match, in play, shows more than the front end's
#    widgets (the board, on the stage models at the screen's centre),
#  - that the run ends by itself with exit code 0 and no diagnostic line in
#    its debug log, its end-of-run line saying that the host GPU skipped no
#    draw of the last frame.
# What it saw is kept in BUILD_DIR/window-check (screenshots as PPM, the
# logs). Exits 0 when all hold, 1 when one does not; without Xvfb it says so
# and exits 0 (1 under CI). Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

if ! command -v Xvfb > /dev/null; then
  if [[ -n "${CI:-}" ]]; then
    echo "window check: Xvfb is missing (Debian's xvfb)"
    exit 1
  fi
  echo "window check skipped: Xvfb is missing (Debian's xvfb)"
  exit 0
fi

# Set up, configure and build through the script being checked, then the
# check's own screenshot tool.
./scripts/run-program.sh --help > /dev/null
cmake --build "$build" --target orv-screenshot > /dev/null
shot="$build/tools/screenshot/orv-screenshot"
out="$build/window-check"
rm -rf "$out"
mkdir -p "$out"

. scripts/virtual-display.sh
start_virtual_display "$out" "window check"

# "WIDTHxHEIGHT N colours; most common RRGGBB in P%" of the screen now.
look() { "$shot" --out "$out/$1.ppm"; }
colours() { awk '{print $2}' <<< "$1"; }

./scripts/run-program.sh --log_level=debug "$@" > "$out/program.log" 2>&1 &
program_pid=$!

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The splash: the first picture on the screen, mostly black around it.
splash=
for _ in $(seq 600); do
  if ! kill -0 "$program_pid" 2> /dev/null; then
    break
  fi
  seen=$(look "splash")
  if (($(colours "$seen") > 1)); then
    splash=$seen
    break
  fi
  sleep 0.1
done
if [[ -z "$splash" ]]; then
  fail "no splash: the screen stayed one colour ($(look screen-at-end)); see $out/program.log"
else
  echo "splash: $splash"
  if [[ "$splash" != *"most common 000000"* ]] || (($(colours "$splash") < 16)); then
    fail "the first picture is not the splash (a logo and text on black): $splash"
  fi
fi

# Frames: after the splash has gone (it lasts three seconds at most).
sleep 5
first=$(look "frame-1")
sleep 0.5
second=$(look "frame-2")
echo "frames: $first / $second"
if (($(colours "$first") <= 1)); then
  fail "the frames are one colour ($first): the game's picture does not reach the window"
fi
if cmp -s "$out/splash.ppm" "$out/frame-1.ppm"; then
  fail "the splash is still showing after five seconds"
fi

# The live objects and the resident size at 3 s and 9 s of the game's frames.
for _ in $(seq 300); do
  grep -q "After 9 s of the game's frames" "$out/program.log" && break
  kill -0 "$program_pid" 2> /dev/null || break
  sleep 0.1
done
at3=$(grep -o "After 3 s of the game's frames: .*" "$out/program.log" | head -n 1 || true)
at9=$(grep -o "After 9 s of the game's frames: .*" "$out/program.log" | head -n 1 || true)
if [[ -z "$at3" || -z "$at9" ]]; then
  fail "the program did not report its live objects at 3 s and 9 s (see $out/program.log)"
else
  echo "$at3"
  echo "$at9"
  objects() { sed -E 's/.*: (.*) live;.*/\1/' <<< "$1"; }
  resident() { sed -E 's/.*resident memory ([0-9]+) KiB.*/\1/' <<< "$1"; }
  if [[ "$(objects "$at3")" != "$(objects "$at9")" ]]; then
    fail "the live host objects changed from 3 s to 9 s"
  fi
  growth=$(($(resident "$at9") - $(resident "$at3")))
  if ((growth > 4096)); then
    fail "resident memory grew by $growth KiB from 3 s to 9 s"
  fi
fi

# The idle run has shown what it should; the title played through next.
kill "$program_pid" 2> /dev/null || true
wait "$program_pid" 2> /dev/null || true
program_pid=

# Where the front end's widgets stand on the 1280 x 720 screen (the layouts'
# fractions of it): the logo's row, which its track crosses, the prompt's
# line and the footer's bar, which its layout's band cuts at row 680; the
# rest of the screen is the front end's black.
logo_row="0,180,1280x90"
prompt_line="482,405,288x36"
footer_bar="0,618,1280x60"
above_logo="0,0,1280x178"
between="0,272,1280x131"
below_prompt="0,443,1280x171"
below_footer="0,682,1280x38"
region() { "$shot" --region "$1"; }

SDL_AUDIODRIVER=dummy ./scripts/run-program.sh --log_level=debug \
  --pad_script='start@30-40,a@80-100,start@330-1000000' "$@" > "$out/played.log" 2>&1 &
program_pid=$!

# The front end: before the match starts, once the splash has gone.
front=
for _ in $(seq 600); do
  kill -0 "$program_pid" 2> /dev/null || break
  grep -q "Match phase" "$out/played.log" && break
  if (($(colours "$(region "$logo_row")") > 1)) && (($(colours "$(region "$prompt_line")") > 1)) &&
    (($(colours "$(region "$footer_bar")") > 1)) && (($(colours "$(region "$above_logo")") == 1)) &&
    (($(colours "$(region "$below_footer")") == 1)); then
    front=$(look "played-front-end")
    break
  fi
  sleep 0.1
done
if [[ -z "$front" ]]; then
  fail "no screenshot of the front end showed the logo's row, the prompt's line and the footer's bar, black below" \
    "its band (see $out/played.log)"
else
  echo "front end: $front"
fi

# The match in play: more on the screen than the front end's widgets.
for _ in $(seq 1200); do
  grep -q "Match phase 5 -> 6" "$out/played.log" && break
  kill -0 "$program_pid" 2> /dev/null || break
  sleep 0.1
done
if ! grep -q "Match phase 5 -> 6" "$out/played.log"; then
  fail "the match did not come to play (see $out/played.log)"
else
  sleep 1
  match=$(look "played-match")
  echo "match: $match"
  board=0
  for r in "$above_logo" "$between" "$below_prompt"; do
    (($(colours "$(region "$r")") > 1)) && board=1
  done
  if ((board == 0)); then
    fail "the match in play shows nothing beside the front end's widgets: no board ($match)"
  fi
fi

# The run ends by itself, cleanly, after the hand-back.
if ! wait_for_program_end 3000; then
  fail "the played title did not end by itself within five minutes"
elif ((program_status != 0)); then
  fail "the played title ended with exit code $program_status"
fi
if grep -E "\[(warning|error|critical)\]|trap" "$out/played.log" > "$out/played-diagnostics.log"; then
  fail "diagnostic lines in the played title's log: $(head -n 1 "$out/played-diagnostics.log")"
fi
ends=$(grep -o "Run ends after .*" "$out/played.log" | head -n 1 || true)
echo "${ends:-no end-of-run line}"
if [[ "$ends" != *"(0 skipped on the host GPU)"* ]]; then
  fail "the end-of-run line does not say that no draw of the last frame was skipped: ${ends:-none}"
fi

if grep -q "cannot start" "$out/program.log"; then
  echo "note: $(grep -o "GPU system .* instead" "$out/program.log" | head -n 1)"
fi
if ((failures > 0)); then
  echo "window check: $failures failed (screens and log in $out)"
  exit 1
fi
echo "window check: the splash, then frames; memory and host objects flat; the title played through, front end and match seen, ending cleanly (screens and logs in $out)"
