"""Sign-in and sign-out end to end: `vumo login` against the fake service,
in two runs or one interactive run (through a pipe and a real terminal),
the credentials file it leaves, and `vumo logout`."""

import json
import os
import pty
import re
import select
import stat
import subprocess
import time
from datetime import datetime

import pytest

from conftest import VUMO_BIN
from vumo_devservice import Service, respond

START = "/v1/auth/start"
VERIFY = "/v1/auth/verify"
PHONE = "+919876543210"
TOKEN = "sess-7f3a9c2e-secret"
EXPIRED = "vumo: session expired — run `vumo login`\n"
SENT = f"Sent a 6-digit code to {PHONE} on WhatsApp.\n"
SIGNED_IN = f"Signed in as {PHONE}.\n"
PHONE_PROMPT = "Phone number (WhatsApp): "
RFC3339 = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)")


def serve_sign_in(service, token=TOKEN):
    service.reply("POST", START, json={"sent": True})
    service.reply("POST", VERIFY, json={"session_token": token, "user": {"id": 1}})


def calls(service):
    """(path, body) of every request, bodies as sent."""
    return [(r.target, r.body) for r in service.requests]


def start_body(phone=PHONE):
    return (START, b'{"phone":"%s"}' % phone.encode())


def verify_body(code, phone=PHONE):
    return (VERIFY, b'{"code":"%s","phone":"%s"}' % (code.encode(), phone.encode()))


def assert_token_kept_quiet(r, token=TOKEN):
    assert r.out == b""
    assert token.encode() not in r.err


def expected_file(origin, token, phone, saved_at):
    return ('{\n  "api": "%s",\n  "session_token": "%s",\n  "phone": "%s",\n  "saved_at": "%s"\n}'
            % (origin, token, phone, saved_at))


def saved_at_of(vumo):
    return json.loads(vumo.credentials.read_text())["saved_at"]


def assert_saved_between(saved_at, before, after):
    assert RFC3339.fullmatch(saved_at), saved_at
    moment = datetime.fromisoformat(saved_at).timestamp()
    assert int(before) <= moment <= after


def test_two_run_flow(vumo, service):
    serve_sign_in(service)
    env = {"VUMO_API": service.origin}
    first = vumo.run("login", "--phone", "98765 43210", "--no-prompt", env=env)
    assert (first.code, first.out) == (0, b"")
    assert first.stderr == SENT + f"Finish with: vumo login --phone {PHONE} --code <code>\n"
    assert calls(service) == [start_body()]
    assert not vumo.config_dir.exists()

    before = time.time()
    second = vumo.run("login", "--phone", PHONE, "--code", "123-456", env=env)
    after = time.time()
    assert (second.code, second.stderr) == (0, SIGNED_IN)
    assert_token_kept_quiet(second)
    assert calls(service)[1:] == [verify_body("123456")]

    saved_at = saved_at_of(vumo)
    assert_saved_between(saved_at, before, after)
    assert vumo.credentials.read_text() == expected_file(service.origin, TOKEN, PHONE, saved_at)
    assert stat.S_IMODE(vumo.credentials.stat().st_mode) == 0o600
    assert stat.S_IMODE(vumo.config_dir.stat().st_mode) == 0o700
    assert sorted(os.listdir(vumo.config_dir)) == ["credentials.json", "state.lock"]


def test_interactive_flow_through_a_pipe(vumo, service):
    serve_sign_in(service)
    r = vumo.run("login", env={"VUMO_API": service.origin}, input=b"98765 43210\n 123 456 \r\n")
    assert r.code == 0
    assert r.stderr == PHONE_PROMPT + SENT + "Code: " + SIGNED_IN
    assert_token_kept_quiet(r)
    assert calls(service) == [start_body(), verify_body("123456")]
    assert json.loads(vumo.credentials.read_text())["session_token"] == TOKEN


LINE_LIMIT = 4096
TOO_LONG = "vumo: login: input line too long\n"


# Standard input (bytes, or a file to read), the status, what standard
# error shows and the requests made.
@pytest.mark.parametrize("stdin, code, err, sent", [
    ("/dev/zero", 1, PHONE_PROMPT + TOO_LONG, []),
    (b"9" * (LINE_LIMIT + 1) + b"\n", 1, PHONE_PROMPT + TOO_LONG, []),
    (b"98765 43210\n" + b"1" * (LINE_LIMIT + 1), 1, PHONE_PROMPT + SENT + "Code: " + TOO_LONG,
     [start_body()]),
    # At the limit, the line end not counted: taken.
    (b" " * (LINE_LIMIT - 10) + b"9876543210\n" + b" " * (LINE_LIMIT - 6) + b"123456\n", 0,
     PHONE_PROMPT + SENT + "Code: " + SIGNED_IN, [start_body(), verify_body("123456")]),
], ids=["endless", "long phone", "long code", "at the limit"])
def test_prompt_answers_are_read_up_to_4_kib(vumo, service, stdin, code, err, sent):
    serve_sign_in(service)
    env = {"VUMO_API": service.origin}
    if isinstance(stdin, str):
        with open(stdin, "rb") as source:
            p = subprocess.run([VUMO_BIN, "login"], stdin=source, env=vumo.environment(env),
                               capture_output=True, timeout=30)
        r = (p.returncode, p.stdout, p.stderr.decode())
    else:
        got = vumo.run("login", input=stdin, env=env)
        r = (got.code, got.out, got.stderr)
    assert r == (code, b"", err)
    assert calls(service) == sent


def read_until(fd, text, seen, timeout=10):
    """Reads the terminal's output into `seen` until it holds `text`."""
    deadline = time.monotonic() + timeout
    while text.encode() not in seen:
        left = deadline - time.monotonic()
        ready, _, _ = select.select([fd], [], [], max(left, 0))
        if not ready:
            raise AssertionError(f"terminal never showed {text!r}; got {bytes(seen)!r}")
        try:
            piece = os.read(fd, 4096)
        except OSError:  # the last holder of the terminal has gone
            piece = b""
        if not piece:
            raise AssertionError(f"terminal closed before {text!r}; got {bytes(seen)!r}")
        seen += piece


def test_interactive_flow_through_a_terminal(vumo, service):
    serve_sign_in(service)
    master, slave = pty.openpty()
    proc = subprocess.Popen([VUMO_BIN, "login"], stdin=slave, stderr=slave,
                            stdout=subprocess.PIPE, env={**vumo.env, "VUMO_API": service.origin},
                            cwd=vumo.root, start_new_session=True)
    os.close(slave)
    try:
        seen = bytearray()
        read_until(master, PHONE_PROMPT, seen)
        os.write(master, b"98765 43210\n")
        read_until(master, "Code: ", seen)
        assert calls(service) == [start_body()]
        os.write(master, b"123456\n")
        read_until(master, SIGNED_IN.rstrip("\n"), seen)
        out, _ = proc.communicate(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
    assert (proc.returncode, out) == (0, b"")
    assert TOKEN.encode() not in seen
    assert calls(service) == [start_body(), verify_body("123456")]
    assert json.loads(vumo.credentials.read_text())["session_token"] == TOKEN


def verify_accepting(service, code, refusal=(400, {"error": "wrong code"})):
    """Answers the verify request: a session for `code`, `refusal` for any
    other code."""
    service.reply("POST", START, json={"sent": True})

    @service.on("POST", VERIFY)
    def verify(req, resp):
        if req.json()["code"] == code:
            respond(json={"session_token": TOKEN})(req, resp)
        else:
            respond(refusal[0], json=refusal[1])(req, resp)


def sign_in_at_a_terminal(vumo, service, answers, args=("--phone", PHONE), label=b"Code: "):
    """Runs `vumo login` with `args` on a terminal, typing each of `answers`
    at the prompt `label` that comes before it (a text and a line end, or
    bytes as they are: b"\\x04" is Ctrl-D); returns the exit status and the
    screen."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([VUMO_BIN, "login", *args], stdin=slave, stderr=slave,
                            stdout=subprocess.PIPE, env={**vumo.env, "VUMO_API": service.origin},
                            cwd=vumo.root, start_new_session=True)
    os.close(slave)
    seen = bytearray()
    try:
        for i, answer in enumerate(answers):
            # The (i+1)-th prompt, whatever came between the prompts.
            deadline = time.monotonic() + 10
            while seen.count(label) <= i:
                assert select.select([master], [], [], max(deadline - time.monotonic(), 0))[0], \
                    f"no prompt {i + 1}: {bytes(seen)!r}"
                seen += os.read(master, 4096)
            os.write(master, answer if isinstance(answer, bytes) else answer.encode() + b"\n")
        out, _ = proc.communicate(timeout=30)
        try:
            while True:
                ready, _, _ = select.select([master], [], [], 0.2)
                piece = os.read(master, 4096) if ready else b""
                if not piece:
                    break
                seen += piece
        except OSError:
            pass
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
    assert out == b""
    return proc.returncode, seen.decode().replace("\r\n", "\n")


def wrong(left, status=400):
    """The note after a refused code typed at a terminal, `left` tries left."""
    return (f"That code was not accepted (POST /v1/auth/verify: {status} wrong code). {left} "
            + ("try" if left == 1 else "tries") + " left.\n")


# The codes typed, the verify refusal, the exit status, and what follows
# the code sent line on the screen (the typed codes echoed).
RETRY_CASES = {
    "right at the third try": (
        ["111111", "222222", "123456"], (400, {"error": "wrong code"}), 0,
        "Code: 111111\n" + wrong(2) + "Code: 222222\n" + wrong(1) + "Code: 123456\n" + SIGNED_IN),
    "wrong three times": (
        ["1", "2", "3"], (400, {"error": "wrong code"}), 1,
        "Code: 1\n" + wrong(2) + "Code: 2\n" + wrong(1) + "Code: 3\n"
        "vumo: POST /v1/auth/verify: 400 wrong code\n"),
    "refused with 422, right at the second try": (
        ["111111", "123456"], (422, {"error": "wrong code"}), 0,
        "Code: 111111\n" + wrong(2, 422) + "Code: 123456\n" + SIGNED_IN),
    "refused with 403, right at the second try": (
        ["111111", "123456"], (403, {"error": "wrong code"}), 0,
        "Code: 111111\n" + wrong(2, 403) + "Code: 123456\n" + SIGNED_IN),
    "a limit on tries is not tried again": (
        ["1"], (429, {"error": "slow down"}), 1,
        "Code: 1\nvumo: POST /v1/auth/verify: 429 slow down\n"),
    "an ended session is not tried again": (
        ["1"], (401, {"error": "no"}), 1, "Code: 1\n" + EXPIRED),
}


@pytest.mark.parametrize("answers, refusal, code, screen", RETRY_CASES.values(),
                         ids=RETRY_CASES.keys())
def test_a_wrong_code_typed_at_a_terminal_is_asked_again(vumo, service, answers, refusal, code,
                                                         screen):
    verify_accepting(service, "123456", refusal)
    status, seen = sign_in_at_a_terminal(vumo, service, answers)
    assert (status, seen) == (code, SENT + screen)
    # One code sent, each typed code verified.
    assert calls(service) == [start_body()] + [verify_body(a) for a in answers]
    assert vumo.credentials.exists() == (code == 0)


CTRL_D = b"\x04"
REFUSED = "vumo: POST /v1/auth/verify: 400 wrong code\n"
NOT_A_CODE = "That is not a code: type the 6 digits from WhatsApp\n"

# The keys typed at each code prompt, the exit status, the screen after the
# code sent line, and the codes verified.
LISTENING_CASES = {
    "the end of input sends the empty code once": (
        [CTRL_D], 1, "Code: \n" + REFUSED, [""]),
    "the end of input after digits sends them once": (
        [b"12" + CTRL_D + CTRL_D], 1, "Code: 12\n" + REFUSED, ["12"]),
    "the end of input at a retry sends nothing more": (
        ["111111", CTRL_D], 1, "Code: 111111\n" + wrong(2) + "Code: \n" + REFUSED, ["111111"]),
    "digits before the end of input at a retry are sent once": (
        ["111111", b"22" + CTRL_D + CTRL_D], 1,
        "Code: 111111\n" + wrong(2) + "Code: 22\n" + REFUSED, ["111111", "22"]),
    "lines without a digit are asked again and use no try": (
        ["", "abcdef", "111111", " - ", "222222", "123456"], 0,
        "Code: \n" + NOT_A_CODE + "Code: abcdef\n" + NOT_A_CODE + "Code: 111111\n" + wrong(2)
        + "Code:  - \n" + NOT_A_CODE + "Code: 222222\n" + wrong(1) + "Code: 123456\n"
        + SIGNED_IN, ["111111", "222222", "123456"]),
    "the end of input after lines without a digit": (
        ["x", CTRL_D], 1, "Code: x\n" + NOT_A_CODE + "Code: \n" + REFUSED, [""]),
    "a code of the wrong length is sent": (
        ["12", "1234567", "123456"], 0,
        "Code: 12\n" + wrong(2) + "Code: 1234567\n" + wrong(1) + "Code: 123456\n" + SIGNED_IN,
        ["12", "1234567", "123456"]),
}


@pytest.mark.parametrize("keys, code, screen, verified", LISTENING_CASES.values(),
                         ids=LISTENING_CASES.keys())
def test_the_code_prompt_at_a_terminal_listens(vumo, service, keys, code, screen, verified):
    verify_accepting(service, "123456")
    status, seen = sign_in_at_a_terminal(vumo, service, keys)
    assert (status, seen) == (code, SENT + screen)
    assert calls(service) == [start_body()] + [verify_body(c) for c in verified]
    assert vumo.credentials.exists() == (code == 0)


def test_ctrl_d_at_the_phone_prompt_ends_its_line_before_the_error(vumo, service):
    status, seen = sign_in_at_a_terminal(vumo, service, [CTRL_D], args=(),
                                         label=PHONE_PROMPT.encode())
    assert (status, seen) == (1, PHONE_PROMPT + "\nvumo: a phone number is required\n")
    assert service.requests == []


@pytest.mark.parametrize("stdin, verified", [
    (b"", ""), (b"\n", ""), (b"abcdef\n123456\n", ""), (b"12\n123456\n", "12"),
])
def test_the_code_prompt_through_a_pipe_sends_its_one_answer(vumo, service, stdin, verified):
    verify_accepting(service, "123456")
    r = vumo.run("login", "--phone", PHONE, env={"VUMO_API": service.origin}, input=stdin)
    assert (r.code, r.stderr) == (1, SENT + "Code: " + REFUSED)
    assert calls(service) == [start_body(), verify_body(verified)]


def test_a_wrong_code_through_a_pipe_ends_the_sign_in(vumo, service):
    verify_accepting(service, "123456")
    r = vumo.run("login", "--phone", PHONE, env={"VUMO_API": service.origin},
                 input=b"111111\n123456\n")
    assert (r.code, r.stderr) == (1, SENT + "Code: vumo: POST /v1/auth/verify: 400 wrong code\n")
    assert calls(service) == [start_body(), verify_body("111111")]


# args, standard input, the requests sent, standard error, and whether it ends signed in.
FLAG_CASES = {
    "both flags joined with =": (
        ["--phone=9876543210", "--code=12 34 56"], b"",
        [verify_body("123456")], SIGNED_IN, True),
    "code alone asks only the phone": (
        ["--code", "654321"], b"9876543210\n",
        [verify_body("654321")], PHONE_PROMPT + SIGNED_IN, True),
    "empty --code= requests a new code": (
        ["--phone", "9876543210", "--code="], b"111222\n",
        [start_body(), verify_body("111222")], SENT + "Code: " + SIGNED_IN, True),
    "--no-prompt with --code verifies at once": (
        ["--phone", "9876543210", "--no-prompt", "--code", "42"], b"",
        [verify_body("42")], SIGNED_IN, True),
    "phone without digits is asked again; leading zero kept": (
        ["--phone", "none"], b"0 98765 43210\n42\n",
        [start_body("+09876543210"), verify_body("42", "+09876543210")],
        PHONE_PROMPT + "Sent a 6-digit code to +09876543210 on WhatsApp.\nCode: "
        "Signed in as +09876543210.\n", True),
    "the first --phone decides; other words ignored": (
        ["extra", "--phone", "+91 (98765) 43210", "--phone", "1111111111", "-unknown", "--code",
         "9-9"], b"",
        [verify_body("99")],
        'vumo: ignoring "extra" "-unknown" (login takes only flags)\n' + SIGNED_IN, True),

    "twelve digits are not prefixed again": (
        ["--phone", "919876543210", "--code", "1"], b"",
        [verify_body("1")], SIGNED_IN, True),
    "a code with no digit is sent empty": (
        ["--phone", "9876543210", "--code", "abc"], b"",
        [verify_body("")], SIGNED_IN, True),
}


@pytest.mark.parametrize("args, stdin, sent, err, signs_in", FLAG_CASES.values(),
                         ids=FLAG_CASES.keys())
def test_flags_and_prompts(vumo, service, args, stdin, sent, err, signs_in):
    serve_sign_in(service)
    r = vumo.run("login", *args, env={"VUMO_API": service.origin}, input=stdin)
    assert (r.code, r.stderr) == (0, err)
    assert_token_kept_quiet(r)
    assert calls(service) == sent
    assert vumo.credentials.exists() == signs_in


def test_sign_in_sends_no_bearer_and_saves_only_the_new_token(vumo, service, signed_in):
    signed_in(vumo, service, token="old-token", phone="+911111111111")
    serve_sign_in(service)
    r = vumo.run("login", env={"VUMO_TOKEN": "env-token"}, input=b"9876543210\n123456\n")
    assert r.code == 0, r.stderr
    assert [req.target for req in service.requests] == [START, VERIFY]
    for req in service.requests:
        assert req.method == "POST"
        assert req.header("Authorization") is None
        assert req.header("Content-Type") == "application/json"
        assert req.header("User-Agent") == "vumo-cli/0.1.0"
        assert req.header_count("Content-Type") == req.header_count("User-Agent") == 1
    saved = json.loads(vumo.credentials.read_text())
    assert (saved["session_token"], saved["phone"], saved["api"]) == (TOKEN, PHONE, service.origin)


def test_origin_in_effect_is_recorded(vumo, service, signed_in):
    stale = Service()
    try:
        signed_in(vumo, stale)
        serve_sign_in(service)
        r = vumo.run("login", "--phone", PHONE, "--code", "1",
                     env={"VUMO_API": service.origin + "//"})
        assert r.code == 0, r.stderr
        assert stale.requests == []
        assert json.loads(vumo.credentials.read_text())["api"] == service.origin
    finally:
        stale.close()


def test_origin_from_the_file_is_kept(vumo, service, signed_in):
    signed_in(vumo, service.origin + "/")
    serve_sign_in(service, token="second")
    r = vumo.run("login", "--phone", PHONE, "--code", "1")
    assert r.code == 0, r.stderr
    saved = json.loads(vumo.credentials.read_text())
    assert (saved["api"], saved["session_token"]) == (service.origin, "second")


@pytest.mark.parametrize("tz, suffix", [("IST-5:30", "+05:30"), ("UTC0", "Z"),
                                        ("NST+3:30", "-03:30"), ("XYZ-14", "+14:00")])
def test_saved_at_is_local_time_with_its_offset(vumo, service, tz, suffix):
    serve_sign_in(service)
    before = time.time()
    r = vumo.run("login", "--phone", PHONE, "--code", "1",
                 env={"VUMO_API": service.origin, "TZ": tz})
    after = time.time()
    assert r.code == 0, r.stderr
    saved_at = saved_at_of(vumo)
    assert saved_at.endswith(suffix)
    assert_saved_between(saved_at, before, after)


EARLIER = (b'{\n  "api": "%s",\n  "session_token": "earlier",\n  "phone": "+911111111111",\n'
           b'  "saved_at": "2024-01-01T00:00:00Z"\n}')

# start reply, verify reply (status, body), args, stdin, the error printed.
FAILURE_CASES = {
    "no digit at the flag or the prompt": (
        None, None, ["--phone", "abc"], b"\n", "a phone number is required"),
    "no phone at the end of input": (
        None, None, [], b"", "a phone number is required"),
    "start 401": (
        (401, b'{"error":"no"}'), None, [], b"9876543210\n", None),
    "start refused": (
        (429, b'{"error":"too many codes"}'), None, [], b"9876543210\n",
        "POST /v1/auth/start: 429 too many codes"),
    "verify 401": (
        None, (401, b'{"error":"bad code"}'), ["--code", "1"], b"9876543210\n", None),
    "empty code refused by the service": (
        (200, b"{}"), (400, b'{"error":"invalid code"}'), ["--phone", PHONE], b"\n",
        "POST /v1/auth/verify: 400 invalid code"),
    "empty token": (
        None, (200, b'{"session_token":""}'), ["--phone", PHONE, "--code", "1"], b"",
        'unexpected verify reply: {"session_token":""}'),
    "no token": (
        None, (200, b'{"token":"abc"}'), ["--phone", PHONE, "--code", "1"], b"",
        'unexpected verify reply: {"token":"abc"}'),
    "token of the wrong type": (
        None, (200, b'{"session_token":12345}'), ["--phone", PHONE, "--code", "1"], b"",
        'unexpected verify reply: {"session_token":12345}'),
    "null token": (
        None, (200, b'{"session_token":null}'), ["--phone", PHONE, "--code", "1"], b"",
        'unexpected verify reply: {"session_token":null}'),
    "reply not JSON": (
        None, (200, b"<html>ok</html>\n"), ["--phone", PHONE, "--code", "1"], b"",
        "unexpected verify reply: <html>ok</html>\n"),
    "reply cut short": (
        None, (200, b'{"session_token":"abc"'), ["--phone", PHONE, "--code", "1"], b"",
        'unexpected verify reply: {"session_token":"***"'),
    "empty reply": (
        None, (204, b""), ["--phone", PHONE, "--code", "1"], b"", "unexpected verify reply: "),
    "an array": (
        None, (200, b'[{"session_token":"abc"}]'), ["--phone", PHONE, "--code", "1"], b"",
        'unexpected verify reply: [{"session_token":"***"}]'),
}


@pytest.mark.parametrize("start, verify, args, stdin, message", FAILURE_CASES.values(),
                         ids=FAILURE_CASES.keys())
def test_failed_sign_in_keeps_the_earlier_file(vumo, service, start, verify, args, stdin,
                                              message):
    vumo.config_dir.mkdir(mode=0o700)
    earlier = EARLIER % service.origin.encode()
    vumo.credentials.write_bytes(earlier)
    for path, scripted in ((START, start), (VERIFY, verify)):
        if scripted:
            service.reply("POST", path, status=scripted[0], body=scripted[1])
    r = vumo.run("login", *args, input=stdin)
    assert r.code == 1
    assert r.out == b""
    assert r.stderr.endswith(EXPIRED if message is None else f"vumo: {message}\n")
    assert vumo.credentials.read_bytes() == earlier
    assert os.listdir(vumo.config_dir) == ["credentials.json"]
    if start is None and verify is None:
        assert service.requests == []


def test_keys_of_the_verify_reply_match_without_regard_to_case(vumo, service):
    service.reply("POST", VERIFY, body=b'{"user":{"session_token":"inner"},"Session_Token":"tok"}')
    r = vumo.run("login", "--phone", PHONE, "--code", "1", env={"VUMO_API": service.origin})
    assert r.code == 0, r.stderr
    assert json.loads(vumo.credentials.read_text())["session_token"] == "tok"


def test_token_with_special_characters_is_saved_escaped(vumo, service):
    service.reply("POST", VERIFY, json={"session_token": "a<b>&\"c"})
    r = vumo.run("login", "--phone", PHONE, "--code", "1", env={"VUMO_API": service.origin})
    assert r.code == 0, r.stderr
    assert r.out == b""
    text = vumo.credentials.read_text()
    assert '"session_token": "a\\u003cb\\u003e\\u0026\\"c"' in text
    assert json.loads(text)["session_token"] == "a<b>&\"c"


def unusable_dirs(tmp_path):
    blocker = tmp_path / "blocker"
    blocker.write_text("a file where a folder should be")
    occupied = tmp_path / "occupied"
    (occupied / "credentials.json").mkdir(parents=True)
    return {
        "folder below a file": (blocker / "vumo", f"mkdir {blocker}: not a directory"),
        "credentials.json is a folder":
            (occupied, f"rename {occupied}/credentials.json: is a directory"),
    }


@pytest.mark.parametrize("case", ["folder below a file", "credentials.json is a folder"])
def test_unwritable_configuration_directory(vumo, service, tmp_path, case):
    config_dir, message = unusable_dirs(tmp_path)[case]
    serve_sign_in(service)
    r = vumo.run("login", "--phone", PHONE, "--code", "1",
                 env={"VUMO_API": service.origin, "VUMO_CONFIG_DIR": str(config_dir)})
    assert (r.code, r.stderr) == (1, f"vumo: {message}\n")
    assert_token_kept_quiet(r)
    if config_dir.is_dir():
        # no temporary file left
        assert sorted(os.listdir(config_dir)) == ["credentials.json", "state.lock"]


def test_read_only_configuration_directory_keeps_the_earlier_file(service, locked):
    folder, argv = locked
    earlier = EARLIER % service.origin.encode()
    (folder / "credentials.json").write_bytes(earlier)
    serve_sign_in(service)
    p = subprocess.run([*argv, "login", "--phone", PHONE, "--code", "1"],
                       env={"PATH": os.environ["PATH"], "HOME": "/nonexistent",
                            "VUMO_CONFIG_DIR": str(folder)},
                       capture_output=True, timeout=60, cwd="/")
    assert (p.returncode, p.stdout) == (1, b"")
    assert p.stderr.decode() == f"vumo: open {folder}/credentials.json: permission denied\n"
    assert (folder / "credentials.json").read_bytes() == earlier
    assert calls(service) == [verify_body("1")]


def test_nested_configuration_directory_is_created_private(vumo, service, tmp_path):
    config_dir = tmp_path / "a" / "b" / "vumo"
    serve_sign_in(service)
    r = vumo.run("login", "--phone", PHONE, "--code", "1",
                 env={"VUMO_API": service.origin, "VUMO_CONFIG_DIR": str(config_dir)})
    assert r.code == 0, r.stderr
    for folder in (tmp_path / "a", tmp_path / "a" / "b", config_dir):
        assert stat.S_IMODE(folder.stat().st_mode) == 0o700
    assert stat.S_IMODE((config_dir / "credentials.json").stat().st_mode) == 0o600


def test_logout_removes_both_state_files(vumo, service, signed_in):
    signed_in(vumo, service)
    vumo.conversation.write_text('{"thread_id": "t"}')
    (vumo.config_dir / "notes.txt").write_text("kept")
    r = vumo.run("logout", env={"VUMO_API": service.origin})
    assert (r.code, r.out, r.stderr) == (0, b"", "Signed out.\n")
    assert sorted(os.listdir(vumo.config_dir)) == ["notes.txt", "state.lock"]
    assert service.requests == []

    service.reply("GET", "/v1/me", json={})
    r = vumo.run("whoami", env={"VUMO_TOKEN": "env-token", "VUMO_API": service.origin})
    assert r.code == 0, r.stderr
    assert service.last.header("Authorization") == "Bearer env-token"


@pytest.mark.parametrize("setup", ["no folder", "empty folder", "conversation only"])
def test_logout_without_files(vumo, setup):
    if setup != "no folder":
        vumo.config_dir.mkdir()
    if setup == "conversation only":
        vumo.conversation.write_text("{}")
    r = vumo.run("logout", "extra", "--json")
    assert (r.code, r.out, r.stderr) == (
        0, b"", 'vumo: ignoring "extra" (logout takes no words)\nSigned out.\n')
    assert vumo.config_dir.exists() == (setup != "no folder")
    if vumo.config_dir.exists():
        assert os.listdir(vumo.config_dir) == ["state.lock"]
