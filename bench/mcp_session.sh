#!/bin/sh
# Measures what an agent saves by keeping one `vumo mcp` session instead of
# running a command per call: 100 list_devices calls in one session against
# 100 runs of `vumo devices`, on the local service over plain HTTP and over
# HTTPS. The figure is the client's CPU time (user + system) per call, taken
# from the children's resource usage, so the driver's own work is not in
# it; the session's start, initialize and end are counted in. Target: a
# call in the session costs at most a quarter of a run.
# Usage: bench/mcp_session.sh [path/to/vumo] [calls]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
vumo=${1:-$root/build/vumo}
calls=${2:-100}
unset SSL_CERT_FILE SSL_CERT_DIR
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy
. "$root/bench/serve.sh"

python3 - "$work/routes.json" <<'PY'
import json, sys
boxes = [{"name": f"Box {b}", "online": b % 2 == 0,
          "relay_names": {str(n): f"Relay {n}" for n in range(1, 9)},
          "states": [n % 3 == 0 for n in range(8)]} for b in range(5)]
json.dump([{"method": "GET", "path": "/v1/devices", "json": {"devices": boxes}}],
          open(sys.argv[1], "w"))
PY
plain=$(serve --scripted --routes "$work/routes.json")
tls=$(serve --scripted --routes "$work/routes.json" --tls "$work/ca")

measure() {
  VUMO_API="$1" VUMO_TOKEN=bench-token VUMO_CONFIG_DIR="$work/config" \
    python3 - "$vumo" "$calls" "$2" <<'PY'
import json, os, resource, subprocess, sys

vumo, calls, label = sys.argv[1], int(sys.argv[2]), sys.argv[3]


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def runs():
    for _ in range(calls):
        subprocess.run([vumo, "devices"], check=True, stdout=subprocess.DEVNULL)


def session():
    p = subprocess.Popen([vumo, "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def ask(message):
        p.stdin.write(json.dumps(message).encode() + b"\n")
        p.stdin.flush()
        answer = json.loads(p.stdout.readline())
        assert "error" not in answer and not answer["result"].get("isError"), answer
        return answer

    ask({"jsonrpc": "2.0", "id": 0, "method": "initialize",
         "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                    "clientInfo": {"name": "bench", "version": "1"}}})
    for n in range(1, calls + 1):
        ask({"jsonrpc": "2.0", "id": n, "method": "tools/call",
             "params": {"name": "list_devices", "arguments": {}}})
    p.stdin.close()
    assert p.wait() == 0


# A warm-up of each, then the measured rounds.
subprocess.run([vumo, "devices"], check=True, stdout=subprocess.DEVNULL)
figures = {}
for name, work in (("runs", runs), ("session", session)):
    best = None
    for _ in range(3):
        before = children_cpu()
        work()
        spent = (children_cpu() - before) / calls * 1000
        best = spent if best is None else min(best, spent)
    figures[name] = best
ratio = figures["session"] / figures["runs"]
print(f"{label}: vumo devices {figures['runs']:.2f} ms CPU per run; "
      f"vumo mcp list_devices {figures['session']:.2f} ms per call; "
      f"ratio {ratio:.3f} (target at most 0.25)")
PY
}

echo "== $calls list_devices calls in one vumo mcp session vs $calls runs of vumo devices"
measure "$plain" "plain HTTP"
SSL_CERT_FILE="$work/ca/ca.pem" measure "$tls" "HTTPS     "
