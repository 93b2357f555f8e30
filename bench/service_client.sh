#!/bin/sh
# Measures the service client against curl on the same local fake service:
#  1. `vumo whoami` next to `curl -s` with the same headers (hyperfine);
#  2. peak memory of `vumo whoami` on an 8 MiB reply (/usr/bin/time);
#  3. time to a failed TLS verification (untrusted certificate), next to curl.
# Usage: bench/service_client.sh [path/to/vumo]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
vumo=${1:-$root/build/vumo}
# The system trust store as both clients find it on their own.
unset SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE
work=$(mktemp -d)
pids=""
trap 'kill $pids 2>/dev/null; rm -rf "$work"' EXIT INT TERM

# Starts the fake service with extra arguments; prints its origin.
serve() {
  log="$work/service.$#.$(date +%s%N)"
  /usr/bin/python3 "$root/devservice/vumo-devservice" "$@" >"$log" 2>/dev/null &
  pids="$pids $!"
  while ! grep -q '^listening on ' "$log" 2>/dev/null; do sleep 0.05; done
  sed -n 's/^listening on //p' "$log"
}

python3 - "$work/routes.json" <<'PY'
import json, sys
me = {"phone": "+919876543210", "name": "Asha", "boxes": 2, "plan": {"tier": "home", "since": "2025-01-01"}}
items = [{"id": i, "kind": "note", "key": f"k{i}", "value": "x" * 100} for i in range(54000)]
json.dump([{"method": "GET", "path": "/v1/me", "json": me}], open(sys.argv[1] + ".small", "w"))
json.dump([{"method": "GET", "path": "/v1/me", "json": {"items": items}}], open(sys.argv[1] + ".big", "w"))
PY
origin=$(serve --routes "$work/routes.json.small")
big=$(serve --routes "$work/routes.json.big")
export VUMO_API="$origin" VUMO_TOKEN=bench-token VUMO_CONFIG_DIR="$work/config"

echo "== vumo whoami vs curl -s, same URL and headers"
hyperfine -N --warmup 5 --runs 100 \
  "$vumo whoami" \
  "curl -s -H 'Content-Type: application/json' -H 'User-Agent: vumo-cli/0.1.0' -H 'Authorization: Bearer bench-token' $origin/v1/me"

echo "== peak memory, 8 MiB reply"
size=$(curl -s "$big/v1/me" | wc -c)
echo "reply: $size bytes"
VUMO_API="$big" /usr/bin/time -f "vumo whoami: %M KiB peak RSS, %e s" "$vumo" whoami >/dev/null

echo "== time to a failed TLS verification (untrusted certificate)"
tls=$(serve --tls "$work/tls")
hyperfine -N -i --warmup 3 --runs 50 \
  "env VUMO_API=$tls $vumo whoami" \
  "curl -s $tls/v1/me"
