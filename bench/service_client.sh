#!/bin/sh
# Measures the service client against curl on the same local fake service:
#  1. `vumo whoami` next to `curl -s` with the same headers, small reply;
#  2. `vumo whoami` on an 8 MiB reply next to `curl -s -o /dev/null`
#     fetching the same reply, runs alternating: the median CPU time (user
#     + system) of each and their ratio (target: vumo within 1.5x of curl);
#  3. peak memory (/usr/bin/time -v) of that whoami (target: under
#     24 MiB) and of `vumo chat` refusing a 20 MiB failure reply (target:
#     under 48 MiB), with curl's on the 8 MiB reply for scale;
#  4. time to a failed TLS verification (untrusted certificate), next to
#     curl, which shows the cost of loading the trusted roots.
# Usage: bench/service_client.sh [path/to/vumo] [runs]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
vumo=${1:-$root/build/vumo}
runs=${2:-30}
# The system trust store as both clients find it on their own.
unset SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy
. "$root/bench/serve.sh"

# The peak resident memory of a command, from /usr/bin/time -v.
peak() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/^.*Maximum resident set size (kbytes): //p'
}

python3 - "$work/routes.json" <<'PY'
import json, sys
me = {"phone": "+919876543210", "name": "Asha", "boxes": 2, "plan": {"tier": "home", "since": "2025-01-01"}}
items = [{"id": i, "kind": "note", "key": f"k{i}", "value": "x" * 100} for i in range(54000)]
json.dump([{"method": "GET", "path": "/v1/me", "json": me}], open(sys.argv[1] + ".small", "w"))
devices, size, i = [], 0, 0
while size < 8 * 1024 * 1024 - 4096:
    box = {"id": f"box-{i}", "name": f"Living room \"main\" box {i}", "model": "VB-4R",
           "online": i % 3 != 0, "firmware": {"version": f"2.14.{i}", "channel": "stable",
           "updated_at": "2024-05-01T07:00:00+05:30"},
           "relays": [{"index": r, "name": f"Küche light {r}", "state": "on" if r % 2 else "off",
                       "watts": r * 12 + 0.5, "schedule": None} for r in range(4)],
           "memory": {"items": [{"id": i, "text": "Switch off the geyser at 07:00\nevery day",
                                 "tags": ["home", "morning"]}], "used": 0.25, "limit": 1e3}}
    devices.append(box)
    size += len(json.dumps(box, separators=(",", ":"), ensure_ascii=False).encode()) + 1
    i += 1
json.dump([{"method": "GET", "path": "/v1/me", "json": {"devices": devices, "count": 1}}],
          open(sys.argv[1] + ".devices", "w"))
json.dump([{"method": "GET", "path": "/v1/me", "json": {"items": items}},
           {"method": "POST", "path": "/v1/chat/stream", "status": 500,
            "body": "e" * (20 * 1024 * 1024)}], open(sys.argv[1] + ".big", "w"))
PY
origin=$(serve --scripted --routes "$work/routes.json.small")
big=$(serve --scripted --routes "$work/routes.json.big")
devices=$(serve --scripted --routes "$work/routes.json.devices")
export VUMO_API="$origin" VUMO_TOKEN=bench-token VUMO_CONFIG_DIR="$work/config"

echo "== vumo whoami vs curl -s, same URL and headers, small reply"
hyperfine -N --warmup 5 --runs 100 \
  "$vumo whoami" \
  "curl -s -H 'Content-Type: application/json' -H 'User-Agent: vumo-cli/0.1.0' -H 'Authorization: Bearer bench-token' $origin/v1/me"

cat >"$work/alternate.py" <<'PY'
import os, statistics, subprocess, sys, time
runs, vumo, url = int(sys.argv[1]), sys.argv[2], sys.argv[3]
commands = {"vumo": [vumo, "whoami"], "curl": ["curl", "-s", "-o", "/dev/null", url]}
cpu = {name: [] for name in commands}
wall = {name: [] for name in commands}
for i in range(runs + 3):
    for name, argv in commands.items():
        start = time.monotonic()
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.monotonic() - start
        if status != 0:
            sys.exit(f"{name} failed: {status}")
        if i >= 3:  # the first three of each warm the caches
            cpu[name].append((usage.ru_utime + usage.ru_stime) * 1000)
            wall[name].append(elapsed * 1000)
median = {name: statistics.median(v) for name, v in cpu.items()}
for name in commands:
    print(f"{name}: CPU user+sys median {median[name]:.1f} ms "
          f"(min {min(cpu[name]):.1f}, max {max(cpu[name]):.1f}), "
          f"wall median {statistics.median(wall[name]):.1f} ms, {runs} runs")
print(f"CPU ratio vumo/curl (medians): {median['vumo'] / median['curl']:.2f}")
PY
# compare ORIGIN LABEL: vumo whoami against curl on ORIGIN's /v1/me.
compare() {
  size=$(curl -s "$1/v1/me" | wc -c)
  echo "== $2 ($size bytes): vumo whoami (re-indented to /dev/null) vs curl -s -o /dev/null"
  VUMO_API="$1" python3 "$work/alternate.py" "$runs" "$vumo" "$1/v1/me"
}
compare "$big" "8 MiB reply of saved items"
compare "$devices" "8 MiB reply of devices (many small objects)"

echo "== peak memory"
echo "vumo whoami, 8 MiB reply:          $(VUMO_API="$big" peak "$vumo" whoami) KiB"
echo "vumo whoami, 8 MiB devices reply:  $(VUMO_API="$devices" peak "$vumo" whoami) KiB"
echo "curl -s -o /dev/null, same reply:  $(peak curl -s -o /dev/null "$big/v1/me") KiB"
echo "vumo chat, 20 MiB failure reply:   $(VUMO_API="$big" peak "$vumo" chat --new hi) KiB"
echo "vumo version, for scale:           $(peak "$vumo" version) KiB"

echo "== time to a failed TLS verification (untrusted certificate)"
tls=$(serve --tls "$work/tls")
hyperfine -N -i --warmup 3 --runs 50 \
  "env VUMO_API=$tls $vumo whoami" \
  "curl -s $tls/v1/me"
