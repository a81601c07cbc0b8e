#!/usr/bin/env bash
# Measures whether a long idle match holds its host objects and memory flat
# under the "gl" GPU system: runs the small title in a virtual X display,
# presses Start in its front end (which starts the match) and then nothing,
# so that the match waits at its go, for MINUTES (30 by default) of frames
# at FRAMES_PER_SECOND (60, the display's pace; on a machine that does not
# keep it, give the pace it keeps, or the run takes longer). Once a minute
# it takes the process's resident size; the host GPU back end logs its
# kept objects by cache once a minute of frames. At the end it prints
# both, and the run's end line, which names what the host GPU did not
# carry out. Exits 1 when the run does not end by itself, or when from the
# end of its first sixth to its end the resident size grew by more than
# 4 MiB or a cache of host objects grew.
#
#   scripts/measure-idle-match.sh [MINUTES [FRAMES_PER_SECOND]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
minutes=${1:-30}
pace=${2:-60}
for tool in Xvfb python3; do
  if ! command -v "$tool" > /dev/null; then
    echo "idle match: $tool is missing"
    exit 1
  fi
done
for program in "$build/port/app/orvendrake" "$build/tools/title/orv-make-title"; do
  if [[ ! -x "$program" ]]; then
    echo "idle match: $program is not built (ninja -C $build orvendrake orv-make-title)"
    exit 1
  fi
done

out="$build/idle-match"
rm -rf "$out"
mkdir -p "$out"
frames=$((minutes * 60 * pace))
"$build/tools/title/orv-make-title" --output "$out/game" --quit-after-frames "$frames" > /dev/null

. scripts/virtual-display.sh
start_virtual_display "$out" "idle match"

log="$out/run.log"
SDL_AUDIODRIVER=dummy "$build/port/app/orvendrake" --gpu_plugin=gl --log_level=debug --pad_script=start@30-40 \
  --game_data_root="$out/game" --user_data_root="$out/user" > "$log" 2>&1 &
program_pid=$!
started=$(date +%s)
# Three times the run's time at most.
limit=$((started + minutes * 180 + 120))
: > "$out/resident"
next=$started
while kill -0 "$program_pid" 2> /dev/null; do
  now=$(date +%s)
  if ((now >= next)); then
    rss=$(awk '/VmRSS/ {print $2}' /proc/"$program_pid"/status 2> /dev/null || true)
    [[ -n "$rss" ]] && echo "$((now - started)) $rss" >> "$out/resident"
    next=$((next + 60))
  fi
  if ((now >= limit)); then
    echo "idle match: the run did not end within $(((limit - started) / 60)) minutes (see $log)"
    exit 1
  fi
  sleep 1
done
status=0
wait "$program_pid" || status=$?
program_pid=

python3 - "$log" "$out/resident" "$status" << 'EOF'
import re
import sys

log_path, resident_path, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
log = open(log_path, errors="replace").read()
failed = False
if status != 0:
    print(f"idle match: the program exited with {status}")
    failed = True

samples = [tuple(int(v) for v in line.split()) for line in open(resident_path) if line.strip()]
print("resident size, KiB, by minute:", " ".join(str(kib) for _, kib in samples))
if len(samples) >= 2:
    base = samples[max(1, len(samples) // 6)] if len(samples) > 2 else samples[0]
    last = samples[-1]
    grown = last[1] - base[1]
    print(f"resident size from {base[0] // 60} min to {last[0] // 60} min: {base[1]} -> {last[1]} KiB ({grown:+d})")
    if grown > 4096:
        failed = True
        print("idle match: the resident size grew")

KINDS = ["textures", "surfaces", "framebuffers", "buffers", "samplers", "shaders", "programs", "vertex arrays",
         "objects for copy draws"]
pattern = re.compile(
    r"Host GPU after (\d+) frames: \d+ draws; kept: (\d+) textures \((\d+) the GPU wrote\), (\d+) surfaces, (\d+) "
    r"framebuffers, (\d+) buffers, (\d+) samplers, (\d+) shaders, (\d+) programs, (\d+) vertex arrays, (\d+) for copy "
    r"draws; (\d+) KiB resident; skipped: (.*)")
rows = []
for m in pattern.finditer(log):
    counts = [int(m.group(2))] + [int(m.group(i)) for i in range(4, 12)]
    rows.append((int(m.group(1)), counts, int(m.group(12)), m.group(13)))
for frame, counts, kib, skipped in rows:
    kept = ", ".join(f"{n} {kind}" for n, kind in zip(counts, KINDS))
    print(f"after {frame} frames: {kept}; {kib} KiB resident")
if len(rows) >= 2:
    base = rows[max(1, len(rows) // 6)] if len(rows) > 2 else rows[0]
    last = rows[-1]
    for kind, before, after in zip(KINDS, base[1], last[1]):
        if after > before:
            failed = True
            print(f"idle match: kept {kind} grew from {before} (frame {base[0]}) to {after} (frame {last[0]})")
    print(f"skipped over the run: {last[3]}")
else:
    failed = True
    print("idle match: fewer than two counts of the host GPU's objects in the log")

ends = re.search(r"Run ends after .*", log)
if ends:
    print(ends.group(0))
else:
    failed = True
    print("idle match: no end-of-run line")
for mark in ("[error]", "[critical]"):
    if mark in log:
        failed = True
        print(f"idle match: an {mark} line in the log")
sys.exit(1 if failed else 0)
EOF
