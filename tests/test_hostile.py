"""Hostile values from the environment, the credentials file and the
service: a token that could split a header line is never sent nor saved,
an origin with a query or fragment is refused before any connection, and a
password in the origin is never printed."""

import json

import pytest

from conftest import write_credentials
from witness import Witness

UNUSABLE = "vumo: unusable session token\n"
# Each ends the Authorization line early and starts something of its own.
INJECTED = [
    "x\r\n\r\nDELETE /v1/memory/1 HTTP/1.1\r\nHost: h",
    "t\r\nX-Evil: 1",
    "tok\nX-Evil: 1",
    "tok en",
    "tok\x00en",
    "tok\x7f",
    "t\u00e9k",
]


@pytest.fixture
def witness():
    w = Witness()
    yield w
    w.close()


# An environment value cannot hold a NUL; the file can.
SOURCES = [(source, token) for source in ("VUMO_TOKEN", "credentials.json") for token in INJECTED
           if source != "VUMO_TOKEN" or "\x00" not in token]


@pytest.mark.parametrize("source, token", SOURCES, ids=repr)
def test_an_unusable_token_fails_with_no_connection(vumo, witness, source, token):
    env = {"VUMO_API": witness.origin}
    if source == "VUMO_TOKEN":
        env["VUMO_TOKEN"] = token
    else:
        write_credentials(vumo, witness.origin, token=token)
    for args in (["devices"], ["chat", "hi"], ["memory", "forget", "1"]):
        r = vumo.run(*args, env=env)
        assert (r.code, r.out, r.stderr) == (1, b"", UNUSABLE), args
    assert witness.connections == 0


@pytest.mark.parametrize("token", ["t\r\nX-Evil: 1", "x\r\n\r\nDELETE /v1/memory/1 HTTP/1.1",
                                   "with space", ""], ids=repr)
def test_a_verify_reply_with_an_unusable_token_saves_nothing(vumo, service, token):
    service.reply("POST", "/v1/auth/verify", json={"session_token": token})
    r = vumo.run("login", "--phone", "+919876543210", "--code", "123456",
                 env={"VUMO_API": service.origin})
    assert r.code == 1
    assert not vumo.credentials.exists()
    if token:
        assert r.stderr == "vumo: sign-in failed: unusable session token\n"
        assert token.split("\r")[0] not in r.stderr.replace("session token", "")


def test_a_usable_token_goes_out_as_one_header(vumo, service, signed_in):
    token = "abc.DEF-123_~!$&'()*+,;=:@%/?"
    signed_in(vumo, service, token=token)
    service.reply("GET", "/v1/devices", json={"devices": []})
    assert vumo.run("devices").code == 0
    assert service.last.header_values("Authorization") == [f"Bearer {token}"]


@pytest.mark.parametrize("origin", ["{}/?q=1", "{}?q=1", "{}#frag", "{}/base#", "{}/?"])
def test_an_origin_with_a_query_or_fragment_is_refused_before_connecting(vumo, witness,
                                                                        origin):
    origin = origin.format(witness.origin)
    for args, token in ((["devices"], "tok"), (["chat", "hi"], "tok"),
                        (["login", "--phone", "+919876543210", "--no-prompt"], None)):
        r = vumo.run(*args, env={"VUMO_API": origin, "VUMO_TOKEN": token})
        assert r.code == 1, args
        assert r.stderr == (f"vumo: unusable service origin {json.dumps(origin)}: "
                            "a query or fragment has no place in it\n"), args
    assert witness.connections == 0


@pytest.mark.parametrize("origin, shown", [
    # Nothing listens there: the transport's failure names the origin.
    ("http://user:secret-pw@127.0.0.1:9", "cannot reach http://***@127.0.0.1:9: "),
    ("http://user:secret-pw@127.0.0.1:9/?q", '"http://***@127.0.0.1:9/?q"'),
    ("http://user:secret-pw@127.0.0.1:9/\x01", '"http://***@127.0.0.1:9/\\x01/v1/devices"'),
    ("ftp://user:secret-pw@127.0.0.1:9", '(got "ftp://***@127.0.0.1:9")'),
    ("user:secret-pw@127.0.0.1:9", '(got "user:***@127.0.0.1:9")'),
    # A user name alone can be a token.
    ("http://secret-pw@127.0.0.1:9", "cannot reach http://***@127.0.0.1:9: "),
    # The host follows the last "@": one in the password is the password's,
    # and so are the "/", "?" and "#" that would end the authority.
    ("http://user:secret-pw@x@127.0.0.1:9", '"http://***@127.0.0.1:9/v1/devices"'),
    ("http://user:secret/pw@127.0.0.1:9", '"http://***@127.0.0.1:9/v1/devices"'),
    ("http://user:secret?pw@127.0.0.1:9", '"http://***@127.0.0.1:9/v1/devices"'),
    ("http://user:secret#pw@127.0.0.1:9", '"http://***@127.0.0.1:9/v1/devices"'),
    ("http://user:se/cr?et#pw@x@127.0.0.1:9", '"http://***@127.0.0.1:9/v1/devices"'),
    # One slash, or none: from the scheme's colon.
    ("http:/user:secret-pw@127.0.0.1:9", '(got "http:***@127.0.0.1:9")'),
    ("http:user:secret-pw@127.0.0.1:9", '(got "http:***@127.0.0.1:9")'),
])
def test_a_password_in_the_origin_is_never_printed(vumo, origin, shown):
    r = vumo.run("devices", env={"VUMO_API": origin, "VUMO_TOKEN": "tok"})
    assert r.code == 1
    assert "secret" not in r.stderr and shown in r.stderr, r.stderr


@pytest.mark.parametrize("saved, shown", [
    ("http://user:secret/pw@127.0.0.1:9", "http://***@127.0.0.1:9"),
    ("http:/user:secret-pw@127.0.0.1:9", "http:***@127.0.0.1:9"),
    ("http://user:secret-pw@x@127.0.0.1:9", "http://***@127.0.0.1:9"),
])
def test_a_password_in_the_saved_origin_is_never_printed(vumo, saved, shown):
    write_credentials(vumo, saved, token="tok")
    r = vumo.run("devices", env={"VUMO_API": "http://user:secret@127.0.0.1:8"})
    assert (r.code, r.stderr) == (1, "vumo: not signed in to http://***@127.0.0.1:8 (the saved "
                                     f"sign-in is for {shown}) — run `vumo login`\n")


# An interim status answers nothing, whatever follows it: libcurl reads what
# comes after a 101 as a body.
INTERIM = [
    b"HTTP/1.1 101 Switching Protocols\r\n\r\n",
    b'HTTP/1.1 101 Switching Protocols\r\n\r\n{"items":[]}\n',
    b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n"
    b'data: {"type":"error","message":"boom"}\n\n',
    b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n",
    b"HTTP/1.1 100 Continue\r\n\r\nhello",
]
INTERIM_CALLS = [
    (["whoami"], 'Get "{}/v1/me"'),
    (["memory", "add", "note", "k", "v"], 'Post "{}/v1/memory"'),
    (["chat", "hi"], 'Post "{}/v1/chat/stream"'),
    (["chat", "--json", "hi"], 'Post "{}/v1/chat/stream"'),
]


@pytest.mark.parametrize("reply", INTERIM, ids=repr)
def test_a_reply_without_a_final_status_is_a_failure(vumo, reply):
    w = Witness(reply)
    try:
        for args, call in INTERIM_CALLS:
            r = vumo.run(*args, env={"VUMO_API": w.origin, "VUMO_TOKEN": "tok"})
            expected = f"vumo: {call.format(w.origin)}: no final status in the reply\n"
            assert (r.code, r.out, r.stderr) == (1, b"", expected), args
        assert not vumo.conversation.exists()
    finally:
        w.close()


LOGIN = ["login", "--phone", "+919876543210", "--code", "123456"]
VERIFY = ("POST", "/v1/auth/verify")
# 1 + 2 × 300 bytes: byte 512 falls inside a character.
LONG = "a" + "ü" * 300
# Where a reply is quoted in an error: the quote never holds a session token
# (the reply's own, or the one the call sent) and never passes 512 bytes.
QUOTED = [
    (LOGIN, VERIFY, 200, b'{"session_token":"REAL-tok"} trailing',
     'unexpected verify reply: {"session_token":"***"} trailing'),
    (LOGIN, VERIFY, 200, b'{"Session_Token" : "REAL-tok", "session\\u005ftoken":"REAL-tok",'
                         b' "session_token": ""}',
     'unexpected verify reply: {"Session_Token" : "***", "session\\u005ftoken":"***",'
     ' "session_token": ""}'),
    (LOGIN, VERIFY, 200, LONG.encode(), "unexpected verify reply: a" + "ü" * 255 + "…"),
    (LOGIN, VERIFY, 500, b'{"detail":"x","session_token":"REAL-tok"}',
     'POST /v1/auth/verify: 500 {"detail":"x","session_token":"***"}'),
    (["whoami"], ("GET", "/v1/me"), 403, b'{"error":"token tok-123 refused"}',
     "GET /v1/me: 403 token *** refused"),
    (["whoami"], ("GET", "/v1/me"), 500, json.dumps({"error": LONG}).encode(),
     "GET /v1/me: 500 a" + "ü" * 255 + "…"),
    (["chat", "hi"], ("POST", "/v1/chat/stream"), 503, LONG.encode(),
     "chat: 503 a" + "ü" * 255 + "…"),
    (["chat", "hi"], ("POST", "/v1/chat/stream"), 503,
     b'echo: Bearer tok-123 "session_token":"REAL-tok"',
     'chat: 503 echo: Bearer *** "session_token":"***"'),
]


@pytest.mark.parametrize("args, route, status, body, message", QUOTED, ids=repr)
def test_a_quoted_reply_holds_no_token_and_at_most_512_bytes(vumo, service, args, route,
                                                            status, body, message):
    write_credentials(vumo, service.origin, token="tok-123")
    service.reply(*route, status=status, body=body)
    r = vumo.run(*args)
    assert (r.code, r.out, r.stderr) == (1, b"", f"vumo: {message}\n")


# Spellings of loopback that libcurl's own proxy exceptions miss; each
# reaches the service directly without a name lookup.
@pytest.mark.parametrize("host", ["[::ffff:127.0.0.1]", "[::ffff:7f00:1]", "127.1", "0x7f.1",
                                  "LOCALHOST"])
def test_loopback_in_any_spelling_never_goes_through_the_proxy(vumo, service, host):
    proxy = Witness(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
    try:
        service.reply("GET", "/v1/me", json={"direct": True})
        for variable in ("http_proxy", "HTTP_PROXY", "all_proxy"):
            r = vumo.run("whoami", env={"VUMO_API": f"http://{host}:{service.port}",
                                        "VUMO_TOKEN": "secret-tok", variable: proxy.origin})
            assert (r.code, r.out) == (0, b'{\n  "direct": true\n}\n'), (variable, r.stderr)
        assert (proxy.connections, proxy.received) == (0, [])
    finally:
        proxy.close()
