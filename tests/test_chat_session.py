"""`vumo chat` with no message on a terminal: a conversation at a prompt,
driven through a pseudo-terminal as a person would type."""

import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import termios
import textwrap
import threading
import time
from datetime import datetime, timedelta, timezone

import pytest

from conftest import VUMO_BIN
from vumo_devservice import pause, respond, sse

PATH = "/v1/chat/stream"
MiB = 1024 * 1024
HINT = b"(To end the conversation, press Ctrl-C again or Ctrl-D, or type exit.)"
INDICATOR = re.compile(rb"(\rThinking[. ]{3})+\r {11}\r")


def text(delta):
    return {"type": "text", "delta": delta}


def done(thread_id):
    return {"type": "done", "thread_id": thread_id}


def stored(vumo):
    record = json.loads(vumo.conversation.read_text())
    return record["thread_id"], [(m["role"], m["content"]) for m in record["history"]]


class Terminal:
    """vumo on a pseudo-terminal of its own (standard input, output and
    error, and the controlling terminal, so Ctrl-C raises SIGINT)."""

    def __init__(self, vumo, *args, env=None, size=(24, 200), ignored=(), argv=None):
        environment = vumo.environment(env)
        argv = argv or [VUMO_BIN, *args]
        self.pid, self.fd = pty.fork()
        if self.pid == 0:  # the child: nothing may run after a failed exec
            try:
                for signo in ignored:  # as nohup or a host leaves them
                    signal.signal(signo, signal.SIG_IGN)
                os.chdir(vumo.root)
                self.resize(*size, fd=0)  # before vumo can ask
                os.execve(argv[0], argv, environment)
            finally:
                os._exit(127)
        self.resize(*size)
        self.screen = b""
        self.mark = 0  # where the next expect starts looking
        self.code = None
        self.waiting = False  # the editor waits for keys at a prompt

    def resize(self, rows, columns, fd=None):
        """Gives the terminal a new window size (vumo gets SIGWINCH)."""
        fcntl.ioctl(self.fd if fd is None else fd, termios.TIOCSWINSZ,
                    struct.pack("HHHH", rows, columns, 0, 0))

    def peak_memory(self):
        """The most memory vumo has held so far, in bytes."""
        status = open(f"/proc/{self.pid}/status").read()
        return int(re.search(r"VmHWM:\s*(\d+) kB", status)[1]) * 1024

    def _read(self, timeout):
        if not select.select([self.fd], [], [], timeout)[0]:
            return False
        try:
            piece = os.read(self.fd, 65536)
        except OSError:  # EIO: the program has gone
            piece = b""
        if not piece:
            raise EOFError
        self.screen += piece
        return True

    def expect(self, needle, timeout=20):
        """Waits until `needle` shows after the previous match; returns what
        showed up to its end."""
        deadline = time.monotonic() + timeout
        while (at := self.screen.find(needle, self.mark)) < 0:
            left = deadline - time.monotonic()
            assert left > 0, f"never showed {needle!r}: {self.screen[self.mark:]!r}"
            try:
                self._read(min(left, 0.2))
            except EOFError:
                raise AssertionError(f"ended before {needle!r}: {self.screen[self.mark:]!r}")
        start, self.mark = self.mark, at + len(needle)
        return self.screen[start:self.mark]

    def settle(self, quiet=0.3):
        """Reads until the terminal has been quiet for `quiet` seconds."""
        while self._read(quiet):
            pass

    def prompt(self):
        """Waits for the prompt and for the editor to read keys one by one
        (the terminal out of line mode), so typed text reaches the editor."""
        if self.waiting:
            return
        self.expect(b"> ")
        self.waiting = True
        deadline = time.monotonic() + 20
        while termios.tcgetattr(self.fd)[3] & termios.ICANON:
            assert time.monotonic() < deadline, "the editor never took the terminal"
            time.sleep(0.01)

    def type(self, keys):
        self.waiting = False
        while keys:
            if select.select([self.fd], [self.fd], [], 20)[1]:
                keys = keys[os.write(self.fd, keys[:4096]):]
            try:
                self._read(0)
            except EOFError:
                raise AssertionError(f"ended while typing: {self.screen[self.mark:]!r}")

    def press(self, keys):
        """Types `keys` at the next prompt."""
        self.prompt()
        self.type(keys)

    def say(self, line):
        """Types `line` at the next prompt and presses Enter."""
        self.press(line + b"\r")

    def wait(self, timeout=20):
        """Reads to the end and returns the exit status."""
        deadline = time.monotonic() + timeout
        try:
            while time.monotonic() < deadline:
                self._read(0.2)
            raise AssertionError(f"still running: {self.screen[self.mark:]!r}")
        except EOFError:
            pass
        _, status = os.waitpid(self.pid, 0)
        self.code = os.waitstatus_to_exitcode(status)
        return self.code

    def close(self):
        if self.code is None:
            try:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
            except ProcessLookupError:
                pass
        os.close(self.fd)


@pytest.fixture
def terminal(vumo):
    """`terminal(*args, env=None)` starts vumo on a pseudo-terminal. Nothing
    typed may land in the home directory (no history file)."""
    started = []

    def launch(*args, **kwargs):
        started.append(Terminal(vumo, *args, **kwargs))
        return started[-1]

    yield launch
    for t in started:
        t.close()
    assert list(vumo.home.iterdir()) == []


def answers(*handlers):
    """A route handler that answers the n-th chat with the n-th handler."""
    queue = list(handlers)

    def handler(req, resp):
        queue.pop(0)(req, resp)

    return handler


# --- where the conversation stands

def conversation_from(vumo, minutes_ago, thread_id=21):
    vumo.config_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
    at = datetime.now(timezone.utc) - timedelta(minutes=minutes_ago)
    vumo.conversation.write_text(json.dumps({
        "thread_id": thread_id, "at": at.isoformat(),
        "history": [{"role": "user", "content": "book an auto from home to office"},
                    {"role": "assistant", "content": "An auto costs ₹120. Book it?"}]}))


CONTINUING = (b"Continuing the conversation from 5 minutes ago (`vumo chat --new` starts "
              b"afresh). Ctrl-D leaves.\r\n")
NEW = b"New conversation. Ctrl-D leaves.\r\n"


@pytest.mark.parametrize("args, minutes_ago, opening, thread_id", [
    (["chat"], None, NEW, 0),
    (["chat"], 5.5, CONTINUING, 21),
    (["ask"], 5.5, CONTINUING, 21),
    (["chat", "--new"], 5.5, NEW, 0),
    (["chat"], 31, NEW, 0),  # a thread idle for 30 minutes is over
], ids=["no conversation", "5 minutes ago", "ask", "--new", "idle for 31 minutes"])
def test_the_conversation_opens_saying_where_it_stands(vumo, service, signed_in, terminal, args,
                                                       minutes_ago, opening, thread_id):
    signed_in(vumo, service)
    if minutes_ago is not None:
        conversation_from(vumo, minutes_ago)
    service.on("POST", PATH, sse([text("Booked.")]))
    t = terminal(*args)
    t.prompt()
    assert t.screen == opening + b"> "  # the first thing shown, on its own line
    t.say(b"yes")
    t.expect(b"Booked.\r\n")
    t.press(b"\x04")
    assert t.wait() == 0
    assert service.last.json()["thread_id"] == thread_id


def lines_of(text, columns):
    """`text` as the terminal shows it broken at word boundaries."""
    wrapped = textwrap.wrap(text, columns, break_long_words=False, break_on_hyphens=False)
    return "\r\n".join(wrapped).encode() + b"\r\n"


def test_the_opening_line_and_error_lines_break_between_words(vumo, service, signed_in,
                                                              terminal):
    signed_in(vumo, service)
    conversation_from(vumo, 5.5)
    failure = "the assistant is down for maintenance, back in ten minutes"
    service.on("POST", PATH, respond(503, body=failure.encode()))
    t = terminal("chat", size=(24, 40))
    t.prompt()
    assert t.screen == lines_of(CONTINUING.decode().strip(), 40) + b"> "
    t.say(b"hi")
    t.expect(lines_of("vumo: chat: 503 " + failure, 40))
    t.press(b"\x04")
    assert t.wait() == 0


# --- conversations


def test_two_messages_on_one_thread_recorded_after_each(vumo, service, signed_in, terminal):
    signed_in(vumo, service)
    service.on("POST", PATH, answers(sse([pause(0.5), text("One."), done(8)]),
                                     sse([text("Two."), done(0)]),
                                     sse([text("Three.")])))
    t = terminal("chat")
    t.say(b"first")
    shown = t.expect(b"One.\r\n")
    assert INDICATOR.search(shown), shown  # the waiting indicator works here too
    t.prompt()
    assert stored(vumo) == (8, [("user", "first"), ("assistant", "One.")])

    t.say(b"  second  ")
    t.expect(b"Two.\r\n")
    t.prompt()
    first, second = service.requests
    assert (first.json()["thread_id"], first.json()["history"]) == (0, None)
    assert second.json() == {"history": [{"role": "user", "content": "first"},
                                         {"role": "assistant", "content": "One."}],
                             "message": "second", "no_music": True, "thread_id": 8}
    assert stored(vumo) == (8, [("user", "first"), ("assistant", "One."),
                                ("user", "second"), ("assistant", "Two.")])
    t.press(b"\x04")
    assert t.wait() == 0

    # A later one-shot chat goes on with the same thread.
    r = vumo.run("chat", "third")
    assert (r.code, r.out) == (0, b"Three.\n")
    assert service.last.json()["thread_id"] == 8
    assert len(service.last.json()["history"]) == 4


def test_a_ride_quote_then_yes_in_the_same_session(vumo, service, signed_in, terminal):
    signed_in(vumo, service)
    quote = sse([{"type": "tool", "tool": "rides"},
                 text("A bike to Office costs ₹84. Book it?"), done(21)])
    booked = sse([{"type": "tool", "tool": "rides"},
                  {"type": "tool_result", "tool_result": {"ride": "booked"}}, text("Booked.")])
    service.on("POST", PATH, answers(quote, booked))
    t = terminal("ride", "--new")
    t.say("book a bike ride to office".encode())
    t.expect("\x1b[2m[rides]\x1b[0m\r\nA bike to Office costs ₹84. Book it?\r\n".encode())
    t.say(b"yes")
    t.expect(b"\x1b[2m[rides]\x1b[0m\r\nBooked.\r\n")
    t.say(b"exit")
    assert t.wait() == 0
    yes = service.last.json()
    assert (yes["message"], yes["thread_id"], len(yes["history"])) == ("yes", 21, 2)
    assert stored(vumo)[0] == 21


def failing(req, resp):
    resp.send(b"down", 503)


def test_new_holds_until_an_exchange_records_the_new_thread(vumo, service, signed_in, terminal):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("ok"), done(4)]))
    assert vumo.run("chat", "earlier").code == 0
    service.on("POST", PATH, answers(failing, sse([text("fresh"), done(9)]), sse([text("on")])))
    t = terminal("chat", "--new")
    t.say(b"a")
    t.expect(b"vumo: chat: 503 down\r\n")
    t.say(b"a")
    t.expect(b"fresh\r\n")
    t.say(b"b")
    t.expect(b"on\r\n")
    t.say(b"quit")
    assert t.wait() == 0
    failed, a, b = (r.json() for r in service.requests[1:])
    assert (failed["thread_id"], failed["history"]) == (0, None)
    assert (a["thread_id"], a["history"]) == (0, None)
    assert (b["thread_id"], len(b["history"])) == (9, 2)


def test_a_thread_idle_for_30_minutes_is_over_in_a_session_too(vumo, service, signed_in,
                                                               terminal):
    signed_in(vumo, service)
    service.on("POST", PATH, answers(sse([text("one"), done(5)]), sse([text("two")])))
    t = terminal("chat")
    t.say(b"first")
    t.expect(b"one\r\n")
    t.prompt()
    record = json.loads(vumo.conversation.read_text())
    record["at"] = (datetime.now(timezone.utc) - timedelta(minutes=31)).isoformat()
    vumo.conversation.write_text(json.dumps(record))
    t.say(b"second")
    t.expect(b"two\r\n")
    t.press(b"\x04")
    assert t.wait() == 0
    second = service.last.json()
    assert (second["thread_id"], second["history"]) == (0, None)


FARES = "A bike costs ₹84 and comes in 4 minutes."  # 40 columns


def test_replies_wrap_to_the_window_as_it_is_at_each_exchange(vumo, service, signed_in,
                                                              terminal):
    signed_in(vumo, service)
    service.on("POST", PATH, answers(
        sse([text("Let me check the fares "), {"type": "tool", "tool": "rides"}, text(FARES)]),
        sse([text(FARES)])))
    t = terminal("chat")
    t.prompt()
    t.resize(24, 24)
    t.say(b"fares?")
    # The notice ends the line the reply was on: the text after it starts a
    # line of its own.
    t.expect(b"Let me check the fares \x1b[2m[rides]\x1b[0m\r\n"
             + "A bike costs ₹84 and\r\ncomes in 4 minutes.\r\n".encode())
    t.prompt()
    t.resize(24, 40)
    t.say(b"again")
    assert t.expect(FARES.encode() + b"\r\n").endswith(b"\r" + FARES.encode() + b"\r\n")
    t.press(b"\x04")
    assert t.wait() == 0
    assert stored(vumo)[1][1] == ("assistant", "Let me check the fares " + FARES)


# --- Ctrl-C and Ctrl-D


@pytest.mark.parametrize("before, shown, reply", [
    (text("Half "), b"Half", "Half"),  # a space is held until a word follows
    ({"type": "tool", "tool": "rides"}, b"\x1b[2m[rides]\x1b[0m\r\n", ""),
])
def test_ctrl_c_during_a_reply_records_it_and_the_prompt_comes_back(
        vumo, service, signed_in, terminal, before, shown, reply):
    signed_in(vumo, service)
    gate = threading.Event()
    service.on("POST", PATH, answers(sse([before, gate, text("never")]), sse([text("Again.")])))
    t = terminal("chat")
    t.say(b"hi")
    t.expect(shown)
    t.type(b"\x03")
    # After a tool notice the waiting indicator may have come back before
    # the key: then it is blanked before the mark.
    assert t.expect(b"^C\r\n") in (b"^C\r\n", b"\r" + b" " * 11 + b"\r^C\r\n")
    at = t.mark
    t.prompt()
    assert t.screen[at:t.mark] == b"> "  # on a line of its own
    gate.set()
    assert stored(vumo) == (0, [("user", "hi"), ("assistant", reply)])
    t.say(b"more")
    t.expect(b"Again.\r\n")
    t.press(b"\x04")
    assert t.wait() == 0
    assert b"never" not in t.screen
    assert service.last.json()["history"][1] == {"role": "assistant", "content": reply}


@pytest.mark.parametrize("history", [
    [],
    # a long conversation takes a while to read before the exchange starts
    [("user" if i % 2 == 0 else "assistant", "<" * 700_000) for i in range(20)],
])
def test_ctrl_c_just_after_enter_stops_the_exchange(vumo, service, signed_in, terminal,
                                                   history):
    signed_in(vumo, service)
    vumo.conversation.write_text(json.dumps({
        "thread_id": 6, "at": datetime.now(timezone.utc).isoformat(),
        "history": [{"role": role, "content": content} for role, content in history]}))
    words = [f"w{i} " for i in range(30)]
    service.on("POST", PATH, sse([text(w) for w in words] + [text("END")], delay=0.1))
    t = terminal("chat")
    t.say(b"hi")
    t.expect(b"hi\r\n")  # the editor has taken Enter
    t.type(b"\x03")
    t.prompt()
    assert b"END" not in t.screen
    # What came, if anything did, was shown and recorded as the reply.
    thread, now = stored(vumo)
    if now != history:
        reply = "".join(words)[:len(now[-1][1])].strip()
        assert now[-2:] == [("user", "hi"), ("assistant", reply)]
        assert reply.encode() in t.screen
    t.press(b"\x04")
    assert t.wait() == 0


def test_ctrl_c_while_waiting_records_nothing(vumo, service, signed_in, terminal):
    signed_in(vumo, service)
    gate = threading.Event()

    def held(req, resp):
        resp.wait(gate)

    service.on("POST", PATH, answers(held, sse([text("Later.")])))
    t = terminal("chat")
    t.say(b"hi")
    service.wait_for(1)
    t.type(b"\x03")
    t.prompt()
    gate.set()
    assert not vumo.conversation.exists()
    t.say(b"again")
    t.expect(b"Later.\r\n")
    t.press(b"\x04")
    assert t.wait() == 0
    assert stored(vumo) == (0, [("user", "again"), ("assistant", "Later.")])


def test_ctrl_c_at_the_prompt_clears_the_line_and_a_second_one_ends(vumo, service, signed_in,
                                                                    terminal):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("ok")]))
    t = terminal("chat")
    t.press(b"dropped")
    t.expect(b"dropped")
    t.type(b"\x03")
    t.settle()
    t.type(b"kept\r")  # the cleared line is not sent
    t.expect(b"ok\r\n")
    assert service.last.json()["message"] == "kept"
    # On an empty line the first Ctrl-C says how to end; the second ends.
    t.press(b"\x03")
    t.expect(HINT)
    t.press(b"\x03")
    assert t.wait() == 0
    assert len(service.requests) == 1


def test_a_ctrl_c_that_cleared_a_line_is_not_the_first_of_two(vumo, service, signed_in,
                                                              terminal):
    signed_in(vumo, service)
    t = terminal("chat")
    t.press(b"typed")
    t.expect(b"typed")
    t.type(b"\x03")  # clears the line
    t.settle()
    t.type(b"\x03")  # on the empty line: says how to end, and goes on
    t.expect(HINT)
    t.press(b"\x03")
    assert t.wait() == 0
    assert service.requests == []


def test_a_ctrl_c_during_a_reply_drops_the_rest_of_a_paste(vumo, service, signed_in, terminal):
    signed_in(vumo, service)
    gate = threading.Event()
    service.on("POST", PATH, answers(sse([text("Half "), gate, text("never")]), sse([text("ok")])))
    t = terminal("chat")
    t.press(b"one\rtwo")  # the editor reads "two" with "one", before the reply
    t.expect(b"Half")
    t.type(b"\x03")
    t.expect(b"^C\r\n")
    t.say(b"last")
    t.expect(b"ok\r\n")
    t.press(b"\x04")
    assert t.wait() == 0
    gate.set()
    assert [r.json()["message"] for r in service.requests] == ["one", "last"]


@pytest.mark.parametrize("keys", [b"\x04", b"exit\r", b"  quit \r"])
def test_the_session_ends_with_status_0(vumo, service, signed_in, terminal, keys):
    signed_in(vumo, service)
    t = terminal("ask")
    t.press(keys)
    assert t.wait() == 0
    assert service.requests == []
    assert t.screen.endswith(b"\r\n")


def test_the_arrow_keys_walk_the_history_of_the_session(vumo, service, signed_in, terminal):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("ok")]))
    t = terminal("chat")
    t.say(b"one")
    t.expect(b"ok\r\n")
    t.say(b"two")
    t.expect(b"ok\r\n")
    t.say(b"\x1b[A\x1b[A")  # up twice: "one"
    t.expect(b"ok\r\n")
    t.press(b"\x04")
    assert t.wait() == 0
    assert [r.json()["message"] for r in service.requests] == ["one", "two", "one"]


# --- the terminal


def test_keys_typed_while_a_reply_shows_wait_for_the_next_prompt(vumo, service, signed_in,
                                                                 terminal):
    signed_in(vumo, service)
    gate = threading.Event()
    second = threading.Event()
    service.on("POST", PATH, answers(sse([text("Half "), gate, text("done.")]),
                                     sse([text("Then "), second]), sse([text("ok")])))
    t = terminal("chat")
    t.say(b"hi")
    t.expect(b"Half")
    t.type(b"next one")
    t.settle()
    gate.set()
    assert t.expect(b"done.\r\n") == b" done.\r\n"  # nothing typed shows in the reply
    t.expect(b"> next one")  # but at the prompt, as if typed there
    t.type(b"\r")
    t.expect(b"Then")
    t.type(b"dropped\rtoo")  # an Enter among them does not count either
    t.settle()
    t.type(b"\x03")  # Ctrl-C stops the reply and drops what was typed
    t.expect(b"^C\r\n")
    t.say(b"last")
    t.expect(b"ok\r\n")
    t.press(b"\x04")
    assert t.wait() == 0
    assert [r.json()["message"] for r in service.requests] == ["hi", "next one", "last"]
    second.set()
    assert termios.tcgetattr(t.fd)[3] & SETTINGS == SETTINGS  # as the session found them


SETTINGS = termios.ECHO | termios.ICANON | termios.IEXTEN  # a terminal's own, in line mode


# SIGQUIT takes the same road, but would leave a core file.
@pytest.mark.parametrize("signo", [signal.SIGTERM, signal.SIGHUP])
def test_a_signal_during_a_reply_gives_the_terminal_its_settings_back(vumo, service, signed_in,
                                                                      terminal, signo):
    signed_in(vumo, service)
    gate = threading.Event()
    service.on("POST", PATH, sse([text("Half "), gate]))
    t = terminal("chat")
    t.say(b"hi")
    t.expect(b"Half")
    assert termios.tcgetattr(t.fd)[3] & SETTINGS == 0  # the keys are held
    os.kill(t.pid, signo)
    assert t.wait() == -signo
    gate.set()
    assert termios.tcgetattr(t.fd)[3] & SETTINGS == SETTINGS


# Started with the signal ignored, as nohup (SIGHUP) or a shell's
# background job (SIGINT) leaves it: the conversation keeps ignoring it.
@pytest.mark.parametrize("signo", [signal.SIGHUP, signal.SIGINT])
def test_a_signal_ignored_at_the_start_stays_ignored_during_a_reply(vumo, service, signed_in,
                                                                    terminal, signo):
    signed_in(vumo, service)
    gate = threading.Event()
    service.on("POST", PATH, sse([text("Half "), gate, text("done.")]))
    t = terminal("chat", ignored=[signo])
    t.say(b"hi")
    t.expect(b"Half")
    os.kill(t.pid, signo)
    t.settle()
    gate.set()
    t.expect(b" done.\r\n")
    t.press(b"\x04")
    assert t.wait() == 0


class JobTerminal(Terminal):
    """vumo on a pseudo-terminal as a shell with job control runs it: in a
    process group of its own, in the foreground, so Ctrl-Z stops it. Each
    time it stops, the shell reports the terminal's local modes on
    `reports` and continues it."""

    def __init__(self, vumo, *args, size=(24, 200)):
        environment = vumo.environment()
        self.reports, report = os.pipe()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:  # the shell: nothing may run after a failure
            try:
                os.close(self.reports)
                self.resize(*size, fd=0)
                signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # it hands the terminal on
                job = os.fork()
                if job == 0:
                    os.setpgid(0, 0)
                    os.tcsetpgrp(0, os.getpid())
                    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                    os.chdir(vumo.root)
                    os.execve(VUMO_BIN, [VUMO_BIN, *args], environment)
                while True:
                    _, status = os.waitpid(job, os.WUNTRACED)
                    if not os.WIFSTOPPED(status):
                        os._exit(os.waitstatus_to_exitcode(status) & 0xFF)
                    os.write(report, b"%d\n" % termios.tcgetattr(0)[3])
                    os.tcsetpgrp(0, job)
                    os.killpg(job, signal.SIGCONT)
            finally:
                os._exit(127)
        os.close(report)
        self.screen = b""
        self.mark = 0
        self.code = None
        self.waiting = False

    def report(self, timeout=20):
        assert select.select([self.reports], [], [], timeout)[0], "the job never stopped"
        return int(os.read(self.reports, 100))

    def close(self):
        super().close()
        os.close(self.reports)


def test_ctrl_z_during_a_reply_gives_the_terminal_back_until_continued(vumo, service, signed_in):
    signed_in(vumo, service)
    gate = threading.Event()
    service.on("POST", PATH, sse([text("Half "), gate, text("done.")]))
    t = JobTerminal(vumo, "chat")
    try:
        t.say(b"hi")
        t.expect(b"Half")
        t.type(b"\x1a")
        assert t.report() & SETTINGS == SETTINGS  # the shell finds the terminal as it was
        deadline = time.monotonic() + 20
        while termios.tcgetattr(t.fd)[3] & SETTINGS:  # continued, the keys are held again
            assert time.monotonic() < deadline, "the keys are not held after a stop"
            time.sleep(0.01)
        gate.set()
        t.expect(b" done.\r\n")
        t.press(b"\x04")
        assert t.wait() == 0
    finally:
        gate.set()
        t.close()


def test_ctrl_z_while_waiting_erases_the_indicator_before_the_stop(vumo, service, signed_in):
    signed_in(vumo, service)
    gate = threading.Event()
    service.on("POST", PATH, sse([gate, text("done.")]))
    t = JobTerminal(vumo, "chat")
    try:
        t.say(b"hi")
        t.expect(b"Thinking")
        t.type(b"\x1a")
        t.report()
        # Blanked before the stop, drawn again once continued.
        t.expect(b"\r" + b" " * 11 + b"\r\rThinking")
        gate.set()
        t.expect(b"done.\r\n")
        t.press(b"\x04")
        assert t.wait() == 0
    finally:
        gate.set()
        t.close()


def test_ctrl_z_at_the_prompt_gives_the_terminal_back_and_the_line_goes_on(vumo, service,
                                                                          signed_in):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("ok")]))
    t = JobTerminal(vumo, "chat")
    try:
        t.press(b"half")
        t.expect(b"half")
        t.type(b"\x1a")
        assert t.report() & SETTINGS == SETTINGS
        t.type(b" a line\r")
        t.expect(b"ok\r\n")
        t.press(b"\x04")
        assert t.wait() == 0
        assert service.last.json()["message"] == "half a line"
    finally:
        t.close()


def test_each_ctrl_z_at_one_prompt_gives_the_terminal_back_and_redraws_the_line(
        vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("ok")]))
    t = JobTerminal(vumo, "chat")
    try:
        line = b"half"
        t.press(line)
        t.expect(line)
        for more in (b" a", b" line"):
            t.type(b"\x1a")
            assert t.report() & SETTINGS == SETTINGS
            # A Ctrl-Z typed before the job runs again would meet it stopped.
            deadline = time.monotonic() + 20
            while termios.tcgetattr(t.fd)[3] & termios.ICANON:
                assert time.monotonic() < deadline, "the editor never took the terminal back"
                time.sleep(0.01)
            t.expect(b"> " + line)  # back, the line is drawn again
            t.type(more)
            line += more
            t.expect(more)
        t.type(b"\r")
        t.expect(b"ok\r\n")
        t.press(b"\x04")
        assert t.wait() == 0
        assert service.last.json()["message"] == "half a line"
    finally:
        t.close()


@pytest.mark.parametrize("size, tries", [((24, 80), 10), ((20000, 20000), 3)])
def test_ctrl_d_the_moment_the_prompt_shows_ends_the_session(vumo, service, signed_in,
                                                             terminal, size, tries):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("ok")]))
    for _ in range(tries):
        t = terminal("chat", size=size)
        t.expect(b"> ")
        t.type(b"\x04")  # before the editor has taken the terminal
        assert t.wait() == 0
    t = terminal("chat", size=size)
    t.say(b"hi")
    t.expect(b"ok\r\n> ")
    t.type(b"\x04")
    assert t.wait() == 0


def test_replies_wrap_at_the_width_of_a_window_wider_than_1000_columns(vumo, service, signed_in,
                                                                      terminal):
    signed_in(vumo, service)
    words = " ".join(["abcdefghi"] * 120)  # 1199 columns
    service.on("POST", PATH, sse([text(words)]))
    t = terminal("chat", size=(24, 1500))
    t.say(b"hi")
    t.expect(b"\r" + words.encode() + b"\r\n")
    t.prompt()
    t.resize(24, 1100)
    t.say(b"again")
    t.expect(b"\r" + lines_of(words, 1100))
    t.press(b"\x04")
    assert t.wait() == 0


@pytest.mark.parametrize("columns, frames", [
    (10, re.compile(rb"(\r[. ]{3})+\r {3}\r")),  # dots only
    (3, None),  # nothing
])
def test_the_waiting_indicator_fits_a_narrow_window(vumo, service, signed_in, terminal, columns,
                                                    frames):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([pause(0.8), text("Ok")]))
    t = terminal("chat", size=(24, columns))
    t.say(b"hi")
    shown = t.expect(b"Ok\r\n")
    assert b"Thinking" not in shown
    if frames:
        assert frames.search(shown), shown
    else:
        assert b"." not in shown
    t.press(b"\x04")
    assert t.wait() == 0


def test_a_trace_after_a_prompt_answered_on_the_terminal_follows_its_line(vumo, service,
                                                                          terminal):
    service.reply("POST", "/v1/auth/start", json={})
    t = terminal("login", env={"VUMO_DEBUG": "1", "VUMO_API": service.origin})
    t.expect(b"Phone number (WhatsApp): ")
    t.type(b"9876543210\r")
    assert t.expect(b"> POST") == b"9876543210\r\n> POST"  # the Enter ended the line


def test_a_trace_line_starts_a_line_of_its_own(vumo, service, signed_in, terminal):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("What would "), text("you like?")]))
    t = terminal("chat", "hi", env={"VUMO_DEBUG": "1"})
    assert t.wait() == 0
    # The reply's last word waits for its end, which comes after the trace.
    assert re.fullmatch(rb"(> [^\r]*\r\n)+(" + INDICATOR.pattern + rb")?What would you\r\n"
                        rb"< 200 \(\d+ bytes, \d+ ms\)\r\nlike\?\r\n", t.screen), t.screen


@pytest.mark.parametrize("size, grown", [
    ((20000, 20000), None),
    ((65535, 65535), None),
    ((24, 80), (20000, 20000)),  # grown at the prompt
    ((40, 120), (65535, 65535)),
])
def test_a_huge_window_gets_a_prompt_and_costs_little_memory(vumo, service, signed_in,
                                                             terminal, size, grown):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("ok")]))
    t = terminal("chat", size=size)
    t.prompt()  # the guard: a prompt that never comes fails after 20 s
    if grown:
        t.resize(*grown)
    t.say(b"hi")
    t.expect(b"ok\r\n")
    t.prompt()
    assert t.peak_memory() < 64 * MiB
    t.press(b"\x04")
    assert t.wait() == 0


# --- failures


@pytest.mark.parametrize("failure, shown", [
    (dict(status=500, body=b"upstream down\n"), b"vumo: chat: 500 upstream down\r\n"),
    (dict(status=404, body=b"no \x1b[31mroute"), b"vumo: chat: 404 no ^[[31mroute\r\n"),
])
def test_a_failed_exchange_is_reported_and_the_prompt_comes_back(vumo, service, signed_in,
                                                                 terminal, failure, shown):
    signed_in(vumo, service)

    def failed(req, resp):
        resp.send(failure["body"], failure["status"])

    service.on("POST", PATH, answers(failed, sse([text("Fine now."), done(3)])))
    t = terminal("chat")
    t.say(b"hi")
    t.expect(shown)
    assert not vumo.conversation.exists()
    t.say(b"hi again")
    t.expect(b"Fine now.\r\n")
    t.press(b"\x04")
    assert t.wait() == 0
    assert stored(vumo) == (3, [("user", "hi again"), ("assistant", "Fine now.")])


def test_a_cut_off_stream_is_reported_and_recorded(vumo, service, signed_in, terminal):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("Part")], cut=True))
    t = terminal("chat")
    t.say(b"hi")
    t.expect(b"Part\r\nvumo: chat: stream cut off: ")
    t.prompt()
    assert stored(vumo) == (0, [("user", "hi"), ("assistant", "Part")])
    t.press(b"\x04")
    assert t.wait() == 0


def test_401_ends_the_session(vumo, service, signed_in, terminal):
    signed_in(vumo, service)
    service.reply("POST", PATH, status=401, body=b'{"error":"expired"}')
    t = terminal("chat")
    t.say(b"hi")
    assert t.wait() == 1
    assert t.screen.endswith(b"vumo: session expired \xe2\x80\x94 run `vumo login`\r\n")
    assert not vumo.conversation.exists()


def test_not_signed_in_shows_no_prompt(vumo, service, terminal):
    t = terminal("chat", env={"VUMO_API": service.origin})
    assert t.wait() == 1
    assert t.screen == "vumo: not signed in — run `vumo login`\r\n".encode()


def test_signing_out_meanwhile_ends_the_session(vumo, service, signed_in, terminal):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("ok")]))
    t = terminal("chat")
    t.say(b"one")
    t.expect(b"ok\r\n")
    assert vumo.run("logout").code == 0
    t.say(b"two")
    assert t.wait() == 1
    assert t.screen.endswith("vumo: not signed in — run `vumo login`\r\n".encode())
    assert len(service.requests) == 1


# --- what is typed


def test_bytes_that_are_not_utf8_are_sent_as_replacement_characters(vumo, service, signed_in,
                                                                    terminal):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("ok")]))
    t = terminal("chat")
    t.press(b"caf\xe9 \xc3")  # a lone byte, then a character cut in two
    t.settle()
    t.type(b"\xa9 \xff<\r")
    t.expect(b"ok\r\n")
    t.press(b"\x04")
    assert t.wait() == 0
    assert service.last.body == '{"history":null,"message":"caf\ufffd é \ufffd\\u003c",' \
                                '"no_music":true,"thread_id":0}'.encode()
    assert stored(vumo)[1][0] == ("user", "caf\ufffd é \ufffd<")


def test_a_line_over_the_message_limit_is_refused_and_the_session_goes_on(
        vumo, service, signed_in, terminal):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("ok")]))
    t = terminal("chat")
    t.say(b"y" * (MiB + 1))
    t.expect(b"vumo: chat: the message exceeds the 1 MiB limit\r\n", timeout=120)
    t.say(b"short")
    t.expect(b"ok\r\n")
    t.press(b"\x04")
    assert t.wait() == 0
    assert [r.json()["message"] for r in service.requests] == ["short"]


# --- where the conversation does not open


def test_a_message_on_the_command_line_is_one_exchange(vumo, service, signed_in, terminal):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("once")]))
    t = terminal("chat", "hello")
    assert t.wait() == 0
    assert t.screen.endswith(b"once\r\n")
    assert b"> " not in t.screen


def held(t):
    """Waits until vumo holds the keys (the terminal out of line mode)."""
    deadline = time.monotonic() + 20
    while termios.tcgetattr(t.fd)[3] & termios.ICANON:
        assert time.monotonic() < deadline, "the keys are never held"
        time.sleep(0.01)


def test_keys_typed_during_a_one_shot_reply_stay_for_the_shell(vumo, service, signed_in,
                                                                terminal):
    signed_in(vumo, service)
    gate = threading.Event()
    service.on("POST", PATH, sse([text("part "), gate, text("REST")]))
    t = terminal(argv=["/bin/sh", "-c", '"$0" chat hi; read line; echo "shell got [$line]"',
                       VUMO_BIN])
    t.expect(b"part")
    held(t)
    t.type(b"abc")
    t.settle()
    gate.set()
    assert t.expect(b"REST\r\n") == b" REST\r\n"  # nothing typed shows in the reply
    deadline = time.monotonic() + 20
    while termios.tcgetattr(t.fd)[3] & SETTINGS != SETTINGS:  # given back as it was
        assert time.monotonic() < deadline, "the terminal's settings never came back"
        time.sleep(0.01)
    t.type(b"\r")
    t.expect(b"shell got [abc]")
    assert t.wait() == 0


# Ctrl-\\ (SIGQUIT) takes the same road, but would leave a core file.
def test_a_one_shot_reply_ended_by_ctrl_c_gives_the_terminal_back(vumo, service, signed_in,
                                                                  terminal):
    signed_in(vumo, service)
    gate = threading.Event()
    service.on("POST", PATH, sse([text("part "), gate]))
    t = terminal("chat", "hi")
    t.expect(b"part")
    held(t)
    os.write(t.fd, b"\x03")  # the program may end before the echo could be read
    assert t.wait() == -signal.SIGINT
    gate.set()
    assert termios.tcgetattr(t.fd)[3] & SETTINGS == SETTINGS


@pytest.mark.parametrize("args", [["--json"], ["--events"], ["  "], ["--new", ""]])
def test_json_events_and_blank_words_stay_the_usage_error(vumo, service, signed_in, terminal,
                                                          args):
    signed_in(vumo, service)
    t = terminal("chat", *args)
    assert t.wait() == 1
    assert t.screen == b'vumo: usage: vumo chat "book a bike ride from home to office"\r\n'
