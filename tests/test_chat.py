"""`vumo chat` (and `ask`, `ride`) end to end: the request, the event
stream as it arrives, every event type, JSON mode, failures and the
transport rules shared with the other commands."""

import json
import socket
import subprocess
import threading

import pytest

from conftest import VUMO_BIN
from vumo_devservice import Service, big, redirect, sse

USAGE = 'vumo: usage: vumo chat "book a bike ride from home to office"\n'
NOT_SIGNED_IN = "vumo: not signed in — run `vumo login`\n"
EXPIRED = "vumo: session expired — run `vumo login`\n"
PATH = "/v1/chat/stream"
MiB = 1024 * 1024


def text(delta):
    return {"type": "text", "delta": delta}


def tool(name):
    return {"type": "tool", "tool": name}


def done(thread_id):
    return {"type": "done", "thread_id": thread_id}


def error(message):
    return {"type": "error", "message": message}


def notice(name):
    """A tool notice as a pipe or a file receives it: never dimmed."""
    return b"[" + name.encode() + b"]\n"


def stored(vumo):
    """The conversation file's history as (role, content) pairs."""
    record = json.loads(vumo.conversation.read_text())
    return [(m["role"], m["content"]) for m in record["history"] or []]


def test_chat_streams_the_reply_and_sends_the_request(vumo, service, signed_in):
    signed_in(vumo, service, token="tok-9")
    service.on("POST", PATH, sse([text("Booked "), tool("rides"),
                                  {"type": "tool_result", "tool_result": {"eta": 4}},
                                  text("a bike."), done(31)]))
    r = vumo.run("chat", "book", "a", "<ride>")
    assert (r.code, r.out, r.err) == (0, b"Booked a bike.\n", notice("rides"))
    req = service.last
    assert (req.method, req.target) == ("POST", PATH)
    assert req.body == (b'{"history":null,"message":"book a \\u003cride\\u003e",'
                        b'"no_music":true,"thread_id":0}')
    expected = {"Content-Type": "application/json", "Accept": "text/event-stream",
                "User-Agent": "vumo-cli/0.1.0", "Authorization": "Bearer tok-9"}
    for name, value in expected.items():
        assert (req.header(name), req.header_count(name)) == (value, 1)
    assert json.loads(vumo.conversation.read_text())["thread_id"] == 31


@pytest.mark.parametrize("word", ["chat", "ask", "ride"])
def test_every_chat_word_is_the_same_command(vumo, service, signed_in, word):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("ok")]))
    r = vumo.run(word, "hello", "--json")
    assert r.code == 0, r.stderr
    assert json.loads(r.out)["reply"] == "ok"
    assert service.last.json()["message"] == "hello"


def test_deltas_and_notices_show_while_the_stream_is_still_open(vumo, service, signed_in,
                                                                start):
    signed_in(vumo, service)
    gate = threading.Event()
    service.on("POST", PATH, sse([text("first "), tool("food"), gate, text("second")]))
    run = start("chat", "hi")
    assert run.wait_out(b"first ") == b"first "
    assert run.wait_err(notice("food")) == notice("food")
    gate.set()
    r = run.finish()
    assert (r.code, r.out, r.err) == (0, b"first second\n", notice("food"))


@pytest.mark.parametrize("args", [
    ["chat"], ["chat", "--new"], ["chat", "   ", "\t"], ["ask", "--new", " "], ["ride"],
])
def test_no_message_is_a_usage_error(vumo, service, signed_in, args):
    signed_in(vumo, service)
    r = vumo.run(*args)
    assert (r.code, r.out, r.stderr) == (1, b"", USAGE)
    assert service.requests == []


def test_not_signed_in_sends_nothing(vumo, service):
    r = vumo.run("chat", "hi", env={"VUMO_API": service.origin})
    assert (r.code, r.stderr) == (1, NOT_SIGNED_IN)
    assert service.requests == []
    assert not vumo.conversation.exists()


@pytest.mark.parametrize("status, body, message", [
    (401, b'{"error":"expired"}', None),
    (500, b"", "chat: 500 "),
    (404, b'{"error":"no such route"}', 'chat: 404 {"error":"no such route"}'),
    (503, b"  \n upstream down\r\n", "chat: 503 upstream down"),
    (429, b'data: {"type":"error","message":"x"}\n', 'chat: 429 data: {"type":"error","message":"x"}'),
    (302, b"no location", "chat: 302 no location"),
])
def test_failed_statuses(vumo, service, signed_in, status, body, message):
    signed_in(vumo, service)
    service.reply("POST", PATH, status=status, body=body)
    r = vumo.run("chat", "hi")
    assert (r.code, r.out) == (1, b"")
    assert r.stderr == (EXPIRED if message is None else f"vumo: {message}\n")
    assert not vumo.conversation.exists()


def test_a_failure_body_is_never_shown_as_a_reply(vumo, service, signed_in):
    signed_in(vumo, service)
    service.reply("POST", PATH, status=500, body=b'data: {"type":"text","delta":"no"}\n')
    r = vumo.run("chat", "hi")
    assert (r.code, r.out) == (1, b"")


@pytest.mark.parametrize("size, whole", [(8 * MiB, True), (8 * MiB + 1, False)])
def test_a_failure_body_is_read_up_to_8_mib(vumo, service, signed_in, size, whole):
    signed_in(vumo, service)
    body = (b"e" * 1023 + b"\n") * (size // 1024) + b"e" * (size % 1024)
    service.reply("POST", PATH, status=500, body=body)
    r = vumo.run("chat", "hi")
    # A whole reply is quoted in its first 512 bytes.
    shown = body[:512] + "…".encode() if whole else b"reply exceeds the 8 MiB limit"
    assert (r.code, r.out, r.err) == (1, b"", b"vumo: chat: 500 " + shown + b"\n")
    assert not vumo.conversation.exists()


# Runs the program from a fresh small interpreter, which prints the peak
# resident memory of its child in KiB and passes on its standard error: a
# child forked from this big test process would count this one's peak too.
MEASURE = """
import resource, subprocess, sys
p = subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)
sys.stderr.buffer.write(p.stderr)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, p.returncode)
"""


def test_a_huge_failure_body_is_refused_in_bounded_memory(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("POST", PATH, big(20 * MiB, pattern=b"e", status=503, framing="chunked"))
    p = subprocess.run(["/usr/bin/python3", "-c", MEASURE, VUMO_BIN, "chat", "hi"],
                       env=vumo.environment(), cwd=vumo.root, capture_output=True, timeout=60)
    peak_kib, code = map(int, p.stdout.split())
    assert (code, p.stderr) == (1, b"vumo: chat: 503 reply exceeds the 8 MiB limit\n")
    # The 8 MiB read and the program itself; never the whole reply.
    assert peak_kib < 48 * 1024
    service.errors.clear()  # the reading stopped part way, as it should


def test_unusable_origin_and_refused_connection(vumo):
    r = vumo.run("chat", "hi", env={"VUMO_API": "ftp://127.0.0.1", "VUMO_TOKEN": "t"})
    assert r.stderr == ('vumo: VUMO_API must start with http:// or https:// '
                        '(got "ftp://127.0.0.1")\n')
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    r = vumo.run("chat", "hi", env={"VUMO_API": f"http://127.0.0.1:{port}", "VUMO_TOKEN": "t"})
    assert (r.code, r.stderr) == (1, f"vumo: cannot reach http://127.0.0.1:{port}: connection "
                                     "refused — is the service running? (VUMO_API sets the address)\n")
    assert not vumo.conversation.exists()


# --- Events -------------------------------------------------------------------


@pytest.mark.parametrize("events, out, err, code", [
    # done first: the text still counts; the last non-zero thread id wins.
    ([done(7), text("Hi"), done(0)], b"Hi\n", b"", 0),
    # an error event fails the command after the output.
    ([text("Partial"), error("boom")], b"Partial\n", b"vumo: boom\n", 1),
    # a later error with an empty message clears the earlier one.
    ([error("boom"), error(""), text("ok")], b"ok\n", b"", 0),
    # white space only: printed as received, no line end of its own.
    ([text("  "), text("\n")], b"  \n", b"", 0),
    ([tool(""), {"type": "tool"}, {"type": "tool_result"}], b"", notice("") * 2, 0),
    ([{"type": "weather", "delta": "no"}, {"type": "TEXT", "delta": "no"}], b"", b"", 0),
])
def test_event_sequences(vumo, service, signed_in, events, out, err, code):
    signed_in(vumo, service)
    service.on("POST", PATH, sse(events))
    r = vumo.run("chat", "hi")
    assert (r.code, r.out, r.err) == (code, out, err)
    reply = out.decode().strip()
    assert stored(vumo) == [("user", "hi"), ("assistant", reply)]


def test_lines_that_are_not_events_are_skipped(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([
        b'data: {"type":"text","delta":"a"}\r\n\r\n',
        b": keep-alive\r\n",
        b"event: text\nid: 4\nretry: 100\n",
        b'data:{"type":"text","delta":"no space"}\n',
        b'DATA: {"type":"text","delta":"upper case"}\n',
        b"data: [DONE]\n",
        b'data: {"type":"text","delta":"trailing"} x\n',
        b'data: {"type":"done","thread_id":"8"}\n',
        b'data: {"type":"text",\n',
        b'"delta":"split"}\n',
        b'data: {"type":"text","delta":"b\\r"}\r\r\n',
        b'data: {"Type":"text","DELTA":"c"}',
    ]))
    r = vumo.run("chat", "hi")
    assert (r.code, r.out, r.err) == (0, b"ab\rc\n", b"")


def test_bytes_that_are_not_utf8_read_as_replacement_characters(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([b'data: {"type":"text","delta":"caf\xe9 ok"}\n']))
    r = vumo.run("chat", "hi")
    assert (r.code, r.out) == (0, "caf\ufffd ok\n".encode())
    assert stored(vumo)[-1] == ("assistant", "caf\ufffd ok")


def test_json_mode_prints_one_result(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([
        text(" Your ride <A&B> "), tool("rides"), tool("maps"),
        b'data: {"type":"tool_result","tool_result":{"eta" : 1.50,"to":"<home>","l":[],'
        b'"n":[1e3,{"k":"\\u003c"}]}}\n',
        {"type": "tool_result"},
        b'data: {"type":"tool_result","tool_result":"done"}\n',
        done(12), error("late"),
    ]))
    r = vumo.run("--json", "chat", "go")
    assert r.code == 1
    assert r.stdout == """{
  "error": "late",
  "reply": "Your ride \\u003cA\\u0026B\\u003e",
  "thread_id": 12,
  "tool_results": [
    {
      "eta": 1.50,
      "to": "\\u003chome\\u003e",
      "l": [],
      "n": [
        1e3,
        {
          "k": "\\u003c"
        }
      ]
    },
    null,
    "done"
  ],
  "tools": [
    "rides",
    "maps"
  ]
}
"""
    assert r.stderr == "vumo: late\n"  # after the result, and no tool notices


def test_json_mode_without_tools_has_null_lists(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([b"hello\n"]))
    r = vumo.run("chat", "hi", "--json")
    assert (r.code, r.err) == (0, b"")
    assert r.stdout == ('{\n  "error": "",\n  "reply": "",\n  "thread_id": 0,\n'
                        '  "tool_results": null,\n  "tools": null\n}\n')
    assert stored(vumo) == [("user", "hi"), ("assistant", "")]


# --- Streams that end early -----------------------------------------------------


@pytest.mark.parametrize("mode", ["text", "json"])
def test_a_stream_cut_off_is_recorded_then_fails(vumo, service, signed_in, mode):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("Half a "), text("reply")], cut=True))
    r = vumo.run("chat", "hi", *(["--json"] if mode == "json" else []))
    assert r.code == 1
    assert r.stderr.startswith("vumo: chat: stream cut off: ")
    assert len(r.stderr.splitlines()) == 1
    if mode == "text":
        assert r.out == b"Half a reply\n"
    else:
        result = json.loads(r.out)
        assert result["reply"] == "Half a reply"
        assert "vumo: " + result["error"] + "\n" == r.stderr
    assert stored(vumo) == [("user", "hi"), ("assistant", "Half a reply")]


def test_a_cut_after_an_error_event_keeps_the_event_message(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("x"), error("boom")], cut=True))
    r = vumo.run("chat", "hi")
    assert (r.code, r.out, r.stderr) == (1, b"x\n", "vumo: boom\n")


LONG = "x" * 600


@pytest.mark.parametrize("message, shown", [
    ("your token tok-123 is bad", "your token *** is bad"),
    # only the token goes: no cut, no other masking
    ('{"session_token":"other"} tok-123tok-123 ' + LONG,
     '{"session_token":"other"} ****** ' + LONG),
    ("tok-12 and tok-1234", "tok-12 and ***4"),
])
def test_an_error_event_never_shows_the_session_token(vumo, service, signed_in, message,
                                                      shown):
    signed_in(vumo, service, token="tok-123")
    service.on("POST", PATH, sse([text("x"), error(message)]))
    r = vumo.run("chat", "hi")
    assert (r.code, r.out, r.stderr) == (1, b"x\n", "vumo: " + shown + "\n")
    r = vumo.run("chat", "hi", "--json")
    assert (r.code, json.loads(r.out)["error"], r.stderr) == (1, shown, "vumo: " + shown + "\n")
    r = vumo.run("chat", "hi", "--events")
    assert json.loads(r.out.splitlines()[-1])["error"] == shown
    assert r.stderr == "vumo: " + shown + "\n"


def test_a_clean_end_without_done_is_success(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("fine")], framing="close"))
    r = vumo.run("chat", "hi")
    assert (r.code, r.out, r.err) == (0, b"fine\n", b"")


@pytest.mark.parametrize("size, fits", [(8 * MiB - 1, True), (8 * MiB, False)])
def test_line_size_limit(vumo, service, signed_in, size, fits):
    """`size` counts the long line without its line feed."""
    signed_in(vumo, service)
    prefix = b'data: {"type":"text","delta":"'
    long_line = prefix + b"y" * (size - len(prefix) - 2) + b'"}\n'
    service.on("POST", PATH, sse([text("a"), long_line, text("b")]))
    r = vumo.run("chat", "hi")
    if fits:
        assert (r.code, r.out) == (0, b"a" + b"y" * (size - len(prefix) - 2) + b"b\n")
    else:
        assert (r.code, r.out) == (1, b"a\n")
        assert r.stderr == "vumo: chat: stream cut off: a line exceeds the 8 MiB limit\n"
        assert stored(vumo) == [("user", "hi"), ("assistant", "a")]


# --- Transport ------------------------------------------------------------------


def test_redirect_307_keeps_method_body_and_headers(vumo, service, signed_in):
    signed_in(vumo, service, token="tok")
    service.on("POST", PATH, redirect(307, "/v2/stream"))
    service.on("POST", "/v2/stream", sse([text("moved")]))
    r = vumo.run("chat", "hi")
    assert (r.code, r.out) == (0, b"moved\n"), r.stderr
    first, second = service.requests
    assert (second.method, second.body) == ("POST", first.body)
    for name in ("Accept", "Content-Type", "User-Agent", "Authorization"):
        assert second.header(name) == first.header(name)


def test_redirect_to_another_origin_drops_the_token(vumo, service, signed_in):
    other = Service()
    try:
        signed_in(vumo, service, token="secret")
        service.on("POST", PATH, redirect(308, other.origin + PATH))
        other.on("POST", PATH, sse([text("elsewhere")]))
        r = vumo.run("chat", "hi")
        assert (r.code, r.out) == (0, b"elsewhere\n"), r.stderr
        assert other.last.header("Authorization") is None
        assert other.last.header("Accept") == "text/event-stream"
    finally:
        other.close()


def test_https_with_a_private_ca(vumo, tls_service, signed_in, ca):
    signed_in(vumo, tls_service)
    tls_service.on("POST", PATH, sse([text("secure")]))
    r = vumo.run("chat", "hi", env={"SSL_CERT_FILE": str(ca.ca_file)})
    assert (r.code, r.out) == (0, b"secure\n"), r.stderr
    assert tls_service.last.tls
