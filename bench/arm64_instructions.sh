#!/bin/sh
# Instructions of one re-indent on arm64, counted under qemu-aarch64 (its
# times mean nothing, its counts are exact): each benchmark text by the
# token walker, the portable scan and the fast scan (NEON), less what making
# the text costs. Needs an arm64 build with the benchmarks:
#   BUILD_DIR=build-arm64 CMAKE_ARGS=-DVUMO_BENCHMARKS=ON sh scripts/build-arm64
#   bench/arm64_instructions.sh build-arm64
set -eu
build=${1:?usage: bench/arm64_instructions.sh ARM64_BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vumo-count.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -shared -fPIC -O2 -Wall -Wextra -o "$work/count.so" "$here/qemu_instructions.c"
count() {
  qemu-aarch64 -L /usr/aarch64-linux-gnu -plugin "$work/count.so" "$build/json_indent_once" "$@" \
    2>&1 >/dev/null | sed -n 's/^instructions: //p'
}
printf '%-10s %12s %12s %12s\n' text walker portable fast
for text in devices notes deep indented; do
  none=$(count "$text" none)
  line=$(printf '%-10s' "$text")
  for way in walker portable fast; do
    line="$line $(awk -v n="$(count "$text" "$way")" -v none="$none" \
      'BEGIN { printf "%10.1f M", (n - none) / 1e6 }')"
  done
  echo "$line"
done
