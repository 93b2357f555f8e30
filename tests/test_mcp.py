"""`vumo mcp` as a client that misbehaves sees it: raw lines written to its
standard input, one table of bad input and the JSON-RPC answer each gets,
ids echoed exactly, a line past the 8 MiB bound read past in bounded memory,
and how the server ends (standard input closed, SIGTERM, SIGINT)."""

import json
import os
import queue
import signal
import subprocess
import threading
import time

import pytest

from conftest import VUMO_BIN
from vumo_devservice import sse

INIT = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                   "clientInfo": {"name": "pytest", "version": "1"}}}
# A request that waits its turn like any other and is always answered, so
# that everything before it has been answered once its answer is in.
SENTINEL = {"jsonrpc": "2.0", "id": "sentinel", "method": "sentinel/unknown"}
MiB = 1024 * 1024
# AddressSanitizer's shadow memory and quarantine say nothing of the
# program's own peak.
SANITIZED = b"__asan_init" in open(VUMO_BIN, "rb").read()


def default_signals(ignored=()):
    """For a child's start: the stop signals as a shell would leave them, whatever
    the suite itself inherited (`nohup` leaves SIGHUP ignored, some hosts SIGINT),
    but for those in `ignored`."""
    def reset():
        for signo in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(signo, signal.SIG_IGN if signo in ignored else signal.SIG_DFL)
    return reset


class Server:
    """`vumo mcp` running, its output lines queued as they arrive."""

    def __init__(self, vumo, env=None, ignored=(), flags=()):
        self.proc = subprocess.Popen([VUMO_BIN, "mcp", *flags], env=vumo.environment(env),
                                     cwd=vumo.root, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=default_signals(ignored))
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._pump, daemon=True)
        self.reader.start()

    def _pump(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def write(self, raw: bytes):
        self.proc.stdin.write(raw)
        self.proc.stdin.flush()

    def send(self, message):
        self.write(json.dumps(message).encode() + b"\n")

    def next(self, timeout=10):
        line = self.lines.get(timeout=timeout)
        assert line is not None, "the server ended"
        assert line.endswith(b"\n") and b"\n" not in line[:-1]
        return json.loads(line)

    def until_sentinel(self):
        """Every message written out before the sentinel's answer."""
        self.send(SENTINEL)
        got = []
        while (m := self.next()).get("id") != "sentinel":
            got.append(m)
        return got

    def close(self, timeout=10):
        """Closes standard input; the exit status and standard error."""
        self.proc.stdin.close()
        code = self.proc.wait(timeout=timeout)
        return code, self.proc.stderr.read()


@pytest.fixture
def server(vumo):
    servers = []

    def start(initialize=True, env=None, ignored=()):
        s = Server(vumo, env, ignored)
        servers.append(s)
        if initialize:
            s.send(INIT)
            assert s.next()["id"] == 0
            s.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        return s

    yield start
    for s in servers:
        if s.proc.poll() is None:
            s.proc.kill()
            s.proc.wait()


def error(id, code):
    return {"id": id, "code": code}


def call(id, name, arguments=None):
    params = {"name": name}
    if arguments is not None:
        params["arguments"] = arguments
    return {"jsonrpc": "2.0", "id": id, "method": "tools/call", "params": params}


# (what, the raw line, the answers it gets: error id and code, or nothing)
BAD_INPUT = [
    ("not JSON", b"hello", [error(None, -32700)]),
    ("JSON cut short", b'{"jsonrpc":"2.0","id":1,', [error(None, -32700)]),
    ("bytes that are not UTF-8", b'\xff\xfe{"jsonrpc"', [error(None, -32700)]),
    ("a batch in a 2025-11-25 session", b'[{"jsonrpc":"2.0","id":1,"method":"ping"}]',
     [error(None, -32600)]),
    ("an empty batch", b"[]", [error(None, -32600)]),
    ("a bare string", b'"ping"', [error(None, -32600)]),
    ("no method", b'{"jsonrpc":"2.0","id":7}', [error(7, -32600)]),
    ("a method that is no string", b'{"jsonrpc":"2.0","id":7,"method":5}', [error(7, -32600)]),
    ("an old jsonrpc", b'{"jsonrpc":"1.0","id":7,"method":"ping"}', [error(7, -32600)]),
    ("no jsonrpc", b'{"id":7,"method":"ping"}', [error(7, -32600)]),
    ("an id that is an object", b'{"jsonrpc":"2.0","id":{},"method":"ping"}',
     [error(None, -32600)]),
    ("an id that is null", b'{"jsonrpc":"2.0","id":null,"method":"ping"}', [error(None, -32600)]),
    ("an id with a fraction", b'{"jsonrpc":"2.0","id":1.5,"method":"ping"}', [error(None, -32600)]),
    ("an id in exponent form", b'{"jsonrpc":"2.0","id":1e3,"method":"ping"}',
     [error(None, -32600)]),
    ("an id that is true", b'{"jsonrpc":"2.0","id":true,"method":"ping"}', [error(None, -32600)]),
    ("an unknown method", b'{"jsonrpc":"2.0","id":7,"method":"resources/list"}',
     [error(7, -32601)]),
    ("an unknown tool", json.dumps(call(7, "logout")).encode(), [error(7, -32602)]),
    ("a call without a name", b'{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{}}',
     [error(7, -32602)]),
    ("a call without params", b'{"jsonrpc":"2.0","id":7,"method":"tools/call"}',
     [error(7, -32602)]),
    ("an unknown notification", b'{"jsonrpc":"2.0","method":"notifications/whatever"}', []),
    ("a cancellation of nothing", b'{"jsonrpc":"2.0","method":"notifications/cancelled",'
     b'"params":{"requestId":99}}', []),
    ("a stray response", b'{"jsonrpc":"2.0","id":7,"result":{}}', []),
    ("a response without an id", b'{"jsonrpc":"2.0","result":{}}', [error(None, -32600)]),
    ("an id that is not UTF-8", b'{"jsonrpc":"2.0","id":"a\xff","method":"ping"}',
     [error(None, -32700)]),
    ("a param that is not UTF-8", b'{"jsonrpc":"2.0","id":7,"method":"ping","params":{"x":"\xc0\xaf"}}',
     [error(None, -32700)]),
    ("a blank line", b"   \r", []),
]


@pytest.mark.parametrize("what, line, answers", BAD_INPUT, ids=[c[0] for c in BAD_INPUT])
def test_bad_input_gets_its_error_and_the_server_goes_on(server, what, line, answers):
    s = server()
    s.write(line + b"\n")
    got = s.until_sentinel()
    assert [{"id": m["id"], "code": m["error"]["code"]} for m in got] == answers
    assert all(m["jsonrpc"] == "2.0" and m["error"]["message"] for m in got)
    s.send({"jsonrpc": "2.0", "id": "after", "method": "ping"})
    assert s.next() == {"jsonrpc": "2.0", "id": "after", "result": {}}
    assert s.close() == (0, b"")


@pytest.mark.parametrize("raw_id", [
    b'"abc"', b'""', b'"\\u00e9\\u20ac \\ud83d\\ude00"', b"0", b"-17", b"12345678901234567890123456789",
    b"9007199254740993", b'"a\\ud800"', b'"\\udc00\\u00E9\\/"',
])
def test_ids_are_echoed_exactly(server, raw_id):
    s = server()
    s.write(b'{"jsonrpc":"2.0","id":' + raw_id + b',"method":"ping"}\n')
    line = s.lines.get(timeout=10)
    assert line == b'{"jsonrpc":"2.0","id":' + raw_id + b',"result":{}}\n'


def test_a_batch_before_initialize_is_refused(server):
    s = server(initialize=False)
    s.write(b'[{"jsonrpc":"2.0","id":1,"method":"ping"}]\n')
    assert s.next() == {"jsonrpc": "2.0", "id": None, "error": {
        "code": -32600, "message": "Invalid Request: batches are not supported in this "
                                   "protocol revision"}}


def test_tools_are_refused_before_initialize_and_ping_is_not(server):
    s = server(initialize=False)
    s.send({"jsonrpc": "2.0", "id": 1, "method": "ping"})
    assert s.next() == {"jsonrpc": "2.0", "id": 1, "result": {}}
    s.send(call(2, "whoami"))
    s.send({"jsonrpc": "2.0", "id": 3, "method": "tools/list"})
    got = s.until_sentinel()
    assert [(m["id"], m["error"]["code"]) for m in got] == [(2, -32600), (3, -32600)]
    assert "initialize" in got[0]["error"]["message"]


@pytest.mark.parametrize("asked, answered", [
    ("2025-11-25", "2025-11-25"), ("2025-06-18", "2025-06-18"), ("2025-03-26", "2025-03-26"),
    ("2024-11-05", "2025-11-25"), ("2099-01-01", "2025-11-25"),
    ("2026-07-28", "2025-11-25"),  # the stateless revision has no initialize
])
def test_initialize_answers_the_clients_version_or_the_newest(server, asked, answered):
    s = server(initialize=False)
    s.send({**INIT, "params": {**INIT["params"], "protocolVersion": asked}})
    result = s.next()["result"]
    assert result["protocolVersion"] == answered
    assert result["capabilities"] == {"tools": {}}
    assert result["serverInfo"]["name"] == "vumo"
    assert "WhatsApp" in result["instructions"]


def test_initialize_without_a_version_is_invalid_params(server):
    s = server(initialize=False)
    s.send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})
    assert s.next()["error"]["code"] == -32602


EXPECTED_TOOLS = ["whoami", "list_devices", "device_command", "chat", "list_schedules",
                  "list_skills", "list_memory", "add_memory", "forget_memory", "sign_in"]


def test_tools_list_describes_every_tool_with_a_closed_schema(server):
    s = server()
    s.send({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})
    tools = s.next()["result"]["tools"]
    assert [t["name"] for t in tools] == EXPECTED_TOOLS
    for t in tools:
        assert t["title"] and len(t["description"]) > 40
        assert t["inputSchema"]["type"] == "object"
        assert t["inputSchema"]["additionalProperties"] is False
        assert set(t["annotations"]) == {"title", "readOnlyHint", "destructiveHint",
                                         "idempotentHint", "openWorldHint"}
        assert t["outputSchema"]["type"] == "object"
    by_name = {t["name"]: t for t in tools}
    assert [n for n in EXPECTED_TOOLS if by_name[n]["annotations"]["readOnlyHint"]] == [
        "whoami", "list_devices", "list_schedules", "list_skills", "list_memory"]
    # chat can book and pay; sign_in replaces the saved sign-in.
    assert [n for n in EXPECTED_TOOLS if by_name[n]["annotations"]["destructiveHint"]] == [
        "chat", "forget_memory", "sign_in"]
    assert [n for n in EXPECTED_TOOLS if by_name[n]["annotations"]["openWorldHint"]] == ["chat"]
    assert "replaces the saved sign-in" in by_name["sign_in"]["annotations"]["title"]
    assert by_name["forget_memory"]["inputSchema"]["properties"]["id"]["anyOf"] == [
        {"type": "string"}, {"type": "integer"}]
    assert by_name["add_memory"]["inputSchema"]["properties"]["kind"]["enum"] == [
        "place", "preference", "note"]
    assert "confirm" in by_name["chat"]["description"]


# (tool, arguments, words the problem names)
BAD_ARGUMENTS = [
    ("device_command", {}, ['missing required argument "command"']),
    ("device_command", {"command": 5}, ['"command" must be a string']),
    ("device_command", {"command": "fan off", "force": True}, ['unknown argument "force"']),
    ("chat", {"message": "hi", "new_thread": "yes"}, ['"new_thread" must be a boolean']),
    ("chat", {"Message": "hi"}, ['unknown argument "Message"',
                                 'missing required argument "message"']),
    ("add_memory", {"kind": "car", "key": "k", "value": "v"},
     ['"kind" must be one of: place, preference, note']),
    ("forget_memory", {"id": 1.5}, ['"id" must be a string or an integer']),
    ("forget_memory", {"id": True}, ['"id" must be a string or an integer']),
    ("sign_in", {"phone": "x" * (MiB + 1)}, ['"phone" is longer than 1 MiB']),
    ("whoami", {"verbose": True}, ['unknown argument "verbose" (this tool takes no arguments)']),
    ("list_devices", [], ["arguments must be a JSON object"]),
]


@pytest.mark.parametrize("tool, arguments, problems", BAD_ARGUMENTS)
def test_arguments_off_the_schema_are_a_tool_error_naming_the_problem(vumo, server, service,
                                                                       tool, arguments,
                                                                       problems):
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, tool, arguments))
    result = s.next()["result"]
    assert result["isError"] is True
    text = result["content"][0]["text"]
    assert text.startswith(f"invalid arguments for {tool}: ")
    for p in problems:
        assert p in text
    assert service.requests == []  # nothing was sent


def test_a_string_of_exactly_one_mebibyte_is_allowed(server, service):
    service.reply("POST", "/v1/voice/turn", json={"response": "ok"})
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "device_command", {"command": "é" * (MiB // 2)}))
    assert "invalid arguments" not in s.next()["result"]["content"][0]["text"]


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


def test_a_line_past_8_mib_is_read_past_in_bounded_memory(server):
    s = server()
    # 64 MiB in one line, sent in pieces: the server must never hold it.
    piece = b'{"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":"' + b"x" * MiB
    s.write(piece)
    for _ in range(63):
        s.write(b"x" * MiB)
    s.write(b'"}}\n')
    got = s.until_sentinel()
    assert [(m["id"], m["error"]["code"]) for m in got] == [(None, -32700)]
    assert "8 MiB" in got[0]["error"]["message"]
    assert SANITIZED or peak_memory_kib(s.proc.pid) < 48 * 1024
    s.send({"jsonrpc": "2.0", "id": 2, "method": "ping"})
    assert s.next()["id"] == 2


def test_a_line_of_exactly_8_mib_is_read(server):
    s = server()
    head = b'{"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":"'
    tail = b'"}}'
    s.write(head + b"x" * (8 * MiB - len(head) - len(tail)) + tail + b"\n")
    assert s.next() == {"jsonrpc": "2.0", "id": 1, "result": {}}


def test_the_last_line_needs_no_line_end(server):
    s = server()
    s.write(b'{"jsonrpc":"2.0","id":5,"method":"ping"}')
    s.proc.stdin.close()
    assert s.next() == {"jsonrpc": "2.0", "id": 5, "result": {}}
    assert s.proc.wait(timeout=10) == 0


def test_everything_read_is_answered_before_the_end_of_input_ends_it(server):
    s = server()
    for n in range(1, 51):
        s.send({"jsonrpc": "2.0", "id": n, "method": "tools/list"})
    code, err = s.close()
    ids = []
    while (line := s.lines.get(timeout=10)) is not None:
        ids.append(json.loads(line)["id"])
    assert (code, err, ids) == (0, b"", list(range(1, 51)))


@pytest.mark.parametrize("signo", [signal.SIGTERM, signal.SIGINT])
def test_a_stop_signal_ends_the_server_at_once_with_status_0(server, signo):
    s = server()
    s.send({"jsonrpc": "2.0", "id": 1, "method": "ping"})
    assert s.next()["id"] == 1
    s.proc.send_signal(signo)
    assert s.proc.wait(timeout=5) == 0
    assert s.proc.stderr.read() == b""


def test_nothing_but_messages_reaches_standard_output(server):
    s = server()
    for line in (b"junk", b"[]", b'{"jsonrpc":"2.0","id":1,"method":"nope"}'):
        s.write(line + b"\n")
    s.proc.stdin.close()
    assert s.proc.wait(timeout=10) == 0
    while (line := s.lines.get(timeout=10)) is not None:
        json.loads(line)
    assert s.proc.stderr.read() == b""


# --- while a tool call runs

def devices_reply(delay=0.0):
    from vumo_devservice import respond
    return respond(json={"devices": [{"name": "Hall", "online": True,
                                      "relay_names": {"1": "Light"}, "states": [True]}]},
                   delay=delay)


def test_what_needs_no_service_is_answered_while_a_call_runs(server, service):
    service.on("GET", "/v1/devices", devices_reply(delay=1.5))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "list_devices", {}))
    service.wait_for(1)
    s.send({"jsonrpc": "2.0", "id": 2, "method": "tools/list"})
    s.send({"jsonrpc": "2.0", "id": 3, "method": "ping"})
    assert [s.next()["id"] for _ in range(3)] == [2, 3, 1]


class CountingService:
    """A plain HTTP/1.1 service on 127.0.0.1 that answers every GET with a
    devices reply and counts the connections it accepted."""

    def __init__(self):
        import http.server

        outer = self
        self.connections = 0
        self.requests = 0

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def setup(self):
                outer.connections += 1
                super().setup()

            def do_GET(self):
                outer.requests += 1
                body = json.dumps({"devices": []}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def test_one_connection_serves_every_call_of_a_session(server):
    counting = CountingService()
    try:
        s = server(env={"VUMO_API": counting.origin, "VUMO_TOKEN": "tok"})
        for n in range(20):
            s.send(call(n, "list_devices", {}))
            assert "isError" not in s.next()["result"]
        assert (counting.requests, counting.connections) == (20, 1)
    finally:
        counting.close()


def test_sigterm_ends_the_server_promptly_even_while_a_call_waits(server, service):
    service.on("GET", "/v1/devices", devices_reply(delay=30))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "list_devices", {}))
    service.wait_for(1)
    started = time.monotonic()
    s.proc.send_signal(signal.SIGTERM)
    assert s.proc.wait(timeout=10) == 0
    assert time.monotonic() - started < 5


# --- the stateless revision

MODERN = "2026-07-28"


def meta(version=MODERN, capabilities=True, **extra):
    m = {"io.modelcontextprotocol/protocolVersion": version} if version is not None else {}
    if capabilities:
        m["io.modelcontextprotocol/clientCapabilities"] = {}
    return {**m, **extra}


def modern(id, method, params=None, **meta_args):
    return {"jsonrpc": "2.0", "id": id, "method": method,
            "params": {**(params or {}), "_meta": meta(**meta_args)}}


# (what, the request, the error code)
MODERN_ERRORS = [
    ("no client capabilities", modern(1, "tools/list", capabilities=False), -32602),
    ("a version this server does not speak", modern(1, "tools/list", version="1900-01-01"),
     -32022),
    ("a legacy version in _meta", modern(1, "tools/list", version="2025-11-25"), -32022),
    ("a version that is no string", modern(1, "tools/list", version=20260728), -32602),
    ("an unknown log level", modern(1, "tools/list", **{"io.modelcontextprotocol/logLevel":
                                                        "loud"}), -32602),
    ("a cursor on a one-page list", modern(1, "tools/list", {"cursor": "abc"}), -32602),
    ("discover with a version it does not speak",
     modern(1, "server/discover", version="1900-01-01"), -32022),
    ("an unknown method", modern(1, "resources/list"), -32601),
    ("initialize's own method", modern(1, "initialize", {"protocolVersion": "2025-11-25"}),
     -32601),
]


@pytest.mark.parametrize("what, request_, code", MODERN_ERRORS, ids=[c[0] for c in MODERN_ERRORS])
def test_stateless_requests_with_a_bad_meta_get_their_error(server, what, request_, code):
    s = server(initialize=False)
    s.send(request_)
    answer = s.next()
    assert answer["id"] == 1 and answer["error"]["code"] == code, answer
    assert "result" not in answer
    if code == -32022:
        asked = request_["params"]["_meta"]["io.modelcontextprotocol/protocolVersion"]
        assert answer["error"]["data"] == {"supported": [MODERN], "requested": asked}


def test_discover_is_answered_before_anything_else(server):
    s = server(initialize=False)
    for n, request_ in enumerate([modern(1, "server/discover"),
                                  {"jsonrpc": "2.0", "id": 2, "method": "server/discover"}], 1):
        s.send(request_)
        result = s.next()["result"]
        assert result["resultType"] == "complete"
        assert result["supportedVersions"] == [MODERN]
        assert result["capabilities"] == {"tools": {}}
        assert "WhatsApp" in result["instructions"]
        assert result["ttlMs"] == 3600000 and result["cacheScope"] == "public"
        assert result["_meta"]["io.modelcontextprotocol/serverInfo"]["name"] == "vumo"


def test_stateless_requests_need_no_initialize_and_carry_the_revisions_members(server, service):
    service.on("GET", "/v1/devices", devices_reply())
    s = server(initialize=False, env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(modern(1, "tools/list"))
    listed = s.next()["result"]
    assert [t["name"] for t in listed["tools"]] == EXPECTED_TOOLS
    assert (listed["resultType"], listed["ttlMs"], listed["cacheScope"]) == (
        "complete", 3600000, "public")
    assert listed["_meta"]["io.modelcontextprotocol/serverInfo"]["name"] == "vumo"
    s.send(modern(2, "tools/call", {"name": "list_devices", "arguments": {}}))
    called = s.next()["result"]
    assert called["resultType"] == "complete" and "isError" not in called
    assert called["structuredContent"]["devices"][0]["name"] == "Hall"
    assert "io.modelcontextprotocol/serverInfo" in called["_meta"]
    # A legacy request still needs initialize, and its answers stay as they were.
    s.send({"jsonrpc": "2.0", "id": 3, "method": "tools/list"})
    assert s.next()["error"]["code"] == -32600
    s.send(INIT)
    assert "resultType" not in s.next()["result"]
    s.send({"jsonrpc": "2.0", "id": 4, "method": "tools/list"})
    assert set(s.next()["result"]) == {"tools"}


def test_no_schema_uses_a_list_of_types(server):
    s = server()
    s.send({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})
    listed = json.dumps(s.next()["result"])
    assert '"type": [' not in listed
    chat = json.loads(listed)["tools"][3]
    result = chat["outputSchema"]["anyOf"][0]
    assert result["properties"]["tools"]["anyOf"][1] == {"type": "null"}


def test_a_subscription_is_acknowledged_held_open_and_answered_at_the_end(server):
    s = server(initialize=False)
    s.send(modern("listen-1", "subscriptions/listen", {"notifications": {"toolsListChanged": True}}))
    ack = s.next()
    assert ack == {"jsonrpc": "2.0", "method": "notifications/subscriptions/acknowledged",
                   "params": {"_meta": {"io.modelcontextprotocol/subscriptionId": "listen-1"},
                              "notifications": {}}}
    s.send(modern("listen-2", "subscriptions/listen"))
    assert s.next()["method"] == "notifications/subscriptions/acknowledged"
    s.send({"jsonrpc": "2.0", "method": "notifications/cancelled",
            "params": {"requestId": "listen-1"}})
    assert s.until_sentinel() == []  # both stay open; the cancelled one is never answered
    code, err = s.close()
    rest = []
    while (line := s.lines.get(timeout=10)) is not None:
        rest.append(json.loads(line))
    assert (code, err) == (0, b"")
    assert [(m["id"], m["result"]["resultType"],
             m["result"]["_meta"]["io.modelcontextprotocol/subscriptionId"]) for m in rest] == [
        ("listen-2", "complete", "listen-2")]


def test_a_legacy_listen_is_an_unknown_method(server):
    s = server()
    s.send({"jsonrpc": "2.0", "id": 1, "method": "subscriptions/listen", "params": {}})
    assert s.next()["error"]["code"] == -32601


# --- batches: the 2025-03-26 revision only

def initialized(server, version, env=None):
    s = server(initialize=False, env=env)
    s.send({**INIT, "params": {**INIT["params"], "protocolVersion": version}})
    assert s.next()["result"]["protocolVersion"] == version
    return s


def test_a_2025_03_26_session_answers_a_batch_with_an_array(server, service):
    service.on("GET", "/v1/devices", devices_reply(delay=0.3))
    s = initialized(server, "2025-03-26", {"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.write(json.dumps([
        {"jsonrpc": "2.0", "id": "call", "method": "tools/call",
         "params": {"name": "list_devices", "arguments": {}}},
        {"jsonrpc": "2.0", "id": "ping", "method": "ping"},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
        5,
        {"jsonrpc": "2.0", "id": "init", "method": "initialize",
         "params": {"protocolVersion": "2025-03-26"}},
        {"jsonrpc": "2.0", "id": "nope", "method": "nope"},
    ]).encode() + b"\n")
    answers = s.next()
    assert isinstance(answers, list)
    by_id = {a["id"]: a for a in answers}
    assert sorted(by_id, key=str) == sorted(["call", "ping", None, "init", "nope"], key=str)
    assert by_id["ping"]["result"] == {}
    assert by_id[None]["error"]["code"] == -32600
    assert by_id["init"]["error"]["code"] == -32600
    assert by_id["nope"]["error"]["code"] == -32601
    # The revision has no structured content: the text says it all.
    assert "structuredContent" not in by_id["call"]["result"]
    assert by_id["call"]["result"]["content"][0]["text"].startswith("Hall")
    # Notifications alone get nothing; an empty batch is one error.
    s.write(b'[{"jsonrpc":"2.0","method":"notifications/initialized"}]\n[]\n')
    got = s.until_sentinel()
    assert [(m["id"], m["error"]["code"]) for m in got] == [(None, -32600)]


@pytest.mark.parametrize("version", ["2025-06-18", "2025-11-25"])
def test_later_sessions_refuse_batches(server, version):
    s = initialized(server, version)
    s.write(b'[{"jsonrpc":"2.0","id":1,"method":"ping"}]\n')
    assert s.next() == {"jsonrpc": "2.0", "id": None, "error": {
        "code": -32600, "message": "Invalid Request: batches are not supported in this "
                                   "protocol revision"}}


# --- many calls at once, and stopping them

class Gate:
    """Handlers that hold every request until the test opens the gate."""

    def __init__(self):
        self.event = threading.Event()

    def __call__(self, handler):
        def held(req, resp):
            resp.wait(self.event)
            handler(req, resp)
        return held


def test_calls_run_at_once_eight_at_most_the_rest_in_order(server, service):
    gate = Gate()
    service.on("GET", "/v1/devices", gate(devices_reply()))
    service.on("GET", "/v1/memory", gate(respond_json({"items": []})))
    service.on("GET", "/v1/me", gate(respond_json({"phone": "+91"})))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    for n, tool in enumerate(["list_devices", "list_memory", "whoami"] * 3 + ["whoami"]):
        s.send(call(n, tool, {}))
    # Eight reach the service together, none answered yet; the ninth and
    # tenth wait for a free worker.
    service.wait_for(8)
    assert s.until_sentinel() == []
    assert len(service.requests) == 8
    s.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 8}})
    assert s.until_sentinel() == []  # the cancellation has been read
    gate.event.set()
    answers = [s.next() for _ in range(9)]
    assert sorted(a["id"] for a in answers) == [0, 1, 2, 3, 4, 5, 6, 7, 9]
    assert all("isError" not in a["result"] for a in answers), answers
    assert s.until_sentinel() == []
    # The cancelled ninth never ran; the tenth did.
    assert sorted(r.path for r in service.requests) == sorted(
        ["/v1/devices", "/v1/memory", "/v1/me"] * 3)


def respond_json(body):
    from vumo_devservice import respond
    return respond(json=body)


def test_a_cancelled_call_stops_its_service_request_and_gets_nothing(server, service):
    service.on("GET", "/v1/devices", devices_reply(delay=30))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok", "VUMO_DEBUG": "1"})
    s.send({**call(7, "list_devices", {}), "params": {"name": "list_devices", "arguments": {},
                                                      "_meta": {"progressToken": "p-1"}}})
    service.wait_for(1)
    s.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 7}})
    assert s.until_sentinel() == []
    code, err = s.close(timeout=5)  # the transfer ended: nothing holds the end
    assert code == 0
    assert b", stopped)" in err, err


def test_a_cancelled_chat_waiting_for_its_turn_never_reaches_the_service(server, service, vumo):
    gate = threading.Event()
    service.on("POST", "/v1/chat/stream", sse([chat_text("one"), gate, chat_text(" two"),
                                               {"type": "done", "thread_id": 4}]))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "chat", {"message": "first"}))
    service.wait_for(1)
    s.send(call(2, "chat", {"message": "second"}))
    s.send(call(3, "chat", {"message": "third"}))
    s.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 2}})
    assert s.until_sentinel() == [] and len(service.requests) == 1
    gate.set()
    assert s.next()["id"] == 1
    third = s.next()
    assert third["id"] == 3 and third["result"]["structuredContent"]["reply"] == "one two"
    # The third chat started from what the first recorded.
    history = json.loads(service.requests[1].body)["history"]
    assert [m["content"] for m in history] == ["first", "one two"]
    assert s.until_sentinel() == [] and len(service.requests) == 2


def chat_text(delta):
    return {"type": "text", "delta": delta}


def test_progress_uses_the_clients_token_and_filters_control_bytes(server, service):
    service.on("POST", "/v1/chat/stream", sse([chat_text("a\x1b[2Jb\u009b"),
                                               {"type": "done", "thread_id": 4}]))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send({"jsonrpc": "2.0", "id": 7, "method": "tools/call",
            "params": {"name": "chat", "arguments": {"message": "hi"},
                       "_meta": {"progressToken": "p-1"}}})
    progress = s.next()
    assert progress["method"] == "notifications/progress"
    assert progress["params"]["progressToken"] == "p-1"
    for text in (progress["params"]["message"], s.next()["result"]["content"][0]["text"]):
        assert "\x1b" not in text and "\u009b" not in text and text.startswith("a")
    # No token, no progress.
    s.send(call(8, "chat", {"message": "hi"}))
    assert s.next()["id"] == 8


def test_a_whitespace_message_is_a_tool_error_and_nothing_is_sent(server, service):
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "chat", {"message": " \t\n "}))
    result = s.next()["result"]
    assert (result["isError"], result["content"][0]["text"]) == (True, "the message is empty")
    assert service.requests == []


def nested(depth):
    return "[" * depth + "1" + "]" * depth


@pytest.mark.parametrize("depth, refused", [(64, False), (65, True), (9990, True)])
def test_a_reply_nested_past_64_levels_is_an_error_result(server, service, depth, refused):
    from vumo_devservice import respond
    service.on("GET", "/v1/me", respond(body='{"a":' + nested(depth - 1) + "}",
                                        headers={"Content-Type": "application/json"}))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "whoami", {}))
    result = s.next()["result"]
    assert result.get("isError", False) is refused
    if refused:
        assert result["content"][0]["text"] == (
            "the service's reply is nested more than 64 levels deep, too deep to pass on")
        assert result["structuredContent"]["error"]["kind"] == "too_large"
    # The reply is refused before it is shown: its re-indented text would
    # be hundreds of times its size.
    assert SANITIZED or peak_memory_kib(s.proc.pid) < 48 * 1024


@pytest.mark.parametrize("tool, arguments", [("list_devices", {}), ("chat", {"message": "hi"}),
                                              ("add_memory", {"kind": "note", "key": "k",
                                                              "value": "v"})])
def test_not_signed_in_names_the_sign_in_tool(server, service, tool, arguments):
    s = server(env={"VUMO_API": service.origin})
    s.send(call(1, tool, arguments))
    result = s.next()["result"]
    assert result["isError"] is True
    assert result["content"][0]["text"] == "not signed in — call the sign_in tool"


def test_list_devices_text_carries_the_tvs_volume_and_mute(server, service):
    from vumo_devservice import respond
    service.on("GET", "/v1/devices", respond(json={"devices": [
        {"name": "Living room", "online": True, "relay_names": {"1": "TV"}, "states": [True],
         "tv": {"volume": 12, "muted": True}}]}))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "list_devices", {}))
    text = s.next()["result"]["content"][0]["text"]
    assert text.endswith("  1  TV                   on\n  TV  volume 12, muted\n")


def test_sigterm_ends_the_server_while_the_client_reads_nothing(vumo, service):
    """The client stops reading standard output: the writer blocks on the
    full pipe, and still a signal ends the server."""
    proc = subprocess.Popen([VUMO_BIN, "mcp"], env=vumo.environment(), cwd=vumo.root,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)

    def flood():
        try:
            proc.stdin.write(json.dumps(INIT).encode() + b"\n")
            line = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/list"}).encode()
            while True:
                proc.stdin.write(line + b"\n" + json.dumps(
                    {"jsonrpc": "2.0", "id": 2, "method": "ping"}).encode() + b"\n")
        except (BrokenPipeError, ValueError, OSError):
            pass

    writer = threading.Thread(target=flood, daemon=True)
    writer.start()
    time.sleep(1.5)  # long enough to fill the pipe and the server's queue behind it
    assert proc.poll() is None
    proc.send_signal(signal.SIGTERM)
    try:
        assert proc.wait(timeout=3) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def test_sign_in_waits_for_the_calls_that_read_the_sign_in_and_they_for_it(vumo, server, service,
                                                                           signed_in):
    signed_in(vumo, service, token="old")
    gate = Gate()
    service.on("GET", "/v1/devices", gate(devices_reply()))
    service.on("POST", "/v1/auth/verify", gate(respond_json({"session_token": "fresh"})))
    s = server(env={"VUMO_API": service.origin})
    s.send(call(1, "list_devices", {}))
    service.wait_for(1)
    s.send(call(2, "sign_in", {"phone": "+919876543210", "code": "123456"}))
    assert s.until_sentinel() == []
    time.sleep(0.2)  # for sign_in to reach its turn; the order is the point, not the time
    s.send(call(3, "list_devices", {}))
    assert s.until_sentinel() == [] and len(service.requests) == 1
    gate.event.set()
    answers = {a["id"]: a["result"] for a in (s.next(), s.next(), s.next())}
    assert all("isError" not in a for a in answers.values()), answers
    # The third call came after sign_in had saved the new sign-in.
    assert [(r.path, r.header("Authorization")) for r in service.requests] == [
        ("/v1/devices", "Bearer old"), ("/v1/auth/verify", None), ("/v1/devices", "Bearer fresh")]


def test_a_result_text_past_8_mib_is_an_error_result(server, service):
    from vumo_devservice import respond
    # 7 MiB of reply that re-indents to more than three times its size.
    body = '{"a":[' + ",".join(["0"] * (7 * MiB // 2)) + "]}"
    service.on("GET", "/v1/me", respond(body=body, headers={"Content-Type": "application/json"}))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "whoami", {}))
    result = s.next(timeout=30)["result"]
    too_large = ("the reply is 7.3 MB, too large to pass on: shown as text and as JSON in one "
                 "message it passes the 8 MiB a message may hold; `vumo whoami --json` shows it "
                 "whole")
    assert result == {"content": [{"type": "text", "text": too_large}],
                      "structuredContent": {"error": {"kind": "too_large", "message": too_large}},
                      "isError": True}


def test_a_batch_answers_without_the_calls_cancelled_in_it(server, service):
    gate = Gate()
    service.on("GET", "/v1/devices", gate(devices_reply()))
    s = initialized(server, "2025-03-26", {"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.write(json.dumps([call("a", "list_devices", {}), call("b", "list_devices", {})]).encode()
            + b"\n")
    service.wait_for(2)
    s.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": "b"}})
    assert s.until_sentinel() == []
    gate.event.set()
    answers = s.next()
    assert [a["id"] for a in answers] == ["a"]
    # A batch whose every call is cancelled gets nothing at all.
    held = Gate()
    service.on("GET", "/v1/devices", held(devices_reply()))
    s.write(json.dumps([call("c", "list_devices", {})]).encode() + b"\n")
    service.wait_for(3)
    s.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": "c"}})
    assert s.until_sentinel() == []
    held.event.set()
    code, err = s.close()
    assert (code, err, s.lines.get(timeout=10)) == (0, b"", None)


@pytest.mark.parametrize("reply, text", [
    ({"item": {"id": 12, "kind": "note", "key": "Gate", "value": "code 4711"}},
     'Saved.\n{\n  "item": {\n    "id": 12,\n    "kind": "note",\n    "key": "Gate",\n'
     '    "value": "code 4711"\n  }\n}\n'),
    (None, "Saved.\n"),  # the status alone: the empty object
])
def test_add_memory_text_carries_what_the_service_said(server, service, reply, text):
    from vumo_devservice import respond
    service.on("POST", "/v1/memory", respond(201, body=b"" if reply is None else None,
                                             json=reply))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "add_memory", {"kind": "note", "key": "Gate", "value": "code 4711"}))
    result = s.next()["result"]
    assert result["content"][0]["text"] == text
    assert result.get("structuredContent") == ({} if reply is None else reply)


# --- many hands at once: nobody waits behind what cannot run

def test_what_can_run_goes_past_chats_waiting_their_turn(server, service):
    gate = threading.Event()
    service.on("POST", "/v1/chat/stream", sse([chat_text("one"), gate,
                                               {"type": "done", "thread_id": 4}]))
    service.on("GET", "/v1/devices", devices_reply())
    service.on("POST", "/v1/auth/start", respond_json({}))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    for n in range(1, 13):
        s.send(call(n, "chat", {"message": f"chat {n}"}))
    service.wait_for(1)
    s.send(call("devices", "list_devices", {}))
    # sign_in without a code saves nothing: it need not wait for the chats.
    s.send(call("code", "sign_in", {"phone": "+919876543210"}))
    got = {s.next()["id"], s.next()["id"]}
    assert got == {"devices", "code"}
    assert sorted(r.path for r in service.requests) == [
        "/v1/auth/start", "/v1/chat/stream", "/v1/devices"]
    gate.set()
    assert [s.next(timeout=30)["id"] for _ in range(12)] == list(range(1, 13))


def test_a_cancelled_sign_in_leaves_the_turns_as_if_never_sent(vumo, server, service,
                                                               signed_in):
    signed_in(vumo, service, token="old")
    gate = Gate()
    service.on("POST", "/v1/auth/verify", gate(respond_json({"session_token": "fresh"})))
    service.on("GET", "/v1/me", respond_json({"phone": "+91"}))
    s = server(env={"VUMO_API": service.origin})
    sign_in = {"phone": "+919876543210", "code": "123456"}
    s.send(call(1, "sign_in", sign_in))
    service.wait_for(1)
    s.send(call(2, "sign_in", sign_in))
    s.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 2}})
    s.send(call(3, "whoami", {}))
    # Nothing goes beside the first sign_in, cancelled call or not. (The
    # sleeps give a call that wrongly took its turn the time to reach the
    # service; the order is the point, not the time.)
    time.sleep(0.2)
    assert s.until_sentinel() == [] and len(service.requests) == 1
    s.send(call(4, "sign_in", sign_in))
    time.sleep(0.2)
    assert s.until_sentinel() == [] and len(service.requests) == 1
    gate.event.set()
    assert [s.next()["id"] for _ in range(3)] == [1, 3, 4]
    assert [(r.path, r.header("Authorization")) for r in service.requests] == [
        ("/v1/auth/verify", None), ("/v1/me", "Bearer fresh"), ("/v1/auth/verify", None)]


def test_a_call_sent_before_a_sign_in_runs_before_it(vumo, server, service, signed_in):
    signed_in(vumo, service, token="old")
    gate = Gate()
    service.on("GET", "/v1/me", gate(respond_json({"phone": "+91"})))
    service.on("POST", "/v1/auth/verify", respond_json({"session_token": "fresh"}))
    s = server(env={"VUMO_API": service.origin})
    s.send(call(1, "whoami", {}))
    s.send(call(2, "sign_in", {"phone": "+919876543210", "code": "123456"}))
    service.wait_for(1)
    assert s.until_sentinel() == [] and len(service.requests) == 1
    gate.event.set()
    assert [s.next()["id"] for _ in range(2)] == [1, 2]
    assert [(r.path, r.header("Authorization")) for r in service.requests] == [
        ("/v1/me", "Bearer old"), ("/v1/auth/verify", None)]


def test_a_progress_token_is_echoed_byte_for_byte(server, service):
    service.on("POST", "/v1/chat/stream", sse([chat_text("a"), {"type": "done", "thread_id": 4}]))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.write(b'{"jsonrpc":"2.0","id":"a\\ud800","method":"tools/call","params":{"name":"chat",'
            b'"arguments":{"message":"hi"},"_meta":{"progressToken":"tok\\ud800"}}}\n')
    progress = s.lines.get(timeout=10)
    assert b'"progressToken":"tok\\ud800"' in progress
    assert s.lines.get(timeout=10).startswith(b'{"jsonrpc":"2.0","id":"a\\ud800","result":')


# --- bounded by what a client can read, in memory too

def nested_numbers(depth, count):
    """A reply of `count` numbers nested `depth` deep: a few bytes each raw,
    a line of two spaces a level each re-indented."""
    return '{"a":' + "[" * (depth - 1) + ",".join(["0"] * count) + "]" * (depth - 1) + "}"


def test_a_reply_that_re_indents_to_a_gigabyte_costs_a_few_times_its_size(server, service):
    from vumo_devservice import respond
    body = nested_numbers(63, 3_990_000)
    assert len(body) < 8_000_000
    service.on("GET", "/v1/me", respond(body=body, headers={"Content-Type": "application/json"}))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "whoami", {}))
    result = s.next(timeout=60)["result"]
    assert result["isError"] is True
    assert result["content"][0]["text"].endswith("`vumo whoami --json` shows it whole")
    assert SANITIZED or peak_memory_kib(s.proc.pid) < 150 * 1024


@pytest.mark.parametrize("size, fits", [(3 * MiB, True), (5 * MiB, False)])
def test_text_and_structured_content_share_one_bound(server, service, size, fits):
    from vumo_devservice import respond
    body = '{"phone":"+91","pad":"' + "x" * size + '"}'
    service.on("GET", "/v1/me", respond(body=body, headers={"Content-Type": "application/json"}))
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "whoami", {}))
    line = s.lines.get(timeout=30)
    assert len(line) <= 8 * MiB + 1
    result = json.loads(line)["result"]
    assert ("isError" not in result) is fits
    if not fits:
        assert result["content"][0]["text"].startswith(f"the reply is {len(body) / 1e6:.1f} MB, ")
        assert "`vumo whoami --json` shows it whole" in result["content"][0]["text"]


def test_a_batch_past_a_thousand_messages_is_refused_in_bounded_memory(server):
    s = initialized(server, "2025-03-26")
    batch = [{"jsonrpc": "2.0", "id": n, "method": "tools/list"} for n in range(40_000)]
    s.write(json.dumps(batch).encode() + b"\n")
    answer = s.next(timeout=30)
    assert answer["id"] is None and answer["error"]["code"] == -32600
    assert "at most 1000" in answer["error"]["message"]
    assert SANITIZED or peak_memory_kib(s.proc.pid) < 150 * 1024
    # A thousand fit, each answered whole or with an error asking for it alone.
    s.write(json.dumps(batch[:1000]).encode() + b"\n")
    line = s.lines.get(timeout=30)
    assert len(line) <= 8 * MiB + 1
    answers = json.loads(line)
    assert sorted(a["id"] for a in answers) == list(range(1000))
    assert all("tools" in a.get("result", {}) or a["error"]["code"] == -32603 for a in answers)


def test_a_batch_with_a_cancelled_queued_call_answers_the_rest_in_one_array(server, service):
    gate = Gate()
    service.on("GET", "/v1/devices", gate(devices_reply()))
    s = initialized(server, "2025-03-26", {"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.write(json.dumps([call(n, "list_devices", {}) for n in range(9)]).encode() + b"\n")
    service.wait_for(8)
    s.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 8}})
    assert s.until_sentinel() == []
    gate.event.set()
    assert sorted(a["id"] for a in s.next()) == list(range(8))
    assert s.until_sentinel() == []


def test_a_batch_is_answered_once_every_element_is(server, service):
    gate = Gate()
    service.on("GET", "/v1/devices", gate(devices_reply()))
    s = initialized(server, "2025-03-26", {"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.write(json.dumps([{"jsonrpc": "2.0", "id": "ping", "method": "ping"},
                        call("call", "list_devices", {})]).encode() + b"\n")
    service.wait_for(1)
    gate.event.set()
    assert sorted(a["id"] for a in s.next()) == ["call", "ping"]
    assert s.until_sentinel() == []


def test_a_closed_standard_output_ends_the_server_quietly_with_status_1(vumo):
    proc = subprocess.Popen([VUMO_BIN, "mcp"], env=vumo.environment(), cwd=vumo.root,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=default_signals())
    proc.stdout.close()
    proc.stdin.write(b'{"jsonrpc":"2.0","id":1,"method":"ping"}\n')
    proc.stdin.flush()
    try:
        assert proc.wait(timeout=5) == 1
        assert proc.stderr.read() == b""
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def test_a_stop_signal_ignored_from_the_start_stays_ignored(server):
    s = server(ignored=(signal.SIGINT,))
    s.proc.send_signal(signal.SIGINT)
    s.send({"jsonrpc": "2.0", "id": 1, "method": "ping"})
    assert s.next() == {"jsonrpc": "2.0", "id": 1, "result": {}}
    assert s.close() == (0, b"")


def test_an_open_subscription_is_answered_before_a_stop_signal_ends_the_server(server):
    s = server(initialize=False)
    s.send(modern("listen", "subscriptions/listen"))
    assert s.next()["method"] == "notifications/subscriptions/acknowledged"
    s.proc.send_signal(signal.SIGTERM)
    assert s.proc.wait(timeout=5) == 0
    final = s.next()
    assert (final["id"], final["result"]["resultType"]) == ("listen", "complete")
    assert s.lines.get(timeout=10) is None


def test_a_stop_signal_finishes_the_line_being_written_and_drops_the_rest(vumo, service):
    from vumo_devservice import respond
    body = '{"items":[],"pad":"' + "x" * (3 * MiB) + '"}'
    service.on("GET", "/v1/memory", respond(body=body,
                                            headers={"Content-Type": "application/json"}))
    proc = subprocess.Popen([VUMO_BIN, "mcp"],
                            env=vumo.environment({"VUMO_API": service.origin,
                                                  "VUMO_TOKEN": "tok"}),
                            cwd=vumo.root, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, preexec_fn=default_signals())
    try:
        proc.stdin.write(json.dumps(INIT).encode() + b"\n")
        for n in range(1, 5):
            proc.stdin.write(json.dumps(call(n, "list_memory", {})).encode() + b"\n")
        proc.stdin.flush()
        got = bytearray(proc.stdout.readline())  # initialize's answer
        deadline = time.monotonic() + 1
        while time.monotonic() < deadline:  # a client reading slowly
            got += os.read(proc.stdout.fileno(), 64 * 1024)
            time.sleep(0.05)
        ended_before = got.count(b"\n")
        proc.send_signal(signal.SIGTERM)
        while chunk := os.read(proc.stdout.fileno(), 1 << 20):  # then reading fast
            got += chunk
        assert proc.wait(timeout=5) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert got.endswith(b"\n")
    lines = got.split(b"\n")[:-1]
    assert all(json.loads(line)["jsonrpc"] == "2.0" for line in lines)
    # The line being written was finished; the results not yet started were not.
    assert ended_before < len(lines) <= ended_before + 1


def test_too_little_memory_to_start_is_an_error_not_an_abort(vumo):
    if SANITIZED:
        pytest.skip("AddressSanitizer maps terabytes of shadow memory at start")
    import resource

    def short_of_memory():
        default_signals()()
        resource.setrlimit(resource.RLIMIT_AS, (100_000 * 1024, 100_000 * 1024))

    done = subprocess.run([VUMO_BIN, "mcp"], env=vumo.environment(), cwd=vumo.root,
                          input=b"", capture_output=True, preexec_fn=short_of_memory, timeout=10)
    assert done.returncode == 1
    assert done.stderr.startswith(b"vumo: ") and done.stderr.endswith(b"\n")


def test_a_batch_whose_answers_pass_8_mib_answers_the_rest_with_an_error(server, service):
    from vumo_devservice import respond
    body = '{"phone":"+91","pad":"' + "x" * (3 * MiB) + '"}'
    service.on("GET", "/v1/me", respond(body=body, headers={"Content-Type": "application/json"}))
    s = initialized(server, "2025-03-26", {"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.write(json.dumps([call(n, "whoami", {}) for n in range(3)]).encode() + b"\n")
    line = s.lines.get(timeout=30)
    assert len(line) <= 8 * MiB + 1
    answers = json.loads(line)
    assert sorted(a["id"] for a in answers) == [0, 1, 2]
    assert sorted("error" in a for a in answers) == [False, False, True]
    refused = next(a for a in answers if "error" in a)["error"]
    assert refused["code"] == -32603 and "on its own" in refused["message"]


# --- the contract: kinds of failure, output schemas, limits a host sets

# Each tool with arguments that reach the service, and the call it makes.
TOOL_CALLS = [
    ("whoami", {}, "GET", "/v1/me"),
    ("list_devices", {}, "GET", "/v1/devices"),
    ("device_command", {"command": "fan off"}, "POST", "/v1/voice/turn"),
    ("chat", {"message": "hi"}, "POST", "/v1/chat/stream"),
    ("list_schedules", {}, "GET", "/v1/schedules"),
    ("list_skills", {}, "GET", "/v1/skills"),
    ("list_memory", {}, "GET", "/v1/memory"),
    ("add_memory", {"kind": "note", "key": "k", "value": "v"}, "POST", "/v1/memory"),
    ("forget_memory", {"id": 7}, "DELETE", "/v1/memory/7"),
    ("sign_in", {"phone": "+919876543210", "code": "123456"}, "POST", "/v1/auth/verify"),
]

# (condition, the status the service answers with (None: it is not asked),
#  the environment beyond the service's origin, the kind, its status)
FAILURES = [
    ("not signed in", None, {}, "not_signed_in", None),
    ("expired", 401, {"VUMO_TOKEN": "tok"}, "session_expired", 401),
    ("404", 404, {"VUMO_TOKEN": "tok"}, "not_found", 404),
    ("500", 500, {"VUMO_TOKEN": "tok"}, "service_error", 500),
    ("unreachable", None, {"VUMO_TOKEN": "tok", "VUMO_API": "http://127.0.0.1:9"},
     "unreachable", None),
]


@pytest.mark.parametrize("condition, status, env, kind, kind_status", FAILURES,
                         ids=[f[0] for f in FAILURES])
def test_every_tool_names_the_kind_of_its_failure(server, service, condition, status, env, kind,
                                                   kind_status):
    s = server(env={"VUMO_API": service.origin, **env})
    for n, (tool, arguments, method, path) in enumerate(TOOL_CALLS):
        if tool == "sign_in" and kind in ("not_signed_in", "session_expired"):
            continue  # it needs no sign-in; a 401 on verify is a session's refusal all the same
        if status is not None:
            service.reply(method, path, status=status, json={"error": "it broke"})
        s.send(call(n, tool, arguments))
        result = s.next()["result"]
        assert result["isError"] is True, (tool, result)
        error = result["structuredContent"]["error"]
        assert (tool, error["kind"], error.get("status")) == (tool, kind, kind_status)
        assert result["content"][0]["text"].endswith(error["message"])


@pytest.mark.parametrize("given, sent", [(49, "/v1/memory/49"), ("49", "/v1/memory/49"),
                                         ("#49", "/v1/memory/49"), (4.9e1, "/v1/memory/49")])
def test_forget_memory_takes_the_id_as_a_number_or_text_with_or_without_its_hash(
        server, service, given, sent):
    service.reply("DELETE", sent, status=204)
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "forget_memory", {"id": given}))
    result = s.next()["result"]
    assert (result["content"][0]["text"], result["structuredContent"]) == ("Forgotten.\n", {})
    assert [r.path for r in service.requests] == [sent]


@pytest.mark.parametrize("given", ["#", "", "."])
def test_forget_memory_refuses_an_id_that_names_no_item(server, service, given):
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "forget_memory", {"id": given}))
    result = s.next()["result"]
    assert result["structuredContent"]["error"]["kind"] == "invalid_arguments"
    assert service.requests == []


def test_a_reply_that_does_not_fit_the_schema_is_an_error_naming_the_member(server, service):
    service.reply("GET", "/v1/devices", json={"devices": [{"name": "Hall", "online": "yes"}]})
    service.reply("GET", "/v1/me", body="OK", headers={"Content-Type": "text/plain"})
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "list_devices", {}))
    s.send(call(2, "whoami", {}))
    results = sorted((s.next() for _ in range(2)), key=lambda m: m["id"])
    devices, me = (m["result"] for m in results)
    assert devices["isError"] is True
    assert devices["content"][0]["text"] == (
        "the service's reply does not fit the result of list_devices: devices[0].online must be "
        "a boolean, not a string")
    assert devices["structuredContent"]["error"]["kind"] == "service_error"
    assert me["isError"] is True and "not a JSON object" in me["content"][0]["text"]


def test_every_tool_has_an_output_schema_admitting_the_failure_object(server):
    s = server()
    s.send({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})
    for t in s.next()["result"]["tools"]:
        result, failure = t["outputSchema"]["anyOf"]
        assert result["type"] == "object" and failure["required"] == ["error"], t["name"]
        assert failure["properties"]["error"]["properties"]["kind"]["enum"] == [
            "not_signed_in", "session_expired", "wrong_code", "invalid_arguments", "not_found",
            "service_error", "unreachable", "too_large", "cancelled"]


def test_a_2025_03_26_session_gets_no_titles_schemas_or_structured_content(server, service):
    service.reply("GET", "/v1/devices", status=500, json={"error": "down"})
    s = initialized(server, "2025-03-26", {"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})
    for t in s.next()["result"]["tools"]:
        assert not {"title", "outputSchema"} & set(t), t
        assert "title" not in t["annotations"]
    s.send(call(2, "list_devices", {}))
    result = s.next()["result"]
    assert result == {"content": [{"type": "text", "text": "GET /v1/devices: 500 down"}],
                      "isError": True}


def test_a_blank_device_command_says_the_command_is_empty(server, service):
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "device_command", {"command": " \t"}))
    result = s.next()["result"]
    assert result["content"][0]["text"].startswith("the command is empty: give it in plain words")
    assert result["structuredContent"]["error"]["kind"] == "invalid_arguments"
    assert service.requests == []


def test_a_wrong_code_says_to_ask_again_or_get_a_new_one(server, service):
    service.reply("POST", "/v1/auth/verify", status=400, json={"error": "wrong code"})
    s = server(env={"VUMO_API": service.origin})
    s.send(call(1, "sign_in", {"phone": "+919876543210", "code": "111111"}))
    result = s.next()["result"]
    assert result["structuredContent"]["error"] == {
        "kind": "wrong_code", "status": 400,
        "message": "the code was not accepted (POST /v1/auth/verify: 400 wrong code): ask the "
                   "user for the code again, or call sign_in without a code to have a new one "
                   "sent"}


@pytest.mark.parametrize("reply", [
    sse([]),  # an empty stream
    None,     # a body that is no event stream
])
def test_a_chat_with_no_reply_and_no_end_is_a_service_error_for_the_agent(vumo, server, service,
                                                                          reply):
    from vumo_devservice import respond
    handler = reply or respond(body="<html>hello</html>", headers={"Content-Type": "text/html"})
    service.on("POST", "/v1/chat/stream", handler)
    s = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "chat", {"message": "hi"}))
    result = s.next()["result"]
    assert result["isError"] is True
    assert result["structuredContent"]["error"]["kind"] == "service_error"
    assert "without a reply" in result["content"][0]["text"]
    # The command line keeps its behaviour: an empty reply, status 0.
    r = vumo.run("chat", "hi", env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    assert r.code == 0, r.stderr


def tool_names(s):
    s.send({"jsonrpc": "2.0", "id": "list", "method": "tools/list"})
    return [t["name"] for t in s.next()["result"]["tools"]]


READ_ONLY = ["whoami", "list_devices", "list_schedules", "list_skills", "list_memory"]


@pytest.mark.parametrize("flags, offered", [
    (["--read-only"], READ_ONLY),
    (["--tools", "chat,whoami"], ["whoami", "chat"]),
    (["--tools=whoami, chat ,"], ["whoami", "chat"]),
    (["--read-only", "--tools", "chat,whoami,list_memory"], ["whoami", "list_memory"]),
])
def test_a_host_narrows_the_tools_and_the_others_are_unknown(vumo, service, flags, offered):
    s = Server(vumo, {"VUMO_API": service.origin, "VUMO_TOKEN": "tok"}, flags=flags)
    try:
        s.send(INIT)
        s.next()
        assert tool_names(s) == offered
        for n, (tool, arguments, _, _) in enumerate(TOOL_CALLS):
            if tool in offered:
                continue
            s.send(call(n, tool, arguments))
            answer = s.next()
            assert answer["error"]["code"] == -32602, answer
            assert "unknown tool" in answer["error"]["message"]
        assert service.requests == []  # nothing was sent
    finally:
        s.proc.kill()
        s.proc.wait()


@pytest.mark.parametrize("value, said", [
    ("list_device", 'unknown tool "list_device" in --tools (did you mean list_devices?)'),
    ("whoami,nothing_like_it", 'unknown tool "nothing_like_it" in --tools (the tools: whoami, '),
    (",", "--tools needs tool names"),
])
def test_an_unknown_tool_in_tools_is_a_usage_error(vumo, value, said):
    r = vumo.run("mcp", "--tools", value)
    assert r.code == 2
    assert r.stdout == ""
    assert r.stderr.startswith("vumo: " + said)
    assert r.stderr.endswith("\nusage: vumo mcp [--read-only] [--tools NAME,NAME]\n")


def test_started_on_a_terminal_it_says_what_it_is_and_serves(vumo):
    import pty
    leader, follower = pty.openpty()
    proc = subprocess.Popen([VUMO_BIN, "mcp"], stdin=follower, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=vumo.environment(), cwd=vumo.root)
    os.close(follower)
    try:
        os.write(leader, json.dumps({"jsonrpc": "2.0", "id": 1, "method": "ping"}).encode()
                 + b"\n")
        assert json.loads(proc.stdout.readline()) == {"jsonrpc": "2.0", "id": 1, "result": {}}
        os.write(leader, b"\x04")  # Ctrl-D: the end of input
        assert proc.wait(timeout=10) == 0
        err = proc.stderr.read().decode()
        assert err.count("\n") == 1 and err.startswith("vumo mcp: a tool server for AI agents")
        assert "claude mcp add vumo -- vumo mcp" in err
    finally:
        os.close(leader)
        if proc.poll() is None:
            proc.kill()
            proc.wait()


# --- the session token never reaches any output

TOKEN = "secret-session-token-1234"


@pytest.mark.parametrize("tool, words, method, path, reply", [
    ("whoami", ["whoami"], "GET", "/v1/me", {"phone": "+91", "token": TOKEN,
                                             "note": "yours: " + TOKEN}),
    ("list_devices", ["devices"], "GET", "/v1/devices",
     {"devices": [{"name": "Box " + TOKEN, "online": True, "relay_names": {"1": TOKEN},
                   "states": [True]}]}),
    ("list_memory", ["memory", "list"], "GET", "/v1/memory",
     {"items": [{"id": 1, "kind": "note", "key": "k", "value": "<" + TOKEN + ">"}]}),
    ("list_skills", ["skills"], "GET", "/v1/skills",
     {"skills": [{"id": "s", "name": "rides", "description": TOKEN, "connected": True}]}),
    ("device_command", ["do", "fan off"], "POST", "/v1/voice/turn", {"response": "ok " + TOKEN}),
])
def test_a_reply_echoing_the_token_shows_it_masked_everywhere(vumo, server, service, tool, words,
                                                              method, path, reply):
    env = {"VUMO_API": service.origin, "VUMO_TOKEN": TOKEN}
    service.reply(method, path, json=reply)
    for json_mode in ([], ["--json"]):
        r = vumo.run(*words, *json_mode, env=env)
        assert r.code == 0, r.stderr
        assert TOKEN not in r.stdout + r.stderr and "***" in r.stdout
        if json_mode:
            json.loads(r.stdout)  # still JSON
    s = server(env=env)
    arguments = {"command": "fan off"} if tool == "device_command" else {}
    s.send(call(1, tool, arguments))
    line = s.lines.get(timeout=10)
    assert TOKEN.encode() not in line and b"***" in line
    result = json.loads(line)["result"]
    assert "isError" not in result, result
    assert "***" in json.dumps(result["structuredContent"])


def test_a_token_spelled_with_escapes_is_masked_and_a_short_token_is_not_looked_for(vumo,
                                                                                     service):
    escaped = "".join(f"\\u{ord(c):04x}" for c in TOKEN)
    service.reply("GET", "/v1/me", body='{"t":"' + escaped + '","n":1.50}',
                  headers={"Content-Type": "application/json"})
    r = vumo.run("whoami", env={"VUMO_API": service.origin, "VUMO_TOKEN": TOKEN})
    assert r.stdout == '{\n  "t": "***",\n  "n": 1.50\n}\n'
    service.reply("GET", "/v1/me", json={"t": "tok tok"})
    r = vumo.run("whoami", env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    assert "tok tok" in r.stdout


def test_a_2025_03_26_session_takes_a_reply_that_is_no_object_as_its_command_shows_it(server,
                                                                                      service):
    service.reply("GET", "/v1/me", status=204)
    s = initialized(server, "2025-03-26", {"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s.send(call(1, "whoami", {}))
    assert s.next()["result"] == {"content": [{"type": "text", "text": "\n"}]}
    s2 = server(env={"VUMO_API": service.origin, "VUMO_TOKEN": "tok"})
    s2.send(call(1, "whoami", {}))
    assert s2.next()["result"]["structuredContent"]["error"]["kind"] == "service_error"
