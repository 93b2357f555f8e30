"""Self-tests of the fake service: if it records or frames something
wrongly, every black-box suite built on it checks the wrong thing."""

import http.client
import json
import os
import select
import socket
import ssl
import stat
import threading
import time

import pytest

from vumo_devservice import (Service, big, delayed, pattern_bytes, redirect, sse, truncated)


def exchange(svc, raw: bytes, until=b"", timeout=5.0) -> bytes:
    """Sends raw bytes and reads until `until` shows up or the server
    closes."""
    with socket.create_connection(("127.0.0.1", svc.port), timeout=timeout) as s:
        s.sendall(raw)
        got = b""
        while not (until and until in got):
            piece = s.recv(65536)
            if not piece:
                break
            got += piece
        return got


def test_records_target_headers_and_body_as_sent(service):
    service.reply("POST", "/v1/memory/..%2Fdevices", status=201, json={"ok": True})
    raw = (b"POST /v1/memory/..%2Fdevices?x=1 HTTP/1.1\r\nHost: h\r\n"
           b"content-type: application/json\r\nX-Twice: a\r\nX-Twice: b\r\n"
           b"Content-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}")
    reply = exchange(service, raw)
    assert reply.startswith(b"HTTP/1.1 201 Created\r\n")
    assert reply.endswith(b'\r\n\r\n{"ok":true}')
    req = service.last
    assert (req.method, req.target, req.path, req.query) == (
        "POST", "/v1/memory/..%2Fdevices?x=1", "/v1/memory/..%2Fdevices", "x=1")
    assert req.headers[1] == ("content-type", "application/json")
    assert req.header("Content-Type") == "application/json"
    assert req.header_values("x-twice") == ["a", "b"]
    assert req.header("Authorization") is None
    assert req.body == b'{"a":1}' and req.json() == {"a": 1} and not req.tls


def test_chunked_body_keep_alive_and_proxy_form(service):
    service.reply("GET", "/v1/me", json={"phone": "+1"})
    raw = (b"POST /v1/chat/stream HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
           b"3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\n"
           b"GET http://vumo.invalid/v1/me HTTP/1.1\r\nHost: vumo.invalid\r\n"
           b"Connection: close\r\n\r\n")
    reply = exchange(service, raw)
    # Both answered on one connection: the unscripted one first, in order.
    assert reply.index(b"404 Not Found") < reply.index(b"200 OK")
    assert b'{"error":"no route"}' in reply and reply.endswith(b'{"phone":"+1"}')
    first, second = service.requests
    assert first.body == b"abcde" and first.header("Transfer-Encoding") == "chunked"
    assert (second.target, second.path) == ("http://vumo.invalid/v1/me", "/v1/me")


@pytest.mark.parametrize("path,winner", [
    ("/v1/memory/7", "exact"),
    ("/v1/memory/8", "prefix"),
    ("/v1/me", "any-method"),
    ("/elsewhere", "catch-all"),
])
def test_route_precedence(service, path, winner):
    service.on("*", "*", lambda req, resp: resp.send("catch-all"))
    service.on("*", "/v1/me", lambda req, resp: resp.send("any-method"))
    service.on("DELETE", "/v1/memory/*", lambda req, resp: resp.send("prefix"))
    service.on("DELETE", "/v1/memory/7", lambda req, resp: resp.send("exact"))
    conn = http.client.HTTPConnection("127.0.0.1", service.port, timeout=5)
    conn.request("DELETE", path)
    assert conn.getresponse().read() == winner.encode()


def read_until(sock, end: bytes, timeout=5.0) -> bytes:
    """What arrives on `sock` up to and including `end`."""
    got = b""
    deadline = time.monotonic() + timeout
    while not got.endswith(end):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([sock], [], [], left)[0]:
            raise AssertionError(f"no {end!r} after {got!r}")
        piece = sock.recv(65536)
        if not piece:
            raise AssertionError(f"closed after {got!r}")
        got += piece
    return got


def chunk(data: bytes) -> bytes:
    return b"%x\r\n%s\r\n" % (len(data), data)


def test_stream_holds_at_gate_until_released(service):
    gate = threading.Event()
    service.on("POST", "/v1/chat/stream", sse([
        {"type": "text", "delta": "Hel"},
        gate,
        "data: {\"type\":\"text\",\"delta\":\"lo\"}\r\n",
        ": comment\n",
    ]))
    first = chunk(b'data: {"type":"text","delta":"Hel"}\n\n')
    with socket.create_connection(("127.0.0.1", service.port), timeout=5) as s:
        s.sendall(b"POST /v1/chat/stream HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n")
        before = read_until(s, first)
        assert b"Content-Type: text/event-stream" in before
        assert b"Transfer-Encoding: chunked" in before
        assert before.endswith(b"\r\n\r\n" + first)
        assert not select.select([s], [], [], 0.3)[0], "sent past a closed gate"
        gate.set()
        after = read_until(s, b"0\r\n\r\n")
    assert after == (chunk(b'data: {"type":"text","delta":"lo"}\r\n') + chunk(b": comment\n") +
                     b"0\r\n\r\n")


def test_delay_spaces_events_and_precedes_headers(service):
    service.on("GET", "/slow", delayed(0.3, sse([{"n": 1}, {"n": 2}, {"n": 3}], delay=0.2)))
    conn = http.client.HTTPConnection("127.0.0.1", service.port, timeout=5)
    began = time.monotonic()
    conn.request("GET", "/slow")
    resp = conn.getresponse()
    headers_at = time.monotonic() - began
    body = resp.read()
    total = time.monotonic() - began
    assert body == b'data: {"n":1}\n\ndata: {"n":2}\n\ndata: {"n":3}\n\n'
    assert 0.3 <= headers_at < 0.7
    assert 0.7 <= total < 2.0


@pytest.mark.parametrize("handler,partial", [
    (sse([{"type": "text", "delta": "a"}], cut=True), b'data: {"type":"text","delta":"a"}\n\n'),
    (truncated(b'{"half":', announce=100), b'{"half":'),
])
def test_cut_breaks_the_body_part_way(service, handler, partial):
    service.on("GET", "/cut", handler)
    conn = http.client.HTTPConnection("127.0.0.1", service.port, timeout=5)
    conn.request("GET", "/cut")
    with pytest.raises(http.client.IncompleteRead) as broke:
        conn.getresponse().read()
    assert broke.value.partial == partial


@pytest.mark.parametrize("framing", ["length", "chunked", "close"])
def test_big_body_is_exact(service, framing):
    size = 9 * 1024 * 1024 + 3
    service.on("GET", "/big", big(size, framing=framing))
    conn = http.client.HTTPConnection("127.0.0.1", service.port, timeout=10)
    conn.request("GET", "/big")
    resp = conn.getresponse()
    assert resp.getheader("Content-Length") == (str(size) if framing == "length" else None)
    assert resp.read() == pattern_bytes(size)


def test_redirect_and_handler_failure(service):
    service.on("GET", "/v1/old", redirect(307, "/v1/me"))

    @service.on("GET", "/v1/broken")
    def broken(req, resp):
        raise KeyError("missing")

    conn = http.client.HTTPConnection("127.0.0.1", service.port, timeout=5)
    conn.request("GET", "/v1/old")
    resp = conn.getresponse()
    assert (resp.status, resp.getheader("Location"), resp.read()) == (307, "/v1/me", b"")
    conn.request("GET", "/v1/broken")
    resp = conn.getresponse()
    assert resp.status == 500 and b"handler failed" in resp.read()
    # The fixture would fail the test for it; this test wants it.
    assert service.errors == ["GET /v1/broken: KeyError: 'missing'"]
    service.errors.clear()


def https_get(svc, host, context):
    conn = http.client.HTTPSConnection(host, svc.port, context=context, timeout=5)
    conn.request("GET", "/v1/me")
    return conn.getresponse().read()


@pytest.mark.parametrize("host", ["127.0.0.1", "localhost"])
@pytest.mark.parametrize("trust", ["file", "dir"])
def test_tls_trusted_through_ca_file_or_hashed_dir(tls_service, ca, host, trust):
    tls_service.reply("GET", "/v1/me", json={"phone": "+1"})
    context = ssl.create_default_context(
        cafile=str(ca.ca_file) if trust == "file" else None,
        capath=str(ca.ca_dir) if trust == "dir" else None)
    assert https_get(tls_service, host, context) == b'{"phone":"+1"}'
    assert tls_service.origin.startswith("https://") and tls_service.last.tls


@pytest.mark.parametrize("pair", ["untrusted", "wrong_host"])
def test_tls_failure_certificates_are_refused(ca, pair):
    with Service(tls=getattr(ca, pair)) as svc:
        with pytest.raises(ssl.SSLCertVerificationError):
            https_get(svc, "localhost", ssl.create_default_context(cafile=str(ca.ca_file)))
        assert svc.requests == [] and svc.errors == []


def test_signed_in_writes_private_credentials(vumo, service, signed_in):
    signed_in(vumo, service, token="tok-9")
    record = json.loads(vumo.credentials.read_text())
    assert list(record) == ["api", "session_token", "phone", "saved_at"]
    assert record["api"] == service.origin and record["session_token"] == "tok-9"
    assert record["saved_at"][:2] == "20" and not vumo.credentials.read_text().endswith("\n")
    assert stat.S_IMODE(os.stat(vumo.config_dir).st_mode) == 0o700
    assert stat.S_IMODE(os.stat(vumo.credentials).st_mode) == 0o600


def test_running_process_is_read_while_the_stream_is_held(service, start, tmp_path,
                                                          monkeypatch):
    # curl stands in for the client: the point is the gate and the runner.
    import conftest
    client = tmp_path / "client"
    client.write_text('#!/bin/sh\nexec curl -sSN "$@"\n')
    client.chmod(0o755)
    monkeypatch.setattr(conftest, "VUMO_BIN", str(client))
    gate = threading.Event()
    service.on("POST", "/v1/chat/stream", sse([{"delta": "Hel"}, gate, {"delta": "lo"}]))
    running = start("-d", "{}", service.origin + "/v1/chat/stream")
    running.wait_out('"Hel"')
    time.sleep(0.3)
    assert b'"lo"' not in running.wait_out('"Hel"')
    gate.set()
    result = running.finish()
    assert (result.code, result.stderr) == (0, "")
    assert result.stdout == 'data: {"delta":"Hel"}\n\ndata: {"delta":"lo"}\n\n'
    assert service.last.body == b"{}"
