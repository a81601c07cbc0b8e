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
# --whole FRAMES instead runs the title made to end after FRAMES frames,
# from its start to its end, under each system back to back, and reports
# each run's whole processor time (user and system, every thread) and wall
# time and their ratio to sdl's. --headless runs without a display, on
# SDL's offscreen driver (whose EGL context gl draws through). --passes
# instead runs the benchmark that times each pass, clear and copy of the
# idle front end's frame on the host back end (Mesa's software rasterizer,
# in one process, no window) against a plain textured copy of the same
# pixels, side by side, and prints its table.
#
# The machine's load moves every figure; the rasterizer's processor time on
# one thread moves least: set LP_NUM_THREADS=0 (--passes does, unless it is
# set), and take figures again on a quiet machine.
#
#   scripts/measure-frame-cost.sh [--headless] [--whole FRAMES | --passes] [gl|sdl ...] [-- program arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
systems=()
headless=0
whole=
passes=0
while (($#)) && [[ "$1" != "--" ]]; do
  case "$1" in
    --headless) headless=1 ;;
    --whole)
      whole=${2:-}
      if ! [[ "$whole" =~ ^[0-9]+$ ]] || ((whole < 1)); then
        echo "frame cost: --whole needs a count of frames"
        exit 2
      fi
      shift
      ;;
    --passes) passes=1 ;;
    gl | sdl) systems+=("$1") ;;
    *)
      echo "frame cost: unknown argument $1"
      exit 2
      ;;
  esac
  shift
done
(($#)) && shift
((${#systems[@]})) || systems=(gl sdl)
tools=(python3)
((headless)) || tools+=(Xvfb)
for tool in "${tools[@]}"; do
  if ! command -v "$tool" > /dev/null; then
    echo "frame cost: $tool is missing"
    exit 1
  fi
done

./scripts/run-program.sh --help > /dev/null
out="$build/frame-cost"
rm -rf "$out"
mkdir -p "$out"

if ((passes)); then
  cmake --build "$build" -j "${ORV_JOBS:-$(nproc)}" --target orv_bench > "$out/bench-build.log"
  LP_NUM_THREADS=${LP_NUM_THREADS:-0} SDL_AUDIODRIVER=dummy "$build/bench/orv_bench" \
    --benchmark_filter=FrontEndFramePasses 2> "$out/passes.log" | tee "$out/passes.txt"
  exit "${PIPESTATUS[0]}"
fi

. scripts/virtual-display.sh
if ((headless)); then
  export SDL_VIDEODRIVER=offscreen
  unset DISPLAY WAYLAND_DISPLAY
else
  start_virtual_display "$out" "frame cost"
fi

if [[ -n "$whole" ]]; then
  # The title made to end by itself after so many frames; each run's
  # processor time is its parent's children's.
  title="$out/title"
  "$build/tools/title/orv-make-title" --output "$title/game" --quit-after-frames "$whole" > /dev/null
  for gpu in "${systems[@]}"; do
    SDL_AUDIODRIVER=dummy python3 - "$out/$gpu.log" "$out/$gpu.times" "$build/port/app/orvendrake" \
      --gpu_plugin="$gpu" --game_data_root="$title/game" --user_data_root="$title/user-$gpu" "$@" << 'RUN'
import resource, subprocess, sys, time
log, times, *command = sys.argv[1:]
start = time.monotonic()
with open(log, "w") as out:
    code = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT).returncode
wall = time.monotonic() - start
used = resource.getrusage(resource.RUSAGE_CHILDREN)
with open(times, "w") as t:
    t.write(f"{used.ru_utime + used.ru_stime} {wall} {code}\n")
RUN
  done
  python3 - "$whole" "$out" "${systems[@]}" << 'REPORT'
import sys
frames, out, *systems = sys.argv[1:]
cpu = {}
failed = False
for gpu in systems:
    seconds, wall, code = open(f"{out}/{gpu}.times").read().split()
    cpu[gpu] = float(seconds)
    failed = failed or code != "0"
    print(f"{gpu}: {frames} frames in {float(wall):.1f} s of wall time and {cpu[gpu]:.2f} s of processor time "
          f"({cpu[gpu] / int(frames) * 1e3:.2f} ms a frame); the program answered {code}")
for gpu in systems:
    if gpu != "sdl" and cpu.get("sdl", 0) > 0:
        print(f"{gpu} / sdl processor time: {cpu[gpu] / cpu['sdl']:.1f}")
sys.exit(1 if failed else 0)
REPORT
  exit $?
fi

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
