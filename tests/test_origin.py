"""A saved token stays with the origin that issued it: another origin named
by VUMO_API gets no token and no connection, the same origin in another
spelling gets it, and VUMO_TOKEN goes wherever the origin in effect points."""

import json
from urllib.parse import urlsplit

import pytest

from conftest import write_credentials
from witness import Witness



def not_signed_in(origin, saved):
    """The error when VUMO_API names `origin` and the saved sign-in is for
    another origin, `saved`."""
    return (f"vumo: not signed in to {origin} (the saved sign-in is for {saved}) — "
            "run `vumo login`\n")


# Every command that needs the sign-in, with the reply that satisfies it.
SIGNED_COMMANDS = [
    (["whoami"], "GET", "/v1/me", {"id": 1}),
    (["devices"], "GET", "/v1/devices", {"devices": []}),
    (["do", "fan off"], "POST", "/v1/voice/turn", {"response": "ok"}),
    (["schedules"], "GET", "/v1/schedules", {"schedules": []}),
    (["skills"], "GET", "/v1/skills", {"skills": []}),
    (["memory"], "GET", "/v1/memory", {"items": []}),
    (["memory", "forget", "7"], "DELETE", "/v1/memory/7", {}),
    (["chat", "hi"], "POST", "/v1/chat/stream", None),
]
IDS = [" ".join(c[0]) for c in SIGNED_COMMANDS]


def serve(service, method, path, reply):
    if reply is None:
        service.reply(method, path, body=b'data: {"type":"text","delta":"ok"}\n\n')
    else:
        service.reply(method, path, json=reply)


@pytest.fixture
def witness():
    w = Witness()
    yield w
    w.close()


@pytest.mark.parametrize("args, method, path, reply", SIGNED_COMMANDS, ids=IDS)
def test_another_origin_gets_no_saved_token_and_no_connection(vumo, witness, args, method,
                                                              path, reply):
    write_credentials(vumo, witness.origin, token="saved-secret")
    saved = vumo.credentials.read_bytes()
    other = Witness()
    port = urlsplit(witness.origin).port
    try:
        # Another port, another scheme, another name for the same address:
        # each is another origin, and the last two would reach the witness.
        for origin in [other.origin, f"https://127.0.0.1:{port}", f"http://localhost:{port}"]:
            r = vumo.run(*args, env={"VUMO_API": origin + "/"})
            assert (r.code, r.out, r.stderr) == (1, b"", not_signed_in(origin, witness.origin))
        assert other.connections == witness.connections == 0
    finally:
        other.close()
    assert vumo.credentials.read_bytes() == saved


@pytest.mark.parametrize("saved, named", [
    ("{origin}", "{origin}/"),
    ("{origin}", "{origin}///"),
    ("{origin}/", "{origin}"),
    ("{origin}", "HTTP://127.0.0.1:{port}"),
    ("http://localhost:{port}", "HTTP://LocalHost:{port}/"),
    ("HTTP://LOCALHOST:{port}/", "http://localhost:{port}"),
])
@pytest.mark.parametrize("args, method, path, reply", SIGNED_COMMANDS[:1] + SIGNED_COMMANDS[-1:],
                         ids=IDS[:1] + IDS[-1:])
def test_the_same_origin_in_another_spelling_gets_the_token(vumo, service, saved, named, args,
                                                           method, path, reply):
    fill = {"origin": service.origin, "port": service.port}
    write_credentials(vumo, saved.format(**fill), token="saved-secret")
    serve(service, method, path, reply)
    r = vumo.run(*args, env={"VUMO_API": named.format(**fill)})
    assert r.code == 0, r.stderr
    assert service.last.header("Authorization") == "Bearer saved-secret"


@pytest.mark.parametrize("args, method, path, reply", SIGNED_COMMANDS, ids=IDS)
def test_vumo_token_goes_to_any_origin(vumo, service, witness, args, method, path, reply):
    write_credentials(vumo, witness.origin, token="saved-secret")
    serve(service, method, path, reply)
    r = vumo.run(*args, env={"VUMO_API": service.origin, "VUMO_TOKEN": "env-token"})
    assert r.code == 0, r.stderr
    assert service.last.header("Authorization") == "Bearer env-token"
    assert witness.connections == 0


@pytest.mark.parametrize("record", [
    {"session_token": "saved-secret"},
    {"api": "", "session_token": "saved-secret"},
    {"api": None, "session_token": "saved-secret"},
])
def test_a_file_without_an_origin_belongs_to_the_default_one(vumo, service, record):
    vumo.config_dir.mkdir(mode=0o700)
    vumo.credentials.write_text(json.dumps(record))
    service.reply("GET", "/v1/me", json={})
    r = vumo.run("whoami", env={"VUMO_API": service.origin})
    assert (r.code, r.stderr) == (1, not_signed_in(service.origin, "https://api.vumo.ai"))
    assert service.requests == []


def test_signing_in_at_another_origin_moves_the_sign_in_there(vumo, service, witness):
    write_credentials(vumo, witness.origin, token="old-secret")
    service.reply("POST", "/v1/auth/verify", json={"session_token": "new-secret"})
    service.reply("GET", "/v1/me", json={})
    env = {"VUMO_API": service.origin}
    r = vumo.run("login", "--phone", "+919876543210", "--code", "1", env=env)
    assert r.code == 0, r.stderr
    saved = json.loads(vumo.credentials.read_text())
    assert (saved["api"], saved["session_token"]) == (service.origin, "new-secret")
    assert vumo.run("whoami", env=env).code == 0
    assert service.last.header("Authorization") == "Bearer new-secret"
    # The new sign-in is now the one that stays home.
    r = vumo.run("whoami", env={"VUMO_API": witness.origin})
    assert (r.code, r.stderr) == (1, not_signed_in(witness.origin, service.origin))
    assert witness.connections == 0
