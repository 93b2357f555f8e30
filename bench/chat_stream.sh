#!/bin/sh
# Streams 100,000 small text events from the local fake service through
# `vumo chat` (standard output to /dev/null) and reports the client's CPU
# time (hyperfine's user and system columns) and peak memory. Targets:
# under 0.3 s of CPU and under 20 MiB of peak memory beyond the reply.
# Usage: bench/chat_stream.sh [path/to/vumo] [events]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
vumo=${1:-$root/build/vumo}
events=${2:-100000}
work=$(mktemp -d)
pid=""
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT INT TERM

# The service writes every event in its own chunk, as a real stream would.
/usr/bin/python3 - "$root/devservice" "$events" >"$work/service.log" 2>&1 <<'PY' &
import sys, time
sys.path.insert(0, sys.argv[1])
from vumo_devservice import Service, sse
n = int(sys.argv[2])
service = Service()
events = [{"type": "text", "delta": "word "} for _ in range(n)]
service.on("POST", "/v1/chat/stream", sse(events + [{"type": "done", "thread_id": 7}]))
print("listening on " + service.origin, flush=True)
time.sleep(3600)
PY
pid=$!
while ! grep -q '^listening on ' "$work/service.log" 2>/dev/null; do sleep 0.05; done
origin=$(sed -n 's/^listening on //p' "$work/service.log")
export VUMO_API="$origin" VUMO_TOKEN=bench-token VUMO_CONFIG_DIR="$work/config"

reply=$("$vumo" chat --new bench | wc -c)
echo "== vumo chat, $events text events, reply of $reply bytes"
hyperfine -N --warmup 1 --runs 10 --output=null "$vumo chat --new bench"
/usr/bin/time -f "peak RSS: %M KiB, CPU: %U s user + %S s system, %e s wall" \
  "$vumo" chat --new bench >/dev/null
/usr/bin/time -f "for scale, vumo version: %M KiB peak RSS" "$vumo" version >/dev/null
