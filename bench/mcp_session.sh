#!/bin/sh
# What `vumo mcp` costs an agent, on the local service:
# 1. a burst of ten list_devices calls sent at once, against a service that
#    answers each in 200 ms: the time until the last answer (target under
#    0.5 s: the calls run at once, not one after another), and the
#    connections left open after ten such bursts (reused, not one per call);
# 2. the client's CPU time (user + system) per call: 100 list_devices calls
#    in one session against 100 runs of `vumo devices`, over plain HTTP and
#    over HTTPS, taken from the children's resource usage so the driver's
#    own work is not in it; the session's start, initialize and end are
#    counted in (target: a call costs at most a quarter of a run);
# 3. the server's resident memory over 10,000 calls (target: flat);
# 4. list_devices sent behind 12 chats that each take 1 s: the time until
#    its answer (target: one service request's time, the chats waiting
#    their turn hold no worker);
# 5. the server's peak resident memory for one call whose reply is just
#    under 8 MiB: list_devices of many boxes, and whoami of one long string
#    (target at most 40 MiB), and of a run of `vumo devices` on the same
#    reply of boxes.
# Usage: bench/mcp_session.sh [path/to/vumo] [calls]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
vumo=${1:-$root/build/vumo}
calls=${2:-100}
unset SSL_CERT_FILE SSL_CERT_DIR
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy
. "$root/bench/serve.sh"

python3 - "$work" <<'PY'
import json, sys
boxes = [{"name": f"Box {b}", "online": b % 2 == 0,
          "relay_names": {str(n): f"Relay {n}" for n in range(1, 9)},
          "states": [n % 3 == 0 for n in range(8)]} for b in range(5)]
route = {"method": "GET", "path": "/v1/devices", "json": {"devices": boxes}}
json.dump([route], open(sys.argv[1] + "/routes.json", "w"))
json.dump([{**route, "delay": 0.2}], open(sys.argv[1] + "/slow.json", "w"))
events = [{"type": "text", "delta": "ok"}, {"type": "done", "thread_id": 1}]
chat = {"method": "POST", "path": "/v1/chat/stream", "delay": 1.0,
        "headers": {"Content-Type": "text/event-stream"},
        "body": "".join(f"data: {json.dumps(e)}\n\n" for e in events)}
json.dump([route, chat], open(sys.argv[1] + "/chats.json", "w"))
# Boxes up to just under the 8 MiB a reply may be: its text is as large.
one = len(json.dumps({**boxes[0], "name": "Box 000000"})) + 2
many = [{**boxes[n % 5], "name": f"Box {n:06d}"} for n in range((8 * 1024 * 1024 - 4096) // one)]
large = {"method": "GET", "path": "/v1/devices", "json": {"devices": many}}
# One string as large: its text is as large, with no boxes to decode.
padded = {"method": "GET", "path": "/v1/me",
          "json": {"phone": "+91", "pad": "x" * (8 * 1024 * 1024 - 4096 - 40)}}
json.dump([large, padded], open(sys.argv[1] + "/large.json", "w"))
PY
plain=$(serve --scripted --routes "$work/routes.json")
chats=$(serve --scripted --routes "$work/chats.json")
large=$(serve --scripted --routes "$work/large.json")
slow=$(serve --scripted --routes "$work/slow.json")
tls=$(serve --scripted --routes "$work/routes.json" --tls "$work/ca")

# The driver: a session whose answers are read on a thread of their own, so
# that many calls can be in flight.
cat >"$work/session.py" <<'PY'
import json, queue, subprocess, threading


class Session:
    def __init__(self, vumo):
        self.p = subprocess.Popen([vumo, "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.answers = queue.Queue()
        threading.Thread(target=self._pump, daemon=True).start()
        self.send({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                   "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                              "clientInfo": {"name": "bench", "version": "1"}}})
        self.answer()

    def _pump(self):
        for line in self.p.stdout:
            self.answers.put(json.loads(line))

    def send(self, message):
        self.p.stdin.write(json.dumps(message).encode() + b"\n")
        self.p.stdin.flush()

    def call(self, n):
        self.send({"jsonrpc": "2.0", "id": n, "method": "tools/call",
                   "params": {"name": "list_devices", "arguments": {}}})

    def answer(self):
        a = self.answers.get(timeout=60)
        assert "error" not in a and not a["result"].get("isError"), a
        return a

    def rss_kib(self):
        with open(f"/proc/{self.p.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])

    def close(self):
        self.p.stdin.close()
        assert self.p.wait() == 0
PY

burst() {
  VUMO_API="$1" VUMO_TOKEN=bench-token VUMO_CONFIG_DIR="$work/config" \
    PYTHONPATH="$work" python3 - "$vumo" <<'PY'
import os, subprocess, sys, time
from session import Session

s = Session(sys.argv[1])
times = []
for b in range(10):
    started = time.monotonic()
    for n in range(10):
        s.call(b * 10 + n + 1)
    for _ in range(10):
        s.answer()
    times.append(time.monotonic() - started)
port = os.environ["VUMO_API"].rsplit(":", 1)[1]
connections = subprocess.run(["ss", "-tnH", "state", "established", f"( dport = :{port} )"],
                             capture_output=True, text=True).stdout.count("\n")
s.close()
print(f"burst of 10 list_devices at 200 ms each: first {times[0]:.3f} s, "
      f"best {min(times):.3f} s, worst {max(times):.3f} s (target under 0.5 s); "
      f"{connections} connections open after 10 bursts")
PY
}

measure() {
  VUMO_API="$1" VUMO_TOKEN=bench-token VUMO_CONFIG_DIR="$work/config" \
    PYTHONPATH="$work" python3 - "$vumo" "$calls" "$2" <<'PY'
import resource, subprocess, sys
from session import Session

vumo, calls, label = sys.argv[1], int(sys.argv[2]), sys.argv[3]


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def runs():
    for _ in range(calls):
        subprocess.run([vumo, "devices"], check=True, stdout=subprocess.DEVNULL)


def session():
    s = Session(vumo)
    for n in range(1, calls + 1):
        s.call(n)
        s.answer()
    s.close()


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

memory() {
  VUMO_API="$1" VUMO_TOKEN=bench-token VUMO_CONFIG_DIR="$work/config" \
    PYTHONPATH="$work" python3 - "$vumo" <<'PY'
import sys
from session import Session

s = Session(sys.argv[1])
seen = {}
for n in range(1, 10_001):
    s.call(n)
    s.answer()
    if n in (100, 1_000, 10_000):
        seen[n] = s.rss_kib()
s.close()
print("resident memory after " + ", ".join(f"{n:,} calls {kib / 1024:.1f} MiB"
                                            for n, kib in seen.items()) + " (target: flat)")
PY
}

behind_chats() {
  VUMO_API="$1" VUMO_TOKEN=bench-token VUMO_CONFIG_DIR="$work/config" \
    PYTHONPATH="$work" python3 - "$vumo" <<'PY'
import sys, time
from session import Session

s = Session(sys.argv[1])
waits = []
for round_ in range(2):
    for n in range(12):
        s.send({"jsonrpc": "2.0", "id": f"chat-{round_}-{n}", "method": "tools/call",
                "params": {"name": "chat", "arguments": {"message": f"hello {n}"}}})
    started = time.monotonic()
    s.call(f"devices-{round_}")
    # The chats end one after another; the next round starts after them.
    chats = 0
    while chats < 12:
        if s.answer()["id"] == f"devices-{round_}":
            waits.append(time.monotonic() - started)
        else:
            chats += 1
s.close()
print("list_devices behind 12 chats of 1 s each: " +
      ", ".join(f"{w * 1000:.0f} ms" for w in waits) + " (target: one request's time)")
PY
}

peak_for_large_reply() {
  VUMO_API="$1" VUMO_TOKEN=bench-token VUMO_CONFIG_DIR="$work/config" \
    PYTHONPATH="$work" python3 - "$vumo" <<'PY'
import json, sys
from session import Session

for tool, what in (("list_devices", "of boxes"), ("whoami", "of one long string")):
    peaks = []
    for _ in range(3):
        s = Session(sys.argv[1])
        s.send({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                "params": {"name": tool, "arguments": {}}})
        a = s.answers.get(timeout=60)
        with open(f"/proc/{s.p.pid}/status") as f:
            peak = next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))
        peaks.append(peak)
        s.close()
    shown = "an error result" if a["result"].get("isError") else "the result"
    print(f"peak resident memory for one {tool} of an 8 MiB reply {what} ({shown}): " +
          ", ".join(f"{p / 1024:.1f} MiB" for p in peaks) + " (target at most 40 MiB)")
PY
}

peak_of_devices_run() {
  VUMO_API="$1" VUMO_TOKEN=bench-token VUMO_CONFIG_DIR="$work/config" \
    python3 - "$vumo" <<'PY'
import os, subprocess, sys

peaks = []
for _ in range(3):
    p = subprocess.Popen([sys.argv[1], "devices"], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)  # this run's own resource usage
    assert status == 0, status
    peaks.append(usage.ru_maxrss)
print("peak resident memory for vumo devices of an 8 MiB reply of boxes: " +
      ", ".join(f"{p / 1024:.1f} MiB" for p in peaks) + " (target at most 40 MiB)")
PY
}

echo "== list_devices behind 12 waiting chats"
behind_chats "$chats"
echo "== one call of an 8 MiB reply"
peak_for_large_reply "$large"
peak_of_devices_run "$large"
echo "== ten list_devices calls at once"
burst "$slow"
echo "== $calls list_devices calls in one vumo mcp session vs $calls runs of vumo devices"
measure "$plain" "plain HTTP"
SSL_CERT_FILE="$work/ca/ca.pem" measure "$tls" "HTTPS     "
echo "== 10,000 list_devices calls in one session"
memory "$plain"
