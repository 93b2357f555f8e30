#!/bin/sh
# Streams 100,000 small text events from the local fake service through
# `vumo chat` (standard output to /dev/null) and reports the client's CPU
# time (hyperfine's user and system columns) and peak memory. Targets:
# under 0.3 s of CPU and under 20 MiB of peak memory beyond the reply.
# Two paces: every event in its own chunk and write (the client wakes for
# nearly each one, so the transport's wake-ups dominate; `curl -N` on the
# same stream shows that floor), and the same events in 64 KiB writes (what
# vumo's own line splitting, decoding and per-delta writes cost).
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
line = b'data: {"type":"text","delta":"word "}\n\n'
per = 65536 // len(line)
bursts = [line * min(per, n - i) for i in range(0, n, per)]
service.on("POST", "/burst/v1/chat/stream", sse(bursts))
print("listening on " + service.origin, flush=True)
time.sleep(3600)
PY
pid=$!
while ! grep -q '^listening on ' "$work/service.log" 2>/dev/null; do sleep 0.05; done
origin=$(sed -n 's/^listening on //p' "$work/service.log")
export VUMO_API="$origin" VUMO_TOKEN=bench-token VUMO_CONFIG_DIR="$work/config"

reply=$("$vumo" chat --new bench | wc -c)
echo "== vumo chat, $events text events, reply of $reply bytes"
echo "-- one event per chunk, next to curl -N on the same stream"
hyperfine -N --warmup 1 --runs 10 --output=null "$vumo chat --new bench" \
  "curl -sN -X POST -H 'Accept: text/event-stream' -d {} $origin/v1/chat/stream"
/usr/bin/time -f "vumo peak RSS: %M KiB, CPU: %U s user + %S s system, %e s wall" \
  "$vumo" chat --new bench >/dev/null
echo "-- events in 64 KiB writes"
VUMO_API="$origin/burst" hyperfine -N --warmup 1 --runs 10 --output=null "$vumo chat --new bench"
VUMO_API="$origin/burst" /usr/bin/time -f "vumo peak RSS: %M KiB, CPU: %U s user + %S s system" \
  "$vumo" chat --new bench >/dev/null
/usr/bin/time -f "for scale, vumo version: %M KiB peak RSS" "$vumo" version >/dev/null
