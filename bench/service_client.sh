#!/bin/sh
# Measures the service client against curl on the same local fake service:
#  1. `vumo whoami` next to `curl -s` with the same headers, small reply;
#  2. `vumo whoami` on an 8 MiB reply next to `curl -s -o /dev/null`
#     fetching the same reply, in one hyperfine run: CPU time (user +
#     system) of each and their ratio (target: vumo within 1.5x of curl);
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
json.dump([{"method": "GET", "path": "/v1/me", "json": {"items": items}},
           {"method": "POST", "path": "/v1/chat/stream", "status": 500,
            "body": "e" * (20 * 1024 * 1024)}], open(sys.argv[1] + ".big", "w"))
PY
origin=$(serve --scripted --routes "$work/routes.json.small")
big=$(serve --scripted --routes "$work/routes.json.big")
export VUMO_API="$origin" VUMO_TOKEN=bench-token VUMO_CONFIG_DIR="$work/config"

echo "== vumo whoami vs curl -s, same URL and headers, small reply"
hyperfine -N --warmup 5 --runs 100 \
  "$vumo whoami" \
  "curl -s -H 'Content-Type: application/json' -H 'User-Agent: vumo-cli/0.1.0' -H 'Authorization: Bearer bench-token' $origin/v1/me"

size=$(curl -s "$big/v1/me" | wc -c)
echo "== 8 MiB reply ($size bytes): vumo whoami (re-indented to /dev/null) vs curl -s -o /dev/null"
VUMO_API="$big" hyperfine -N --warmup 3 --runs "$runs" --output=null \
  --export-json "$work/big.json" "$vumo whoami" "curl -s -o /dev/null $big/v1/me"
python3 - "$work/big.json" <<'PY'
import json, sys
vumo, curl = json.load(open(sys.argv[1]))["results"]
cpu = lambda r: (r["user"] + r["system"]) * 1000
print(f"CPU user+sys: vumo {cpu(vumo):.1f} ms, curl {cpu(curl):.1f} ms, "
      f"ratio {cpu(vumo) / cpu(curl):.2f}")
PY

echo "== peak memory"
echo "vumo whoami, 8 MiB reply:          $(VUMO_API="$big" peak "$vumo" whoami) KiB"
echo "curl -s -o /dev/null, same reply:  $(peak curl -s -o /dev/null "$big/v1/me") KiB"
echo "vumo chat, 20 MiB failure reply:   $(VUMO_API="$big" peak "$vumo" chat --new hi) KiB"
echo "vumo version, for scale:           $(peak "$vumo" version) KiB"

echo "== time to a failed TLS verification (untrusted certificate)"
tls=$(serve --tls "$work/tls")
hyperfine -N -i --warmup 3 --runs 50 \
  "env VUMO_API=$tls $vumo whoami" \
  "curl -s $tls/v1/me"
