#!/usr/bin/env bash
# Measures what a frame of the small title, idle in its front end, costs the
# processor under each GPU system: runs scripts/run-program.sh in a virtual
# X display, once with --gpu_plugin=gl and once with --gpu_plugin=sdl, and
# between the runtime's debug lines at 300 and 3000 presented frames (2700
# frames, 45 s at the display's pace) reads every thread's processor time
# (/proc/PID/task/TID/schedstat). It reports, per frame:
#  - the game's thread (the host thread of the guest's "main" thread, which
#    runs the frame loop; host threads carry their guest thread's name),
#  - the host GPU back end's submission thread ("gpu-submit", gl only),
#    apart: our GL calls, the driver's and the software rasterizer's
#    calling-thread work, which the game's thread hands over and waits for,
#  - the software rasterizer's threads (Mesa's llvmpipe-N), apart: on a
#    real GPU that work is the GPU's,
#  - the process's other threads,
# and the resident size at the two lines, and the frames' pace (frames a
# second of wall time: a busy machine holds the title below the display's
# 60). Exits 1 when a run does not reach its 3000th frame in time.
#
#   scripts/measure-frame-cost.sh [gl|sdl ...] [-- program arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
systems=()
while (($#)) && [[ "$1" != "--" ]]; do
  systems+=("$1")
  shift
done
(($#)) && shift
((${#systems[@]})) || systems=(gl sdl)
for tool in Xvfb python3; do
  if ! command -v "$tool" > /dev/null; then
    echo "frame cost: $tool is missing"
    exit 1
  fi
done

./scripts/run-program.sh --help > /dev/null
out="$build/frame-cost"
rm -rf "$out"
mkdir -p "$out"

. scripts/virtual-display.sh
start_virtual_display "$out" "frame cost"

# Each thread's id, name and nanoseconds on a processor; then the resident size.
snapshot() {
  local t
  for t in /proc/"$1"/task/*; do
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' < "$t/comm")" "$(cut -d' ' -f1 "$t/schedstat")"
  done
  grep VmRSS /proc/"$1"/status
  date +%s.%N
}

# Waits for a line of the log, at most $3 seconds; false when the program ended or time ran out.
wait_for() {
  local log=$1 text=$2 limit=$3
  for _ in $(seq $((limit * 20))); do
    grep -q "$text" "$log" && return 0
    kill -0 "$program_pid" 2> /dev/null || return 1
    sleep 0.05
  done
  return 1
}

failures=0
for gpu in "${systems[@]}"; do
  log="$out/$gpu.log"
  SDL_AUDIODRIVER=dummy ./scripts/run-program.sh --gpu_plugin="$gpu" --log_level=debug "$@" > "$log" 2>&1 &
  program_pid=$!
  if ! wait_for "$log" "Resident memory after 300 frames" 300; then
    echo "frame cost: the $gpu run did not reach 300 frames (see $log)"
    failures=$((failures + 1))
    stop_program
    continue
  fi
  snapshot "$program_pid" > "$out/$gpu.start"
  if ! wait_for "$log" "Resident memory after 3000 frames" 1200; then
    echo "frame cost: the $gpu run did not reach 3000 frames (see $log)"
    failures=$((failures + 1))
    kill "$program_pid" 2> /dev/null || true
    wait "$program_pid" 2> /dev/null || true
    program_pid=
    continue
  fi
  snapshot "$program_pid" > "$out/$gpu.end"
  kill "$program_pid" 2> /dev/null || true
  wait "$program_pid" 2> /dev/null || true
  program_pid=
  python3 - "$gpu" "$out/$gpu.start" "$out/$gpu.end" << 'EOF'
import sys

gpu, start_file, end_file = sys.argv[1:]
FRAMES = 2700


def read(path):
    threads, rss, when = {}, 0, 0.0
    for line in open(path):
        parts = line.split()
        if parts[0] == "VmRSS:":
            rss = int(parts[1])
        elif len(parts) == 1:
            when = float(parts[0])
        else:
            threads[parts[0]] = (parts[1], int(parts[2]))
    return threads, rss, when


start, rss_start, t_start = read(start_file)
end, rss_end, t_end = read(end_file)
# The game's thread: named "main" after its guest thread (the first made of
# that name; threads it makes take its name until they are named).
named = sorted((int(tid) for tid, (name, _) in end.items() if name == "main" and tid in start))
if not named:
    print(f"{gpu}: no thread named main (the game's)")
    sys.exit(1)
game = str(named[0])
ms = lambda ns: ns / 1e6 / FRAMES
spent = {tid: (name, ns - start[tid][1]) for tid, (name, ns) in end.items() if tid in start}
raster = sum(ns for name, ns in spent.values() if name.startswith("llvmpipe"))
submit = sum(ns for name, ns in spent.values() if name == "gpu-submit")
others = sum(ns for tid, (name, ns) in spent.items()
             if tid != game and not name.startswith("llvmpipe") and name != "gpu-submit")
print(f"{gpu}: {FRAMES} frames at {FRAMES / (t_end - t_start):.1f} a second; per frame: game thread "
      f"{ms(spent[game][1]):.3f} ms, submission thread {ms(submit):.3f} ms (apart), "
      f"rasterizer threads {ms(raster):.3f} ms (apart), other threads {ms(others):.3f} ms; "
      f"resident {rss_start} -> {rss_end} KiB")
EOF
done
((failures == 0)) || exit 1
