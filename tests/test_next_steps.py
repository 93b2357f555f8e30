"""Errors that say where the user stands and what to do next: transport
failures in plain words with the origin, a refused VUMO_TOKEN, and the
exchange trace of VUMO_DEBUG, which never shows the token or a body."""

import re

import pytest

from conftest import free_port, run_on_terminals
from vumo_devservice import Service, redirect
from witness import Witness

TOKEN = "s3cret-token"


class AtOnce(Witness):
    """A Witness that sends its reply as soon as it accepts, before any
    request has come: for a client that waits for the server first."""

    def _answer(self, conn):
        conn.sendall(self._reply)


@pytest.fixture
def servers():
    """`servers(reply, at_once=False)` starts a Witness that answers with
    `reply` (AtOnce when `at_once`), closed at the end of the test."""
    made = []

    def make(reply, at_once=False):
        made.append((AtOnce if at_once else Witness)(reply))
        return made[-1]

    yield make
    for s in made:
        s.close()


# How the origin is made, extra environment, and the message after "vumo: ".
TRANSPORT_FAILURES = {
    "refused": (
        lambda servers, tls: f"http://127.0.0.1:{free_port()}", {},
        "cannot reach {origin}: connection refused — is the service running? "
        "(VUMO_API sets the address)"),
    "name not found": (
        lambda servers, tls: "http://vumo.invalid", {},
        "cannot reach {origin}: host name not found — check the address (VUMO_API sets it) "
        "and your network"),
    "closed without a reply": (
        lambda servers, tls: servers(b"").origin, {},
        "no reply from {origin}: the connection broke (empty reply from server) — try again later"),
    "not HTTP": (
        lambda servers, tls: servers(b"hello there\r\n").origin, {},
        "no reply from {origin} that reads as HTTP (received HTTP/0.9 when not allowed) — check "
        "the address (VUMO_API sets it)"),
    "HTTPS to a plain port": (
        lambda servers, tls: servers(b"HTTP/1.1 400 Bad\r\n\r\n", at_once=True).origin.replace(
            "http:", "https:"),
        {}, "cannot reach {origin}: TLS failed (wrong version number) — check that the address is "
        "an HTTPS service (VUMO_API sets it); SSL_CERT_FILE sets the trusted certificates"),
    "unreadable trusted certificates": (
        lambda servers, tls: tls.origin, {"SSL_CERT_FILE": "/nonexistent/ca.pem"},
        "cannot reach {origin}: the trusted certificates cannot be read (error setting certificate "
        "file: /nonexistent/ca.pem) — check SSL_CERT_FILE and SSL_CERT_DIR"),
}


@pytest.mark.parametrize("make_origin, env, message", TRANSPORT_FAILURES.values(),
                         ids=TRANSPORT_FAILURES.keys())
@pytest.mark.parametrize("args", [["whoami"], ["chat", "hi"]], ids=["whoami", "chat"])
def test_transport_failures_name_the_origin_and_a_next_step(vumo, servers, tls_service, args,
                                                            make_origin, env, message):
    origin = make_origin(servers, tls_service)
    r = vumo.run(*args, env={"VUMO_API": origin + "/", "VUMO_TOKEN": "t", **env})
    assert (r.code, r.out) == (1, b"")
    assert r.stderr == "vumo: " + message.format(origin=origin) + "\n"
    assert "Get " not in r.stderr and "Post " not in r.stderr and "/v1/" not in r.stderr
    tls_service.errors.clear()  # handshakes it never finished


ENV_EXPIRED = ("vumo: session expired — the token comes from VUMO_TOKEN; set a fresh one or "
               "unset it to use the saved sign-in\n")
SAVED_EXPIRED = "vumo: session expired — run `vumo login`\n"


@pytest.mark.parametrize("args, method, path", [
    (["whoami"], "GET", "/v1/me"),
    (["memory", "add", "note", "k", "v"], "POST", "/v1/memory"),
    (["chat", "hi"], "POST", "/v1/chat/stream"),
    (["chat", "--events", "hi"], "POST", "/v1/chat/stream"),
])
@pytest.mark.parametrize("token_env, message", [
    ("env-token", ENV_EXPIRED),
    (None, SAVED_EXPIRED),
    ("", SAVED_EXPIRED),  # an empty variable counts as unset
], ids=["VUMO_TOKEN", "saved", "empty VUMO_TOKEN"])
def test_a_refused_token_says_where_it_came_from(vumo, service, signed_in, args, method, path,
                                                 token_env, message):
    signed_in(vumo, service)
    service.reply(method, path, status=401, json={"error": "expired"})
    r = vumo.run(*args, env={"VUMO_TOKEN": token_env})
    assert r.code == 1
    assert r.stderr.endswith(message)


# --- whoami names the origin it asked ---------------------------------------

ACCOUNT = b'{"phone":"+919876543210"}'


@pytest.mark.parametrize("args, out_tty", [
    (["whoami"], True),
    (["me", "--json"], False),  # standard output piped to a script: the line still shows
], ids=["whoami", "me --json, output piped"])
def test_whoami_on_a_terminal_names_the_origin_it_asked(vumo, service, args, out_tty):
    service.reply("GET", "/v1/me", body=ACCOUNT)
    # A password in the origin is masked, as in every message.
    origin = service.origin.replace("http://", "http://user:pw@")
    code, out, err = run_on_terminals(vumo, args, stdout_tty=out_tty,
                                      env={"VUMO_API": origin + "/", "VUMO_TOKEN": "t"})
    assert code == 0
    assert out.replace(b"\r\n", b"\n") == b'{\n  "phone": "+919876543210"\n}\n'
    masked = service.origin.replace("http://", "http://***@")
    assert err == f"(asked {masked})\r\n".encode()


def test_whoami_adds_no_line_off_a_terminal_or_after_a_failure(vumo, service, signed_in):
    signed_in(vumo, service)
    service.reply("GET", "/v1/me", body=ACCOUNT)
    r = vumo.run("whoami")
    assert (r.code, r.err) == (0, b"")
    # A failure ends with its own line.
    service.reply("GET", "/v1/me", status=500, json={"error": "down"})
    code, out, screen = run_on_terminals(vumo, ["whoami"])
    assert (code, out, screen) == (1, b"", b"vumo: GET /v1/me: 500 down\r\n")


# --- VUMO_DEBUG -------------------------------------------------------------

def trace_of(stderr):
    """The trace lines of a run's standard error, times shown as T."""
    lines = [line for line in stderr.splitlines() if line[:2] in ("> ", "< ")]
    return [re.sub(r"\d+ ms", "T ms", line) for line in lines]


def test_debug_traces_each_exchange_without_secrets(vumo, service, signed_in):
    signed_in(vumo, service, token=TOKEN)
    body = b'{"phone":"+919876543210","secret":"body-only"}'
    service.reply("GET", "/v1/me", body=body)
    r = vumo.run("whoami", env={"VUMO_DEBUG": "1"})
    assert r.code == 0, r.stderr
    assert trace_of(r.stderr) == [
        f"> GET {service.origin}/v1/me",
        "> Content-Type: application/json",
        "> User-Agent: vumo-cli/0.1.0",
        "> Authorization: Bearer ***",
        f"< 200 ({len(body)} bytes, T ms)",
    ]
    assert len(r.stderr.splitlines()) == 5
    assert TOKEN not in r.stderr and "body-only" not in r.stderr
    assert r.out == vumo.run("whoami").out  # standard output as without the trace


def test_debug_traces_every_hop_and_a_failure(vumo, service, signed_in):
    other = Service()
    stream = b'data: {"type":"text","delta":"ok"}\n\n'
    try:
        signed_in(vumo, service, token=TOKEN)
        service.on("POST", "/v1/chat/stream", redirect(307, other.origin + "/elsewhere"))
        other.reply("POST", "/elsewhere", body=stream)
        r = vumo.run("chat", "my private words", env={"VUMO_DEBUG": "yes"})
        assert (r.code, r.out) == (0, b"ok\n"), r.stderr
        head = ["> Content-Type: application/json", "> Accept: text/event-stream",
                "> User-Agent: vumo-cli/0.1.0"]
        assert trace_of(r.stderr) == [
            f"> POST {service.origin}/v1/chat/stream", *head, "> Authorization: Bearer ***",
            "< 307 (0 bytes, T ms)",
            # Another origin: no credentials go there.
            f"> POST {other.origin}/elsewhere", *head,
            f"< 200 ({len(stream)} bytes, T ms)",
        ]
        assert TOKEN not in r.stderr and "private" not in r.stderr
    finally:
        other.close()

    port = free_port()
    r = vumo.run("login", "--phone", "9876543210", "--code", "987654",
                 env={"VUMO_DEBUG": "1", "VUMO_API": f"http://u:pw@127.0.0.1:{port}"})
    assert r.code == 1
    assert trace_of(r.stderr) == [
        f"> POST http://***@127.0.0.1:{port}/v1/auth/verify",
        "> Content-Type: application/json",
        "> User-Agent: vumo-cli/0.1.0",
        "< no reply (T ms)",
    ]
    assert "987654" not in r.stderr and "pw@" not in r.stderr
    assert r.stderr.endswith(f"vumo: cannot reach http://***@127.0.0.1:{port}: connection "
                             "refused — is the service running? (VUMO_API sets the address)\n")


def test_the_trace_shows_controls_from_a_redirect_as_every_other_line(vumo, service,
                                                                       signed_in):
    signed_in(vumo, service)
    # Latin-1 on the wire: the bytes C2 9B (U+009B, CSI) and a lone 9B.
    service.on("GET", "/v1/me", redirect(302, service.origin + "/v1/\xc2\x9b2J\x9b1m"))
    code, _, screen = run_on_terminals(vumo, ["whoami"], env={"VUMO_DEBUG": "1"})
    assert code == 1
    assert f"> GET {service.origin}/v1/\ufffd2J\ufffd1m\r\n".encode() in screen
    assert b"\x9b" not in screen
    # Elsewhere the exact bytes, as in the error line.
    r = vumo.run("whoami", env={"VUMO_DEBUG": "1"})
    assert f"> GET {service.origin}/v1/\xc2\x9b2J\x9b1m\n".encode("latin-1") in r.err


@pytest.mark.parametrize("value", [None, ""])
def test_no_trace_unless_asked(vumo, service, signed_in, value):
    signed_in(vumo, service)
    service.reply("GET", "/v1/me", json={})
    r = vumo.run("whoami", env={"VUMO_DEBUG": value})
    assert (r.code, r.err) == (0, b"")
