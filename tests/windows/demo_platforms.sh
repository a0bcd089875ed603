#!/usr/bin/env bash
# Starts or ends the Linux demo platforms the Windows tests share.
#   demo_platforms.sh start <pool folder> <ozmir-demo-platform> <count>
#   demo_platforms.sh stop <pool folder>
# Each platform gets <pool>/<n>/data and writes its port to <pool>/<n>/port.
set -euo pipefail
pool="$2"

stop() {
  for pidfile in "$pool"/*/pid; do
    [[ -f "$pidfile" ]] || continue
    pid="$(cat "$pidfile")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$pool"
}

case "$1" in
  stop) stop ;;
  start)
    program="$3"
    [[ -x "$program" ]] || { echo "no demo platform at $program (build the Linux side first)" >&2; exit 1; }
    stop
    for n in $(seq "$4"); do
      dir="$pool/$n"
      mkdir -p "$dir/data"
      # setsid: the platform outlives this script, which ctest waits for.
      setsid "$program" --listen 127.0.0.1:0 --data "$dir/data" --auto-approve \
        </dev/null >"$dir/out" 2>"$dir/data/demo-platform.log" &
      echo $! >"$dir/pid"
    done
    for n in $(seq "$4"); do
      dir="$pool/$n"
      for _ in $(seq 300); do grep -q '^listening ' "$dir/out" 2>/dev/null && break; sleep 0.1; done
      line="$(head -n 1 "$dir/out")"
      [[ "$line" == "listening https://127.0.0.1:"* ]] || { cat "$dir/data/demo-platform.log" >&2; stop; exit 1; }
      echo "${line##*:}" >"$dir/port"
    done
    ;;
  *) echo "usage: $0 start|stop <pool> ..." >&2; exit 2 ;;
esac
