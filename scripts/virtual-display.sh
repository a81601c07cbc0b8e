# Sourced by the scripts that run the program on a virtual display.
# start_virtual_display FOLDER NAME starts Xvfb on a free display (its files
# in FOLDER, failures reported under NAME) and exports DISPLAY; when the
# script ends, the program ($program_pid, if still running) and Xvfb stop.
# wait_for_program_end TENTHS waits up to TENTHS tenths of a second for the
# program to end by itself: false when it still runs, else its exit code is
# in $program_status.

xvfb_pid=
program_pid=
program_status=

stop_program() {
  if [[ -n "$program_pid" ]] && kill -0 "$program_pid" 2> /dev/null; then
    kill "$program_pid" 2> /dev/null || true
    wait "$program_pid" 2> /dev/null || true
  fi
  program_pid=
}

wait_for_program_end() {
  for _ in $(seq "$1"); do
    kill -0 "$program_pid" 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 "$program_pid" 2> /dev/null; then
    return 1
  fi
  program_status=0
  wait "$program_pid" || program_status=$?
  program_pid=
}

stop_virtual_display() {
  stop_program
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2> /dev/null || true
    wait "$xvfb_pid" 2> /dev/null || true
  fi
  xvfb_pid=
}

start_virtual_display() {
  local out=$1 name=$2
  trap stop_virtual_display EXIT
  # Xvfb picks a free display and writes its number when it is ready.
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -br 3> "$out/display" 2> "$out/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s "$out/display" ]] && break
    sleep 0.1
  done
  if [[ ! -s "$out/display" ]]; then
    echo "$name: Xvfb did not start (see $out/xvfb.log)"
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$out/display")"
  unset SDL_VIDEODRIVER WAYLAND_DISPLAY
}
