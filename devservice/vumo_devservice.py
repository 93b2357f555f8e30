"""A local stand-in for the Vumo service, for tests and for trying vumo offline.

One server, two ways to answer. Routes scripted by a test (`reply`, `on`)
always win; whatever they leave unanswered goes to the service's `app`, a
handler of its own: none for the test fixtures (those requests get 404 "no
route"), and the stateful home of vumo_local.py when the launcher runs it for
people. The server listens on loopback only and records every request
exactly as it arrived, so tests can check what the client put on the wire.

Python standard library only: the tests run with Debian's /usr/bin/python3.
"""

import json as jsonlib
import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from http import HTTPStatus
from http.server import ThreadingHTTPServer
from pathlib import Path
from socketserver import StreamRequestHandler, TCPServer

MAX_LINE = 1 << 20  # a request line or header line longer than this is refused
MAX_HEADERS = 200
GATE_TIMEOUT = 60.0  # a handler waiting on a gate gives up after this long

# ---------------------------------------------------------------------------
# What was received


@dataclass
class Request:
    """One request as it came over the wire."""

    method: str
    target: str  # the request-target exactly as received, not decoded
    version: str
    headers: list  # (name, value) pairs in order, names as sent
    body: bytes  # de-chunked when the request was chunked
    tls: bool
    received_at: float = field(default_factory=time.monotonic)

    @property
    def path(self) -> str:
        """The target without query, still percent-encoded; for an
        absolute-form target (proxy request) only its path."""
        return _split_target(self.target)[0]

    @property
    def query(self) -> str:
        return _split_target(self.target)[1]

    def header(self, name: str, default=None):
        """The first value of header `name`, whatever its letter case."""
        values = self.header_values(name)
        return values[0] if values else default

    def header_values(self, name: str) -> list:
        """Every value of header `name`, in order; two entries mean the
        header was sent twice."""
        lower = name.lower()
        return [v for n, v in self.headers if n.lower() == lower]

    def header_count(self, name: str) -> int:
        return len(self.header_values(name))

    @property
    def text(self) -> str:
        return self.body.decode("utf-8", "surrogateescape")

    def json(self):
        return jsonlib.loads(self.body)


def _split_target(target: str):
    if "://" in target and not target.startswith("/"):
        parts = urllib.parse.urlsplit(target)
        return parts.path or "/", parts.query
    if not target.startswith("/"):
        return target, ""  # authority form (CONNECT) or "*"
    path, _, query = target.partition("?")
    return path.partition("#")[0], query


# ---------------------------------------------------------------------------
# The reply a handler builds


class Cut(Exception):
    """Raised inside a handler by `Response.cut` to stop it at once."""


class Response:
    """The reply under construction. A handler may set `status` and
    `headers` and call `send` once, or `start` and then `write` pieces that
    leave at once; `cut` drops the connection mid-body."""

    def __init__(self, conn, service, request_close: bool):
        self._conn = conn
        self._service = service
        self.status = 200
        self.headers = [("Content-Type", "application/json")]
        self.started = False
        self.finished = False
        self.framing = None  # "length", "chunked" or "close" once started
        self.length = None
        self.sent = 0  # body bytes sent, before chunk framing
        self.close_after = request_close
        self.was_cut = False

    def set_header(self, name: str, value):
        """Replaces every header `name`; None removes it."""
        self.headers = [(n, v) for n, v in self.headers if n.lower() != name.lower()]
        if value is not None:
            self.headers.append((name, str(value)))

    def add_header(self, name: str, value):
        self.headers.append((name, str(value)))

    def start(self, status=None, *, length=None, framing=None):
        """Sends the status line and headers. The body is framed by
        `length` when given, else chunked unless `framing="close"`."""
        if self.started:
            raise RuntimeError("reply already started")
        if status is not None:
            self.status = status
        self.framing = framing or ("length" if length is not None else "chunked")
        if self.framing == "length" and length is None:
            raise ValueError("length framing needs a length")
        self.length = length
        if self.framing == "close":
            self.close_after = True
        head = [f"HTTP/1.1 {self.status} {_reason(self.status)}"]
        names = set()
        for name, value in self.headers:
            names.add(name.lower())
            head.append(f"{name}: {value}")
        bodiless = self.status in (204, 304) and not length
        if self.framing == "length" and "content-length" not in names and not bodiless:
            head.append(f"Content-Length: {length}")
        if self.framing == "chunked" and "transfer-encoding" not in names:
            head.append("Transfer-Encoding: chunked")
        if self.close_after and "connection" not in names:
            head.append("Connection: close")
        self.started = True
        self._conn.sendall(("\r\n".join(head) + "\r\n\r\n").encode("latin-1"))

    def write(self, data):
        """Sends a piece of the body now (as one chunk when chunked);
        starts a chunked reply first if needed."""
        if isinstance(data, str):
            data = data.encode()
        if not self.started:
            self.start()
        if not data:
            return
        if self.framing == "chunked":
            self._conn.sendall(b"%x\r\n" % len(data) + data + b"\r\n")
        else:
            self._conn.sendall(data)
        self.sent += len(data)

    def send(self, body=b"", status=None):
        """Sends a whole reply with a Content-Length."""
        if isinstance(body, str):
            body = body.encode()
        self.start(status, length=len(body))
        self.write(body)
        self.finish()

    def finish(self):
        """Ends the body cleanly; called for the handler if it did not."""
        if self.finished:
            return
        if not self.started:
            self.start(length=0)
        if self.framing == "chunked":
            self._conn.sendall(b"0\r\n\r\n")
        if self.framing == "length" and self.sent != self.length:
            self.close_after = True  # the client must not wait for the rest
        self.finished = True

    def sleep(self, seconds: float):
        """Pauses the reply; returns early when the service closes."""
        self._service._closing.wait(seconds)

    def wait(self, gate: threading.Event, timeout: float = GATE_TIMEOUT):
        """Holds the reply until the test sets `gate`. A gate never opened
        ends in a cut, so a forgotten gate cannot hang a test for long."""
        deadline = time.monotonic() + timeout
        while not gate.is_set():
            if self._service._closing.is_set():
                self.cut()
            if time.monotonic() >= deadline:
                self._service._note_error(f"gate not opened within {timeout} s")
                self.cut()
            gate.wait(0.05)

    def cut(self, reset: bool = False):
        """Drops the connection now, mid-reply. A chunked body then lacks
        its last chunk and a sized one its remaining bytes; where the
        framing could not show the break (connection-close framing, or a
        sized body already complete) the connection is reset instead."""
        invisible = self.framing == "close" or (
            self.framing == "length" and self.sent >= (self.length or 0))
        if reset or invisible:
            self._conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        else:
            try:
                self._conn.shutdown(socket.SHUT_WR)
            except OSError:
                pass
        self.finished = True
        self.close_after = True
        self.was_cut = True
        raise Cut()


def _reason(status: int) -> str:
    try:
        return HTTPStatus(status).phrase
    except ValueError:
        return "Status"


# ---------------------------------------------------------------------------
# Handlers for the usual shapes of reply


def _encode(obj) -> bytes:
    return jsonlib.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode()


def respond(status=200, body=None, json=None, headers=None, delay=0.0):
    """A handler that sends one whole reply: `json` encoded, or `body`
    (bytes or text) as it is. `headers` (dict or pairs) are added over the
    default Content-Type; a None value removes a header."""
    if json is not None and body is not None:
        raise ValueError("give body or json, not both")
    payload = _encode(json) if json is not None else body or b""
    if isinstance(payload, str):
        payload = payload.encode()

    def handler(req, resp):
        if delay:
            resp.sleep(delay)
        _apply_headers(resp, headers)
        resp.send(payload, status)

    return handler


def _apply_headers(resp, headers):
    items = headers.items() if isinstance(headers, dict) else headers or []
    for name, value in items:
        resp.set_header(name, value)


class Pause:
    """An item of `sse` events: wait this many seconds."""

    def __init__(self, seconds: float):
        self.seconds = seconds


def pause(seconds: float) -> Pause:
    return Pause(seconds)


def sse(events, delay=0.0, cut=False, status=200, headers=None, framing="chunked"):
    """A handler that streams an event stream. Each item is:
    a dict (or list) -> one line "data: <compact json>" and a blank line;
    str or bytes -> written exactly as given (bring your own line ends);
    a threading.Event -> the stream waits until the test sets it;
    pause(s) -> the stream waits s seconds.
    `delay` is slept between items. Every item leaves in its own write.
    `cut=True` breaks the connection after the last item instead of ending
    the body cleanly."""
    events = list(events)

    def handler(req, resp):
        resp.set_header("Content-Type", "text/event-stream")
        _apply_headers(resp, headers)
        resp.start(status, framing=framing)
        for i, item in enumerate(events):
            if i and delay:
                resp.sleep(delay)
            if isinstance(item, threading.Event):
                resp.wait(item)
            elif isinstance(item, Pause):
                resp.sleep(item.seconds)
            elif isinstance(item, (dict, list)):
                resp.write(b"data: " + _encode(item) + b"\n\n")
            else:
                resp.write(item)
        if cut:
            resp.cut()

    return handler


def redirect(status, location, headers=None):
    """A handler that redirects to `location` (absolute or relative)."""
    return respond(status, body=b"", headers={"Location": location, **(headers or {})})


def pattern_bytes(size: int, pattern: bytes = b"0123456789") -> bytes:
    """`size` bytes of `pattern` repeated: what `big` sends."""
    return (pattern * (size // len(pattern) + 1))[:size]


def big(size, pattern=b"0123456789", status=200, framing="length", headers=None):
    """A handler that sends a body of exactly `size` bytes of `pattern`
    repeated, in 64 KiB pieces, framed by length, chunks or close."""
    block = pattern * max(1, 65536 // len(pattern))

    def handler(req, resp):
        _apply_headers(resp, headers)
        resp.start(status, length=size if framing == "length" else None, framing=framing)
        left = size
        while left:
            piece = block if left >= len(block) else block[:left]
            resp.write(piece)
            left -= len(piece)

    return handler


def truncated(body, announce, status=200, headers=None):
    """A handler that announces a Content-Length of `announce`, sends only
    `body` (shorter) and then closes the connection."""
    if isinstance(body, str):
        body = body.encode()
    if announce <= len(body):
        raise ValueError("announce more bytes than the body has")

    def handler(req, resp):
        _apply_headers(resp, headers)
        resp.start(status, length=announce)
        resp.write(body)
        resp.cut()

    return handler


def delayed(seconds, handler):
    """Runs `handler` after a pause, before any header is sent."""

    def wrapper(req, resp):
        resp.sleep(seconds)
        handler(req, resp)

    return wrapper


def not_found(req, resp):
    resp.send(_encode({"error": "no route"}), 404)


# ---------------------------------------------------------------------------
# The server


class Service:
    """The fake service on 127.0.0.1, answering in a background thread.

    `tls` is False for plain HTTP, or a CertPair to serve HTTPS with it
    (True: the server pair of `default_certs`). `app`
    answers whatever no scripted route matches (404 "no route" when None).
    `log`, when given, is called with each recorded Request."""

    def __init__(self, tls=False, app=None, port=0, log=None):
        self._routes = []  # (method, path, handler, order)
        self._requests = []
        self._seen = threading.Condition()
        self._closing = threading.Event()
        self._live = set()
        self._live_lock = threading.Lock()
        self.errors = []  # failures inside handlers, as text
        self.app = app
        self.log = log
        if tls is True:
            tls = default_certs().server
        self.tls = bool(tls)
        self._ssl = None
        if tls:
            self._ssl = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._ssl.load_cert_chain(str(tls.cert), str(tls.key))
            self._ssl.set_alpn_protocols(["http/1.1"])
        self._server = _Server(("127.0.0.1", port), _Handler, self)
        self.port = self._server.server_address[1]
        scheme = "https" if tls else "http"
        self.origin = f"{scheme}://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()

    # -- scripting

    def on(self, method, path, handler=None):
        """Routes `method` and `path` to `handler(req, resp)`; also usable as
        a decorator. "*" matches any method or any path; a path ending in
        "*" matches by prefix. The exact path beats a prefix, the longer
        prefix beats the shorter, the exact method beats "*", and among
        equals the route added last wins."""
        if handler is None:
            return lambda fn: self.on(method, path, fn) or fn
        self._routes.append((method.upper(), path, handler, len(self._routes)))
        return None

    def reply(self, method, path, status=200, body=None, json=None, headers=None, delay=0.0):
        """Scripts one canned reply; see `respond`."""
        self.on(method, path, respond(status, body, json, headers, delay))

    def route(self, method, path):
        """The handler that would answer `method` and `path`."""
        best = None
        for m, p, handler, order in self._routes:
            if m not in ("*", method):
                continue
            if p == path:
                path_rank = (2, 0)
            elif p.endswith("*") and path.startswith(p[:-1]):
                path_rank = (1, len(p)) if p != "*" else (0, 0)
            else:
                continue
            rank = (path_rank, m != "*", order)
            if best is None or rank > best[0]:
                best = (rank, handler)
        if best:
            return best[1]
        return self.app or not_found

    # -- what came in

    @property
    def requests(self) -> list:
        with self._seen:
            return list(self._requests)

    @property
    def last(self):
        with self._seen:
            return self._requests[-1] if self._requests else None

    def wait_for(self, count=1, timeout=10.0) -> Request:
        """Waits until `count` requests have arrived; returns the
        `count`-th. Raises TimeoutError otherwise."""
        with self._seen:
            if not self._seen.wait_for(lambda: len(self._requests) >= count, timeout):
                raise TimeoutError(f"{len(self._requests)} of {count} requests arrived")
            return self._requests[count - 1]

    def _record(self, req):
        with self._seen:
            self._requests.append(req)
            self._seen.notify_all()
        if self.log:
            self.log(req)

    def _note_error(self, text):
        self.errors.append(text)

    # -- life

    def close(self):
        if self._closing.is_set():
            return
        self._closing.set()
        self._server.shutdown()
        self._server.server_close()
        with self._live_lock:
            live = list(self._live)
        for conn in live:
            try:
                socket.socket.shutdown(conn, socket.SHUT_RDWR)
            except OSError:
                pass
        self._thread.join(5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler_class, service):
        self.service = service
        super().__init__(address, handler_class)

    def server_bind(self):
        # Skips HTTPServer's host name lookup: it is of no use here and can
        # be slow on a machine without a resolver.
        TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def handle_error(self, request, client_address):
        exc = sys.exc_info()[1]
        if not _is_disconnect(exc):
            self.service._note_error(f"{type(exc).__name__}: {exc}")


def _is_disconnect(exc) -> bool:
    """Clients hang up mid-reply on purpose (size limits, failed TLS
    checks); that is not a fault of the service."""
    return isinstance(exc, (ConnectionError, ssl.SSLError, socket.timeout, Cut, EOFError))


class _BadRequest(Exception):
    pass


class _Handler(StreamRequestHandler):
    """Serves one connection: any number of requests while it stays open."""

    disable_nagle_algorithm = True  # event lines must leave one by one
    clean_end = True

    def setup(self):
        service = self.server.service
        if service._ssl:
            self.request.settimeout(10)
            self.request = service._ssl.wrap_socket(self.request, server_side=True)
            self.request.settimeout(None)
        self.connection = self.request
        with service._live_lock:
            service._live.add(self.connection)
        super().setup()

    def finish(self):
        with self.server.service._live_lock:
            self.server.service._live.discard(self.connection)
        try:
            super().finish()
        except OSError:
            pass
        # socketserver closes the socket it accepted, which TLS has taken
        # over; so close ours, with a close_notify unless the end is a cut.
        if isinstance(self.connection, ssl.SSLSocket) and self.clean_end:
            try:
                self.connection.settimeout(1)
                self.connection.unwrap()
            except (OSError, ValueError):
                pass
        self.connection.close()

    def handle(self):
        service = self.server.service
        while not service._closing.is_set():
            try:
                req, client_close = self._read_request()
            except _BadRequest as e:
                self._send_bad_request(str(e))
                return
            if req is None:
                return
            service._record(req)
            if not self._answer(req, client_close):
                return

    def _read_request(self):
        line = self.rfile.readline(MAX_LINE + 1)
        while line in (b"\r\n", b"\n"):  # tolerated before a request
            line = self.rfile.readline(MAX_LINE + 1)
        if not line:
            return None, True
        if len(line) > MAX_LINE:
            raise _BadRequest("request line too long")
        words = line.decode("latin-1").rstrip("\r\n").split(" ")
        if len(words) != 3 or not words[2].startswith("HTTP/"):
            raise _BadRequest("malformed request line")
        method, target, version = words
        headers = self._read_headers()
        req = Request(method, target, version, headers, b"", self.server.service.tls)
        if (req.header("Expect") or "").lower() == "100-continue":
            self.connection.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        req.body = self._read_body(req)
        connection = (req.header("Connection") or "").lower()
        client_close = connection == "close" or (version == "HTTP/1.0" and
                                                 connection != "keep-alive")
        return req, client_close

    def _read_headers(self):
        headers = []
        while True:
            line = self.rfile.readline(MAX_LINE + 1)
            if not line:
                raise _BadRequest("connection closed inside the headers")
            if line in (b"\r\n", b"\n"):
                return headers
            if len(line) > MAX_LINE or len(headers) >= MAX_HEADERS:
                raise _BadRequest("headers too large")
            name, colon, value = line.decode("latin-1").rstrip("\r\n").partition(":")
            if not colon:
                raise _BadRequest("malformed header line")
            headers.append((name, value.strip(" \t")))

    def _read_body(self, req):
        if "chunked" in (req.header("Transfer-Encoding") or "").lower():
            return self._read_chunked()
        length = req.header("Content-Length")
        if length is None:
            return b""
        try:
            n = int(length)
        except ValueError:
            raise _BadRequest("bad Content-Length")
        body = self.rfile.read(n)
        if len(body) != n:
            raise _BadRequest("body shorter than its Content-Length")
        return body

    def _read_chunked(self):
        parts = []
        while True:
            size_line = self.rfile.readline(MAX_LINE + 1)
            try:
                size = int(size_line.split(b";")[0].strip(), 16)
            except ValueError:
                raise _BadRequest("bad chunk size")
            if size == 0:
                break
            parts.append(self.rfile.read(size))
            self.rfile.readline(MAX_LINE + 1)
        while self.rfile.readline(MAX_LINE + 1) not in (b"\r\n", b"\n", b""):
            pass  # trailers: nothing here needs them
        return b"".join(parts)

    def _answer(self, req, client_close) -> bool:
        """Runs the handler; True when the connection can serve another
        request."""
        service = self.server.service
        resp = Response(self.connection, service, client_close)
        try:
            service.route(req.method, req.path)(req, resp)
            resp.finish()
        except Cut:
            self.clean_end = False
            return False
        except Exception as exc:
            self.clean_end = False
            if _is_disconnect(exc):
                return False
            service._note_error(f"{req.method} {req.target}: {type(exc).__name__}: {exc}")
            if not resp.started:
                resp.close_after = True
                resp.headers = [("Content-Type", "application/json")]
                resp.send(_encode({"error": f"handler failed: {exc}"}), 500)
            return False
        return not resp.close_after

    def _send_bad_request(self, why):
        body = _encode({"error": why})
        try:
            self.connection.sendall(
                b"HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\n"
                b"Connection: close\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        except OSError:
            pass


# ---------------------------------------------------------------------------
# Throwaway certificates


@dataclass
class CertPair:
    cert: Path
    key: Path


@dataclass
class Certs:
    """A test CA and certificates made with the openssl command."""

    dir: Path
    ca_file: Path  # for SSL_CERT_FILE
    ca_dir: Path  # hashed directory holding the CA, for SSL_CERT_DIR
    server: CertPair  # signed by the CA for 127.0.0.1 and localhost
    untrusted: CertPair  # self-signed, same names: fails verification
    wrong_host: CertPair  # signed by the CA but only for other.invalid
    expired: CertPair  # signed by the CA for the same names, valid only in 2020
    not_yet_valid: CertPair  # the same, valid only from 2090


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def _new_key(name, cwd):
    _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-out", name, cwd=cwd)


def _cert_request(stem, san, directory):
    _new_key(f"{stem}.key", directory)
    _openssl("req", "-new", "-key", f"{stem}.key", "-subj", f"/CN={stem}", "-out",
             f"{stem}.csr", cwd=directory)
    (directory / f"{stem}.ext").write_text(
        f"subjectAltName={san}\nbasicConstraints=critical,CA:FALSE\n"
        "keyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\n")


def _signed_cert(stem, san, directory):
    _cert_request(stem, san, directory)
    _openssl("x509", "-req", "-in", f"{stem}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-days", "7", "-extfile", f"{stem}.ext", "-out",
             f"{stem}.pem", cwd=directory)
    return CertPair(directory / f"{stem}.pem", directory / f"{stem}.key")


def _dated_cert(stem, san, start, end, directory):
    """A certificate signed by the CA, valid from `start` to `end` (given as
    YYYYMMDDHHMMSSZ): `openssl ca` alone sets both dates."""
    _cert_request(stem, san, directory)
    (directory / f"{stem}.cnf").write_text(
        "[ca]\ndefault_ca = test\n[test]\n"
        f"database = {stem}.index\nserial = {stem}.serial\nnew_certs_dir = .\n"
        "default_md = sha256\npolicy = any\nunique_subject = no\n"
        "[any]\ncommonName = supplied\n")
    (directory / f"{stem}.index").write_text("")
    (directory / f"{stem}.serial").write_text("1000\n")
    _openssl("ca", "-batch", "-notext", "-config", f"{stem}.cnf", "-cert", "ca.pem", "-keyfile",
             "ca.key", "-in", f"{stem}.csr", "-startdate", start, "-enddate", end, "-extfile",
             f"{stem}.ext", "-out", f"{stem}.pem", cwd=directory)
    return CertPair(directory / f"{stem}.pem", directory / f"{stem}.key")


def make_certs(directory) -> Certs:
    """Creates the CA and certificates in `directory` (an existing folder);
    files already there are made anew."""
    d = Path(directory)
    local = "IP:127.0.0.1,DNS:localhost"
    _new_key("ca.key", d)
    _openssl("req", "-x509", "-new", "-key", "ca.key", "-subj", "/CN=Vumo test CA", "-days",
             "7", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign", "-out", "ca.pem", cwd=d)
    server = _signed_cert("server", local, d)
    wrong_host = _signed_cert("wrong-host", "DNS:other.invalid", d)
    expired = _dated_cert("expired", local, "20200101000000Z", "20201231000000Z", d)
    not_yet_valid = _dated_cert("not-yet-valid", local, "20900101000000Z", "20901231000000Z", d)
    _new_key("untrusted.key", d)
    _openssl("req", "-x509", "-new", "-key", "untrusted.key", "-subj", "/CN=localhost",
             "-days", "7", "-addext", f"subjectAltName={local}", "-out", "untrusted.pem", cwd=d)
    ca_dir = d / "ca-dir"
    if ca_dir.exists():
        shutil.rmtree(ca_dir)
    ca_dir.mkdir()
    shutil.copy(d / "ca.pem", ca_dir / "vumo-test-ca.pem")
    _openssl("rehash", str(ca_dir), cwd=d)
    return Certs(d, d / "ca.pem", ca_dir, server, CertPair(d / "untrusted.pem",
                                                            d / "untrusted.key"), wrong_host,
                 expired, not_yet_valid)


_default = None
_default_lock = threading.Lock()


def default_certs() -> Certs:
    """Certificates made once per process in a temporary folder."""
    global _default
    with _default_lock:
        if _default is None:
            import tempfile
            _default = make_certs(tempfile.mkdtemp(prefix="vumo-devservice-"))
        return _default


# ---------------------------------------------------------------------------
# Console launcher


def load_routes(service, path):
    """Scripts `service` from a JSON file: a list of objects with "method",
    "path" and optionally "status", "json" or "body", "headers", "delay"."""
    for r in jsonlib.loads(Path(path).read_text()):
        service.reply(r["method"], r["path"], status=r.get("status", 200), body=r.get("body"),
                      json=r.get("json"), headers=r.get("headers"), delay=r.get("delay", 0))


def _one_time_code(text):
    import argparse
    if len(text) != 6 or not text.isascii() or not text.isdigit():
        raise argparse.ArgumentTypeError("the code is 6 digits")
    return text


def main(argv=None):
    import argparse
    import signal

    parser = argparse.ArgumentParser(
        prog="vumo-devservice",
        description="Local Vumo service on 127.0.0.1 only, to try vumo offline: a small "
        "home with boxes, an assistant, schedules, skills and memory items, kept in "
        "memory until it stops. Sign-in codes are printed here, not sent.")
    parser.add_argument("--port", type=int, default=0, help="port (default: any free one)")
    parser.add_argument("--tls", metavar="DIR",
                        help="serve HTTPS with a throwaway CA made in DIR")
    parser.add_argument("--routes", metavar="FILE",
                        help="JSON file of canned replies, answered before the home's own")
    parser.add_argument("--scripted", action="store_true",
                        help="no home: whatever --routes leaves unanswered gets 404")
    parser.add_argument("--code", type=_one_time_code, metavar="DIGITS",
                        help="use this 6-digit one-time code instead of a random one")
    parser.add_argument("--word-delay", type=float, default=0.05, metavar="SECONDS",
                        help="pause between the words of a streamed chat reply (default 0.05)")
    parser.add_argument("--quiet", action="store_true", help="do not log each request")
    args = parser.parse_args(argv)

    def say(line):
        print(line, flush=True)

    def log(req):
        print(f"{req.method} {req.target} ({len(req.body)} bytes)", file=sys.stderr, flush=True)

    app = None
    if not args.scripted:
        from vumo_local import LocalVumo
        app = LocalVumo(console=say, code=args.code, word_delay=max(0.0, args.word_delay))
    tls = False
    if args.tls:
        os.makedirs(args.tls, exist_ok=True)
        certs = make_certs(args.tls)
        tls = certs.server
    service = Service(tls=tls, app=app, port=args.port, log=None if args.quiet else log)
    if args.routes:
        load_routes(service, args.routes)
    say(f"listening on {service.origin}")
    if args.tls:
        say(f"trust it with SSL_CERT_FILE={certs.ca_file}")
    if app:
        say(f"try: VUMO_API={service.origin} vumo login --phone +919876543210")
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    try:
        stop.wait()
    except KeyboardInterrupt:
        pass
    finally:
        service.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
