# Sourced by the console program's shell tests.
# start_boards <board_sim.py> <dir> <spec>...: starts the simulated boards in
# the background, sets sim_pid (for the caller's cleanup to end) and boards
# (each board's port) once they are ready.
start_boards() {
  local sim=$1 dir=$2
  shift 2
  local specs=()
  for spec in "$@"; do specs+=(--board "$spec"); done
  mkdir -p "$dir"
  /usr/bin/python3 "$sim" --dir "$dir" "${specs[@]}" > "$dir/sim.out" &
  sim_pid=$!
  for _ in $(seq 100); do
    grep -qx ready "$dir/sim.out" 2>/dev/null && break
    sleep 0.1
  done
  grep -qx ready "$dir/sim.out" || { echo "FAIL: the simulated boards never got ready" >&2; exit 1; }
  mapfile -t boards < <(head -n "$#" "$dir/sim.out")
}
