"""Bounds that hold whatever the service sends: re-indented output costs
no memory of its own, one chat exchange gathers at most 8 MiB, and memory
running out is an error of the program's own, never an abort."""

import json
import os
import subprocess
from pathlib import Path

import pytest

from conftest import VUMO_BIN
from vumo_devservice import respond, sse

MiB = 1024 * 1024
# Under AddressSanitizer the program reserves terabytes of address space and
# holds freed memory back for a while: limits of address space cannot be
# tried there, and peak memory is not the program's own.
SANITIZED = b"__asan_init" in Path(VUMO_BIN).read_bytes()
CHAT = "/v1/chat/stream"
OVER = "vumo: chat: reply exceeds the 8 MiB limit\n"

# Runs the program from a fresh small interpreter, which prints the peak
# resident memory of its child in KiB and the child's status, and passes on
# its standard error: a child forked from this big test process would count
# this one's peak too. Standard output goes to the file named first.
MEASURE = """
import resource, subprocess, sys
with open(sys.argv[1], "wb") as out:
    p = subprocess.run(sys.argv[2:], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE)
sys.stderr.buffer.write(p.stderr)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, p.returncode)
"""


def measured(vumo, *args, out=os.devnull):
    """Runs vumo with standard output to the file `out`: its status,
    standard error and peak resident memory in bytes."""
    p = subprocess.run(["/usr/bin/python3", "-c", MEASURE, str(out), VUMO_BIN, *args],
                       env=vumo.environment(), cwd=vumo.root, capture_output=True, timeout=120)
    peak_kib, code = map(int, p.stdout.split())
    return code, p.stderr, peak_kib * 1024


# Nested 9,999 deep: 20 KB that re-indent to about 200 MB.
DEEP = b"[" * 9999 + b"]" * 9999


# --- Re-indented output --------------------------------------------------------


@pytest.mark.parametrize("args", [
    ["whoami"], ["skills", "--json"], ["schedules", "--json"],
    ["skills"],  # a reply that is no listing is shown re-indented as well
])
def test_reindented_output_costs_no_memory_of_its_own(vumo, service, signed_in, args):
    signed_in(vumo, service)
    service.on("GET", "*", respond(body=b"[]"))
    code, err, small = measured(vumo, *args)
    assert (code, err) == (0, b"")
    service.on("GET", "*", respond(body=DEEP))
    code, err, deep = measured(vumo, *args)
    assert (code, err) == (0, b"")
    assert deep < small + 4 * MiB


def test_a_rejected_reply_costs_no_more_than_itself(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("GET", "*", respond(body=b"[]"))
    _, _, small = measured(vumo, "whoami")
    unclosed = b"[" * 1_000_000
    service.on("GET", "*", respond(body=unclosed))
    out = vumo.root / "out"
    code, err, peak = measured(vumo, "whoami", out=out)
    assert (code, err) == (0, b"")
    assert out.read_bytes() == unclosed + b"\n"
    assert peak < small + len(unclosed) + 4 * MiB


def test_a_chat_result_with_a_deep_tool_result_costs_no_memory_of_its_own(vumo, service,
                                                                           signed_in):
    signed_in(vumo, service)
    result = b'data: {"type":"tool_result","tool_result":%s}\n' % DEEP
    service.on("POST", CHAT, sse([b'data: {"type":"tool_result","tool_result":[]}\n']))
    code, err, small = measured(vumo, "chat", "--new", "hi", "--json")
    assert (code, err) == (0, b"")
    service.on("POST", CHAT, sse([result]))
    out = vumo.root / "out"
    code, err, deep = measured(vumo, "chat", "--new", "hi", "--json", out=out)
    assert (code, err) == (0, b"")
    assert deep < small + 4 * MiB
    # Indented from its place two levels down: 9,999 levels and back.
    assert out.stat().st_size > 2 * 2 * sum(range(2, 10001))
    out.unlink()


# --- Out of memory -------------------------------------------------------------


def limited_runs(vumo, args, limits):
    """Runs vumo under each address-space limit (bytes) of `limits` until
    one run succeeds; yields (limit, status, stdout, stderr)."""
    for limit in limits:
        p = subprocess.run(["prlimit", f"--as={limit}", VUMO_BIN, *args], env=vumo.environment(),
                           cwd=vumo.root, capture_output=True, timeout=60)
        yield limit, p.returncode, p.stdout, p.stderr
        if p.returncode == 0:
            return


@pytest.mark.skipif(SANITIZED, reason="needs the address space of a plain build")
@pytest.mark.parametrize("args, route, handler", [
    # An 8 MB reply of 8,000 strings, and a stream of 8,000 deltas.
    (["whoami"], ("GET", "/v1/me"),
     respond(body=b"[" + b",".join([b'"' + b"x" * 998 + b'"'] * 8000) + b"]")),
    (["chat", "--new", "hi", "--json"], ("POST", CHAT),
     sse([(b'data: {"type":"text","delta":"' + b"y" * 1000 + b'"}\n') * 8] * 1000)),
])
def test_memory_running_out_is_an_error_never_an_abort(vumo, service, signed_in, args, route,
                                                       handler):
    """From too little memory to load the program up to enough to finish,
    every run either never starts, fails with the out-of-memory error, or
    succeeds; some run must fail for want of memory."""
    signed_in(vumo, service)
    service.on(*route, handler)
    seen = set()
    for limit, code, out, err in limited_runs(vumo, args, range(16 * MiB, 160 * MiB, MiB)):
        if code == 127 and not err.startswith(b"vumo"):
            seen.add("not loaded")  # the dynamic loader found too little
        elif code == 1 and err.endswith(b"vumo: out of memory\n") and out == b"":
            seen.add("out of memory")
        else:
            assert code == 0, (limit, code, err[-300:])
            seen.add("done")
    assert seen >= {"out of memory", "done"}
    service.errors.clear()  # replies cut off part way, as they should be


# --- One chat exchange ---------------------------------------------------------


def endless(line):
    """A handler that streams `line` again and again until the client hangs
    up; at most 64 MiB, far past the client's bound."""
    block = line * max(1, 65536 // len(line))

    def handler(req, resp):
        resp.set_header("Content-Type", "text/event-stream")
        resp.start(200)
        for _ in range(64 * MiB // len(block)):
            resp.write(block)

    return handler


def event(obj):
    return b"data: " + json.dumps(obj, separators=(",", ":")).encode() + b"\n\n"


TOOL_RESULT = {"rows": [{"id": i, "name": "item"} for i in range(40)]}
DELTA = "y" * 1000


@pytest.mark.parametrize("obj, mode", [
    ({"type": "text", "delta": DELTA}, "text"),
    ({"type": "text", "delta": DELTA}, "json"),
    ({"type": "tool_result", "tool_result": TOOL_RESULT}, "json"),
    ({"type": "tool_result"}, "json"),
    ({"type": "tool", "tool": "t" * 100}, "json"),
    ({"type": "text", "delta": DELTA}, "events"),
    ({"type": "tool_result", "tool_result": TOOL_RESULT}, "events"),
])
def test_one_exchange_gathers_at_most_8_mib(vumo, service, signed_in, obj, mode):
    signed_in(vumo, service)
    service.on("POST", CHAT, endless(event(obj)))
    out = vumo.root / "out"
    switch = {"text": [], "json": ["--json"], "events": ["--events"]}[mode]
    code, err, peak = measured(vumo, "chat", "hi", *switch, out=out)
    assert (code, err.decode()) == (1, OVER)
    assert SANITIZED or peak < 64 * MiB
    # The exchange is recorded as far as it came, like a stream cut off;
    # only whole deltas count: the one that would pass the bound is dropped.
    assert vumo.conversation.stat().st_size < 8.1 * MiB
    history = json.loads(vumo.conversation.read_text())["history"]
    reply = DELTA * (8 * MiB // len(DELTA)) if obj["type"] == "text" else ""
    assert history == [{"role": "user", "content": "hi"}, {"role": "assistant", "content": reply}]
    if mode == "text":
        assert out.read_bytes() == reply.encode() + b"\n"
        return
    if mode == "events":
        *lines, last = out.read_bytes().splitlines()
        result = json.loads(last)
        # One line for each event taken, none for the one past the bound.
        taken = len(result["tool_results"] or []) + (len(reply) // len(DELTA))
        assert len(lines) == taken and set(lines) == {event(obj)[len(b"data: "):].strip()}
    else:
        result = json.loads(out.read_bytes())
    assert (result["error"], result["reply"]) == (OVER[len("vumo: "):-1], reply)
    # Each tool and tool result also counts a little for its place in its
    # list, so that endless empty ones are bounded too.
    key, value = {"tool_result": ("tool_results", obj.get("tool_result")),
                  "tool": ("tools", obj.get("tool"))}.get(obj["type"], (None, None))
    if key:
        entries = result[key]
        size = len(json.dumps(value, separators=(",", ":"))) if value else 0
        assert 8 * MiB // (size + 64) <= len(entries) <= 8 * MiB // max(size, 1)
        assert entries == [value] * len(entries)
    service.errors.clear()
