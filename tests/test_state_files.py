"""Where the state files live and how they are read and replaced: the home
directory rule, files that are not regular or too large, writes that fail
half way, and configuration paths too long for the platform."""

import fcntl
import json
import os
import pwd
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
from datetime import datetime
from pathlib import Path

import pytest

from conftest import NO_THREADS, VUMO_BIN
from vumo_devservice import sse

PHONE = "+919876543210"
NOT_SIGNED_IN = "vumo: not signed in — run `vumo login`\n"
NO_HOME = "vumo: no home directory for the configuration: set VUMO_CONFIG_DIR\n"
CREDENTIALS_LIMIT = 1 << 20
CONVERSATION_LIMIT = 16 << 20


def serve_sign_in(service, token="sess-new"):
    service.reply("POST", "/v1/auth/verify", json={"session_token": token})


def login(vumo, service, env=None, **kw):
    return vumo.run("login", "--phone", PHONE, "--code", "1",
                    env={"VUMO_API": service.origin, **(env or {})}, **kw)


def unknown_uid() -> int:
    for uid in range(12345, 12445):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
    pytest.skip("no free user id")


class OtherUser:
    """Runs vumo as another user id from a folder that user owns, with HOME
    and VUMO_CONFIG_DIR removed unless `env` gives them."""

    def __init__(self, vumo, scratch: Path, uid: int):
        self.vumo = vumo
        self.uid = uid
        self.binary = scratch / "vumo"
        self.cwd = self.own(scratch / "cwd")

    def own(self, folder: Path) -> Path:
        """`folder`, created and handed to the user."""
        folder.mkdir()
        os.chown(folder, self.uid, self.uid)
        return folder

    def run(self, *args, env=None) -> subprocess.CompletedProcess:
        full = self.vumo.environment({"HOME": None, "VUMO_CONFIG_DIR": None, **(env or {})})
        return subprocess.run(["setpriv", f"--reuid={self.uid}", f"--regid={self.uid}",
                               "--clear-groups", str(self.binary), *args],
                              env=full, cwd=self.cwd, capture_output=True, timeout=60)


@pytest.fixture
def as_user(vumo):
    """`as_user(uid)` gives an OtherUser, its binary a copy anyone may run."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        pytest.skip("needs root and setpriv to run as another user")
    scratch = Path(tempfile.mkdtemp())
    scratch.chmod(0o755)
    shutil.copy(VUMO_BIN, scratch / "vumo")
    yield lambda uid: OtherUser(vumo, scratch, uid)
    shutil.rmtree(scratch)


# --- the home directory


@pytest.mark.parametrize("home", [None, ""])
def test_without_home_the_user_database_gives_the_folder(vumo, service, as_user, home):
    # nobody's recorded home cannot be created, which shows where it went.
    nobody = pwd.getpwnam("nobody")
    if os.path.exists(nobody.pw_dir):
        pytest.skip("nobody's home exists here")
    serve_sign_in(service)
    user = as_user(nobody.pw_uid)
    p = user.run("login", "--phone", PHONE, "--code", "1",
                 env={"HOME": home, "VUMO_API": service.origin})
    assert p.returncode == 1
    assert p.stderr.decode() == f"vumo: mkdir {nobody.pw_dir}: permission denied\n"
    assert os.listdir(user.cwd) == []


@pytest.mark.parametrize("home", [None, ""])
def test_with_no_home_at_all_nothing_is_saved_or_read(vumo, service, as_user, home):
    serve_sign_in(service)
    user = as_user(unknown_uid())
    env = {"HOME": home, "VUMO_API": service.origin}
    p = user.run("login", "--phone", PHONE, "--code", "1", env=env)
    assert (p.returncode, p.stdout, p.stderr.decode()) == (1, b"", NO_HOME)
    assert os.listdir(user.cwd) == []

    # A credentials file in the working directory is not taken for one.
    (user.cwd / ".config" / "vumo").mkdir(parents=True)
    (user.cwd / ".config" / "vumo" / "credentials.json").write_text(
        json.dumps({"api": service.origin, "session_token": "planted"}))
    p = user.run("whoami", env=env)
    assert (p.returncode, p.stderr.decode()) == (1, NOT_SIGNED_IN)
    assert [r.target for r in service.requests] == ["/v1/auth/verify"]


def test_with_no_home_the_configuration_directory_still_serves(vumo, service, as_user):
    serve_sign_in(service)
    user = as_user(unknown_uid())
    config = user.own(user.binary.parent / "config")
    p = user.run("login", "--phone", PHONE, "--code", "1",
                 env={"VUMO_CONFIG_DIR": str(config), "VUMO_API": service.origin})
    assert (p.returncode, p.stderr.decode()) == (0, f"Signed in as {PHONE}.\n")
    assert json.loads((config / "credentials.json").read_text())["session_token"] == "sess-new"
    assert os.listdir(user.cwd) == []


# --- reading: only regular files within the bound


def padded(record: dict, size: int) -> bytes:
    """`record` as JSON, padded with spaces to exactly `size` bytes."""
    text = json.dumps(record).encode()
    return text + b" " * (size - len(text))


@pytest.mark.parametrize("kind", ["fifo", "/dev/zero", "folder", "over the bound"])
def test_credentials_that_are_not_a_small_regular_file_count_as_absent(vumo, service, kind):
    vumo.config_dir.mkdir()
    record = {"api": service.origin, "session_token": "tok"}
    if kind == "fifo":
        os.mkfifo(vumo.credentials)
    elif kind == "/dev/zero":
        vumo.credentials.symlink_to("/dev/zero")
    elif kind == "folder":
        vumo.credentials.mkdir()
    else:
        vumo.credentials.write_bytes(padded(record, CREDENTIALS_LIMIT + 1))
    r = vumo.run("whoami", env={"VUMO_API": service.origin}, timeout=10)
    assert (r.code, r.out, r.stderr) == (1, b"", NOT_SIGNED_IN)
    assert service.requests == []


def test_credentials_at_the_bound_and_through_a_symlink_are_read(vumo, service):
    vumo.config_dir.mkdir()
    real = vumo.root / "real.json"
    real.write_bytes(padded({"api": service.origin, "session_token": "tok"}, CREDENTIALS_LIMIT))
    vumo.credentials.symlink_to(real)
    service.reply("GET", "/v1/me", json={"phone": PHONE})
    r = vumo.run("whoami")
    assert r.code == 0, r.stderr
    assert service.last.header("Authorization") == "Bearer tok"


@pytest.mark.parametrize("kind, size", [("fifo", 0), ("file", CONVERSATION_LIMIT + 1),
                                        ("file", CONVERSATION_LIMIT)])
def test_conversation_beyond_the_bound_or_not_a_file_starts_afresh(vumo, service, signed_in,
                                                                  kind, size):
    signed_in(vumo, service)
    if kind == "fifo":
        os.mkfifo(vumo.conversation)
    else:
        at = datetime.now().astimezone().isoformat()
        record = {"thread_id": 4, "history": [{"role": "user", "content": "x"}], "at": at}
        vumo.conversation.write_bytes(padded(record, size))
    service.on("POST", "/v1/chat/stream", sse([{"type": "text", "delta": "ok"}]))
    r = vumo.run("chat", "hi", env={"VUMO_API": service.origin}, timeout=20)
    assert (r.code, r.out) == (0, b"ok\n"), r.stderr
    sent = service.last.json()
    within = kind == "file" and size <= CONVERSATION_LIMIT
    assert sent["thread_id"] == (4 if within else 0)


# --- writing: all or nothing


def small_file_limit():
    """Run in the child: writes beyond 100 bytes fail with EFBIG (the signal
    that would come with it stays ignored across exec)."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))


def run_limited(vumo, *args, env=None) -> subprocess.CompletedProcess:
    return subprocess.run([VUMO_BIN, *args], env=vumo.environment(env), cwd=vumo.root,
                          capture_output=True, timeout=60, preexec_fn=small_file_limit)


def test_a_failed_write_keeps_the_earlier_credentials(vumo, service, signed_in):
    earlier = signed_in(vumo, service, token="old").read_bytes()
    serve_sign_in(service)
    p = run_limited(vumo, "login", "--phone", PHONE, "--code", "1")
    assert p.returncode == 1
    assert p.stderr.decode() == f"vumo: write {vumo.credentials}: file too large\n"
    assert vumo.credentials.read_bytes() == earlier
    assert sorted(os.listdir(vumo.config_dir)) == ["credentials.json", "state.lock"]


def test_a_failed_skill_write_keeps_the_earlier_document(vumo):
    file = vumo.home / ".claude/skills/vumo/SKILL.md"
    file.parent.mkdir(parents=True)
    file.write_text("my notes\n")
    p = run_limited(vumo, "install-skill", "--harness", "claude-code")
    assert (p.returncode, p.stdout) == (1, b"")
    assert p.stderr.decode() == f"vumo: write {file}: file too large\n"
    assert file.read_text() == "my notes\n"
    assert os.listdir(file.parent) == ["SKILL.md"]


def test_the_skill_document_replaces_the_file_instead_of_writing_into_it(vumo):
    file = vumo.home / ".agents/skills/vumo/SKILL.md"
    file.parent.mkdir(parents=True)
    file.write_text("my notes\n")
    other = vumo.root / "elsewhere.md"
    os.link(file, other)  # a second name for the old file sees no change
    r = vumo.run("install-skill", "--harness", "codex")
    assert (r.code, r.err) == (0, b"")
    assert other.read_text() == "my notes\n"
    assert file.read_text().startswith("---\nname: vumo\n")
    assert os.listdir(file.parent) == ["SKILL.md"]


# --- configuration paths beyond the platform's limits


def test_a_very_long_configuration_path_fails_cleanly(vumo, service):
    long_dir = str(vumo.root) + "/a" * 60000  # 120 KB of short components
    serve_sign_in(service)
    r = login(vumo, service, env={"VUMO_CONFIG_DIR": long_dir})
    assert (r.code, r.out) == (1, b"")
    assert r.stderr.startswith("vumo: mkdir ") and r.stderr.endswith(": file name too long\n")
    assert sorted(os.listdir(vumo.root)) == ["home"]


# --- changes at once: the lock of the configuration directory

CHAT = "/v1/chat/stream"
VERIFY = "/v1/auth/verify"
THREAD = 7


def lock_file(vumo) -> Path:
    return vumo.config_dir / "state.lock"


def slow_replies(service, gate):
    """Each chat request gets "reply to <message>" in pieces over more than
    a second, once `gate` is open, and then the thread THREAD."""
    def handler(req, resp):
        message = req.json()["message"]
        resp.set_header("Content-Type", "text/event-stream")
        resp.start(200)
        resp.write(b": waiting\n\n")  # the reply has begun: the chat reads on
        resp.wait(gate)
        for piece in ("reply", " to ", message):
            resp.write(b"data: " + json.dumps({"type": "text", "delta": piece}).encode() + b"\n\n")
            resp.sleep(0.4)
        resp.write(b"data: " + json.dumps({"type": "done", "thread_id": THREAD}).encode() + b"\n\n")
    service.on("POST", CHAT, handler)


def sign_in_at(service, gate):
    """The verify request is answered once `gate` opens."""
    def handler(req, resp):
        resp.wait(gate)
        resp.send(json.dumps({"session_token": "sess-new"}))
    service.on("POST", VERIFY, handler)


class AgentChat:
    """One `chat` tool call through `vumo mcp`, as an agent makes it."""

    def __init__(self, vumo, message):
        self.proc = subprocess.Popen([VUMO_BIN, "mcp"], env=vumo.environment(), cwd=vumo.root,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        for m in ({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                   "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                              "clientInfo": {"name": "pytest", "version": "1"}}},
                  {"jsonrpc": "2.0", "method": "notifications/initialized"},
                  {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                   "params": {"name": "chat", "arguments": {"message": message}}}):
            self.proc.stdin.write(json.dumps(m).encode() + b"\n")
        self.proc.stdin.flush()

    def result(self, timeout=30) -> dict:
        """The call's result, once the server has ended."""
        out, _ = self.proc.communicate(timeout=timeout)  # closes standard input
        answers = [json.loads(line) for line in out.splitlines()]
        return next(a["result"] for a in answers if a.get("id") == 1)


def old_conversation(vumo, count):
    """A conversation of `count` messages on THREAD; none at all for 0."""
    if not count:
        return
    at = datetime.now().astimezone().isoformat()
    history = [{"role": "assistant" if i % 2 else "user", "content": f"old {i}"}
               for i in range(count)]
    vumo.conversation.write_text(json.dumps({"thread_id": THREAD, "history": history, "at": at}))


def turns(vumo) -> list:
    """The conversation file's history as (question, reply) pairs, after
    checking that the file is whole and private."""
    record = json.loads(vumo.conversation.read_text())
    assert stat.S_IMODE(vumo.conversation.stat().st_mode) == 0o600
    assert record["thread_id"] == THREAD
    history = record["history"]
    assert len(history) % 2 == 0
    assert [m["role"] for m in history] == ["user", "assistant"] * (len(history) // 2)
    return [(q["content"], a["content"]) for q, a in zip(history[::2], history[1::2])]


# Every row: chats on one conversation, each streaming its reply slowly and
# all recording at about the same moment, with a sign-in at that moment too
# or a sign-out while they stream.
@pytest.mark.parametrize("chats, old, beside", [
    (6, 0, None),
    (6, 10, None),  # 22 messages: the oldest two go
    (3, 2, "login"),
    (3, 2, "logout"),
    pytest.param(3, 2, "agent", marks=NO_THREADS),
], ids=["six chats", "six chats past the bound", "chats and a sign-in", "a sign-out during chats",
        "an agent's chat beside the command line's"])
def test_changes_at_once_keep_every_turn(vumo, service, signed_in, start, chats, old, beside):
    signed_in(vumo, service, token="sess-old")
    old_conversation(vumo, old)
    gate = threading.Event()
    slow_replies(service, gate)
    sign_in_at(service, gate)
    questions = [f"question {i}" for i in range(chats)]
    running = [start("chat", q) for q in questions]
    service.wait_for(chats)
    if beside == "login":
        other = start("login", "--phone", PHONE, "--code", "123456")
        service.wait_for(chats + 1)
    elif beside == "logout":
        other = start("logout")
        assert other.finish().stderr == "Signed out.\n"
        assert not vumo.credentials.exists() and not vumo.conversation.exists()
    elif beside == "agent":
        agent = AgentChat(vumo, f"question {chats}")
        questions.append(f"question {chats}")
        service.wait_for(chats + 1)
    gate.set()
    for question, chat in zip(questions, running):
        r = chat.finish()
        assert (r.code, r.stdout, r.stderr) == (0, f"reply to {question}\n", "")
    if beside == "login":
        r = other.finish()
        assert (r.code, r.stderr) == (0, f"Signed in as {PHONE}.\n")
        saved = json.loads(vumo.credentials.read_text())
        assert (saved["session_token"], saved["phone"]) == ("sess-new", PHONE)
    if beside == "agent":
        result = agent.result()
        assert not result.get("isError")
        assert result["structuredContent"]["reply"] == f"reply to {questions[-1]}"
        chats += 1

    pairs = turns(vumo)
    assert all(reply == f"reply to {question}" for question, reply in pairs[-chats:])
    assert sorted(question for question, _ in pairs[-chats:]) == questions
    # What came before stays, up to the 20 messages kept; a sign-out forgot it.
    kept = 0 if beside == "logout" else min(old, 20 - 2 * chats)
    assert len(pairs) == chats + kept // 2
    assert [q for q, _ in pairs[:-chats]] == [f"old {i}" for i in range(old - kept, old, 2)]
    assert stat.S_IMODE(lock_file(vumo).stat().st_mode) == 0o600


def hold_lock(vumo):
    """Holds the state lock as another vumo would, until the file closes."""
    vumo.config_dir.mkdir(mode=0o700, exist_ok=True)
    held = open(lock_file(vumo), "a")
    fcntl.flock(held, fcntl.LOCK_EX)
    return held


@pytest.mark.parametrize("args, what", [
    (["chat", "hi"], "conversation not saved"),
    (["login", "--phone", PHONE, "--code", "123456"], "sign-in not saved"),
    (["logout"], "not signed out"),
])
def test_a_lock_held_past_the_wait_is_the_error(vumo, service, signed_in, args, what):
    signed_in(vumo, service)
    old_conversation(vumo, 2)
    service.on("POST", CHAT, sse([{"type": "text", "delta": "answer"},
                                  {"type": "done", "thread_id": THREAD}]))
    serve_sign_in(service)
    before = {p.name: p.read_bytes() for p in (vumo.credentials, vumo.conversation)}
    with hold_lock(vumo):
        r = vumo.run(*args)
    assert r.code == 1
    assert r.stdout == ("answer\n" if args[0] == "chat" else "")
    assert r.stderr.endswith(
        f"vumo: {what}: {lock_file(vumo)} has been held by another vumo process for over 5 s"
        " — end that process, then try again\n")
    assert {p.name: p.read_bytes() for p in (vumo.credentials, vumo.conversation)} == before


@NO_THREADS
def test_an_agents_chat_meets_the_same_lock(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("POST", CHAT, sse([{"type": "text", "delta": "answer"}]))
    with hold_lock(vumo):
        result = AgentChat(vumo, "hi").result()
    assert result["isError"]
    assert result["structuredContent"]["error"]["message"] == (
        f"conversation not saved: {lock_file(vumo)} has been held by another vumo process for"
        " over 5 s — end that process, then try again")
    assert not vumo.conversation.exists()


@pytest.mark.parametrize("args", [
    ["chat", "hi"],
    ["login", "--phone", PHONE, "--code", "123456"],
    ["logout"],
])
def test_without_a_lock_the_change_goes_ahead_and_says_so_when_debugging(
        vumo, service, signed_in, args):
    signed_in(vumo, service)
    lock_file(vumo).mkdir()  # a lock file that cannot be opened
    service.on("POST", CHAT, sse([{"type": "text", "delta": "answer"},
                                  {"type": "done", "thread_id": THREAD}]))
    serve_sign_in(service)
    r = vumo.run(*args, env={"VUMO_DEBUG": "1"})
    assert r.code == 0, r.stderr
    assert r.stderr.count("* writing without a lock") == 1
    assert f"* writing without a lock: open {lock_file(vumo)}: is a directory\n" in r.stderr
    if args[0] == "chat":
        assert turns(vumo) == [("hi", "answer")]
    quiet = vumo.run(*args)
    assert quiet.code == 0 and "lock" not in quiet.stderr
