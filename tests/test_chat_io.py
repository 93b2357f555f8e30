"""`vumo chat` and its surroundings: a message from a pipe, tool notices
without colour under NO_COLOR, and the waiting indicator, which shows on a
terminal only."""

import fcntl
import json
import os
import pty
import re
import select
import signal
import subprocess
import threading
import time

import pytest

from conftest import VUMO_BIN, rfc3339_now, run_on_terminals
from vumo_devservice import pause, sse

USAGE = 'vumo: usage: vumo chat "book a bike ride from home to office"\n'
PATH = "/v1/chat/stream"
MiB = 1024 * 1024


def text(delta):
    return {"type": "text", "delta": delta}


@pytest.fixture
def replying(vumo, service, signed_in):
    """A signed-in vumo whose service answers every chat with "ok"."""
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text("ok"), {"type": "done", "thread_id": 3}]))
    return service


# --- the message from a pipe

@pytest.mark.parametrize("args, piped, message", [
    ([], b"book a bike ride from home to office\n", "book a bike ride from home to office"),
    ([], b"first line\nsecond line\r\n\r\n\n", "first line\nsecond line"),
    ([], b"  keep the margin \n", "  keep the margin "),
    ([], b"no line end", "no line end"),
    (["--new"], b"fresh\n", "fresh"),
    ([], b"x" * MiB, "x" * MiB),
    (["hello"], b"never read\n", "hello"),
    (["--new", "hello", "there"], b"never read\n", "hello there"),
])
def test_the_message_comes_from_a_pipe_without_words(vumo, replying, args, piped, message):
    r = vumo.run("chat", *args, input=piped)
    assert (r.code, r.out) == (0, b"ok\n"), r.stderr
    assert replying.last.json()["message"] == message
    assert json.loads(vumo.conversation.read_text())["history"][0]["content"] == message


@pytest.mark.parametrize("piped", [b"", b"\n", b"\r\n\n", b"  \t\n"])
def test_empty_input_is_the_usage_error(vumo, replying, piped):
    r = vumo.run("chat", input=piped)
    assert (r.code, r.out, r.stderr) == (1, b"", USAGE)
    assert replying.requests == []


def test_more_than_a_mebibyte_is_refused_and_nothing_sent(vumo, replying):
    r = vumo.run("ask", "--new", input=b"x" * MiB + b"\n")
    assert (r.code, r.out) == (1, b"")
    assert r.stderr == "vumo: chat: the message on standard input exceeds the 1 MiB limit\n"
    assert replying.requests == []
    assert not vumo.conversation.exists()


def run_with_stdin(vumo, args, stdin_fd, feed=None, env=None):
    """Runs vumo with standard input on `stdin_fd`; `feed()`, when given,
    writes to the other end of a pipe while vumo runs."""
    p = subprocess.Popen([VUMO_BIN, *args], stdin=stdin_fd, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=vumo.environment(env), cwd=vumo.root)
    if feed:
        feed()
    out, err = p.communicate(timeout=60)
    return p.returncode, out, err.decode()


@pytest.mark.parametrize("source", ["over 1 MiB", "directory"])
def test_events_end_with_the_result_line_when_standard_input_fails(vumo, replying, tmp_path,
                                                                  source):
    # The thread the exchange would have gone on with.
    vumo.conversation.write_text(json.dumps({"thread_id": 5, "history": None,
                                             "at": rfc3339_now()}))
    if source == "directory":
        fd = os.open(tmp_path, os.O_RDONLY)
        error = "read standard input: is a directory"
        code, out, err = run_with_stdin(vumo, ["chat", "--events"], fd)
        os.close(fd)
    else:
        error = "chat: the message on standard input exceeds the 1 MiB limit"
        r = vumo.run("chat", "--events", input=b"x" * (MiB + 1))
        code, out, err = r.code, r.out, r.stderr
    assert (code, err) == (1, f"vumo: {error}\n")
    assert json.loads(out) == {"type": "result", "error": error, "reply": "", "thread_id": 5,
                               "tool_results": None, "tools": None}
    assert out.count(b"\n") == 1 and out.endswith(b"}\n")
    assert replying.requests == []


def slow_nonblocking_pipe(pieces):
    """A pipe whose reading end, vumo's standard input, does not block, and
    a function that writes `pieces` into it slowly, then closes it."""
    read_end, write_end = os.pipe()
    flags = fcntl.fcntl(read_end, fcntl.F_GETFL)
    fcntl.fcntl(read_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)

    def feed():
        os.close(read_end)
        for piece in pieces:
            time.sleep(0.3)
            os.write(write_end, piece)
        os.close(write_end)

    return read_end, feed


def test_a_non_blocking_standard_input_is_waited_for(vumo, replying):
    stdin, feed = slow_nonblocking_pipe([b"book a ride ", b"to office\n"])
    code, out, err = run_with_stdin(vumo, ["chat"], stdin, feed)
    assert (code, out, err) == (0, b"ok\n", "")
    assert replying.last.json()["message"] == "book a ride to office"


def test_a_prompt_waits_for_a_non_blocking_standard_input(vumo, service):
    service.reply("POST", "/v1/auth/start", json={"sent": True})
    service.reply("POST", "/v1/auth/verify", json={"session_token": "tok"})
    stdin, feed = slow_nonblocking_pipe([b"98765", b"43210\n", b"123", b"456\n"])
    code, _, err = run_with_stdin(vumo, ["login"], stdin, feed, env={"VUMO_API": service.origin})
    assert code == 0, err
    assert [r.body for r in service.requests] == [b'{"phone":"+919876543210"}',
                                                  b'{"code":"123456","phone":"+919876543210"}']


@pytest.mark.parametrize("args, usage", [
    (["chat"], USAGE),
    (["do"], 'vumo: usage: vumo do "turn off the fan"\n'),
    (["chat", "  "], USAGE),
])
def test_a_terminal_without_words_is_still_the_usage_error(vumo, replying, args, usage):
    leader, follower = pty.openpty()
    try:
        p = subprocess.run([VUMO_BIN, *args], stdin=follower, capture_output=True,
                           env=vumo.environment(), cwd=vumo.root, timeout=60)
    finally:
        os.close(follower)
        os.close(leader)
    assert (p.returncode, p.stdout, p.stderr.decode()) == (1, b"", usage)
    assert replying.requests == []


# --- colour: dim tool notices only where they can show

DIM = b"\x1b[2m[rides]\x1b[0m\r\n"
PLAIN_ON_TERMINAL = b"[rides]\r\n"
PLAIN = b"[rides]\n"


@pytest.mark.parametrize("err_tty, env, notice", [
    (True, {}, DIM),
    (True, {"NO_COLOR": "", "TERM": "xterm-256color"}, DIM),  # empty counts as unset
    (True, {"TERM": ""}, DIM),
    (True, {"NO_COLOR": "1"}, PLAIN_ON_TERMINAL),
    (True, {"NO_COLOR": "0"}, PLAIN_ON_TERMINAL),  # any value at all
    (True, {"TERM": "dumb"}, PLAIN_ON_TERMINAL),
    (False, {}, PLAIN),  # a pipe never gets the escapes
], ids=["terminal", "empty NO_COLOR", "empty TERM", "NO_COLOR=1", "NO_COLOR=0", "TERM=dumb",
        "pipe"])
def test_tool_notices_are_dim_only_on_a_terminal_that_wants_colour(vumo, service, signed_in,
                                                                   err_tty, env, notice):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([{"type": "tool", "tool": "rides"}, text("Booked.")]))
    code, out, err = run_on_terminals(vumo, ["chat", "book"], stdout_tty=False,
                                      stderr_tty=err_tty, env=env)
    assert (code, out) == (0, b"Booked.\n")
    assert INDICATOR.sub(b"", err, count=1) == notice


def test_a_log_file_gets_plain_notices(vumo, service, signed_in, tmp_path):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([{"type": "tool", "tool": "rides"}, text("Booked.")]))
    with open(tmp_path / "log", "wb") as log:
        p = subprocess.run([VUMO_BIN, "chat", "book"], stdin=subprocess.DEVNULL,
                           stdout=log, stderr=log, env=vumo.environment(), cwd=vumo.root,
                           timeout=60)
    assert (p.returncode, (tmp_path / "log").read_bytes()) == (0, b"[rides]\nBooked.\n")


# --- reply text wrapped to the window on a terminal

BIKE = ["The bike is 4 min", "utes away and costs ₹84. ", "Book it?"]
BIKE_AT_20 = "The bike is 4\r\nminutes away and\r\ncosts ₹84. Book it?\r\n".encode()
WIDE = ["日本語の テキ", "スト です"]


@pytest.mark.parametrize("deltas, columns, env, screen", [
    (BIKE, 20, {}, BIKE_AT_20),
    (BIKE, 20, {"COLUMNS": "60"}, BIKE_AT_20),  # the window's own size comes first
    (BIKE, 0, {"COLUMNS": "20"}, BIKE_AT_20),  # a terminal that reports no size
    (BIKE, 0, {"COLUMNS": "twenty"}, "".join(BIKE).encode() + b"\r\n"),
    (BIKE, 0, {}, "".join(BIKE).encode() + b"\r\n"),  # no width known: as it comes
    # Wide characters take two columns.
    (WIDE, 10, {}, "日本語の\r\nテキスト\r\nです\r\n".encode()),
    # Line ends in the reply start a line over; a word wider than the window
    # is not cut, and a control character shows in caret form.
    (["Links:\n  https://vumo.example/rides/84 ok\x1b[2J"], 12, {},
     b"Links:\r\n  https://vumo.example/rides/84\r\nok^[[2J\r\n"),
], ids=["20 columns", "size before COLUMNS", "COLUMNS", "COLUMNS not a number", "no width",
        "wide characters", "line ends, long word, control"])
def test_reply_text_wraps_at_word_boundaries_on_a_terminal(vumo, service, signed_in, deltas,
                                                           columns, env, screen):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text(d) for d in deltas]))
    code, out, err = run_on_terminals(vumo, ["chat", "hi"], stderr_tty=False, columns=columns,
                                      env=env)
    assert (code, out, err) == (0, screen, b"")


def test_pipes_and_files_get_the_exact_bytes_whatever_the_width(vumo, service, signed_in,
                                                                tmp_path):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([text(d) for d in BIKE + WIDE]))
    exact = "".join(BIKE + WIDE).encode() + b"\n"
    r = vumo.run("chat", "hi", env={"COLUMNS": "10"})
    assert (r.code, r.out) == (0, exact)
    with open(tmp_path / "out", "wb") as out:
        p = subprocess.run([VUMO_BIN, "chat", "hi"], stdin=subprocess.DEVNULL, stdout=out,
                           env=vumo.environment({"COLUMNS": "10"}), cwd=vumo.root, timeout=60)
    assert (p.returncode, (tmp_path / "out").read_bytes()) == (0, exact)


# --- the waiting indicator

# The frames, each from the start of the line, and the blanking that ends
# them: nothing else may come before the first output of the exchange.
INDICATOR = re.compile(rb"((?:\rThinking[. ]{3})+)\r {11}\r")


def run_on_terminal(vumo, args, stdout_too):
    """Runs vumo with standard error (and standard output, if `stdout_too`)
    on a pseudo-terminal; returns (status, terminal bytes, stdout bytes)."""
    leader, follower = pty.openpty()
    proc = subprocess.Popen([VUMO_BIN, *args], stdin=subprocess.DEVNULL,
                            stdout=follower if stdout_too else subprocess.PIPE,
                            stderr=follower, env=vumo.environment(), cwd=vumo.root)
    os.close(follower)
    seen = b""
    try:
        while True:
            ready, _, _ = select.select([leader], [], [], 30)
            assert ready, f"the terminal stayed silent: {seen!r}"
            try:
                piece = os.read(leader, 65536)
            except OSError:  # EIO: the last writer is gone
                break
            if not piece:
                break
            seen += piece
        out = b"" if stdout_too else proc.stdout.read()
        return proc.wait(30), seen, out
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if proc.stdout:
            proc.stdout.close()
        os.close(leader)


def test_the_indicator_shows_until_the_reply_and_is_erased_first(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([pause(2.5), {"type": "tool", "tool": "rides"},
                                  text("Booked.")]))
    code, screen, _ = run_on_terminal(vumo, ["chat", "book"], stdout_too=True)
    assert code == 0
    shown = INDICATOR.match(screen)
    assert shown, screen
    # It moves while the service thinks: ticks from the transfer drive it.
    frames = shown.group(1).split(b"\r")[1:]
    assert len(set(frames)) >= 2, frames
    assert screen[shown.end():] == b"\x1b[2m[rides]\x1b[0m\r\nBooked.\r\n"


@pytest.mark.parametrize("reply, after", [
    (sse([text("ok")], status=500), b"vumo: chat: 500 data: {\"type\":\"text\",\"delta\":\"ok\"}"),
    (sse([]), b""),
])
def test_the_indicator_is_erased_when_the_exchange_ends_without_output(
        vumo, service, signed_in, reply, after):
    signed_in(vumo, service)
    service.on("POST", PATH, reply)
    code, screen, _ = run_on_terminal(vumo, ["chat", "--json", "hi"], stdout_too=False)
    shown = INDICATOR.match(screen)
    assert shown, screen
    assert screen[shown.end():] == (after + b"\r\n" if after else b"")


TOOL = {"type": "tool", "tool": "rides"}
NOTICE = b"\x1b[2m[rides]\x1b[0m\r\n"
WAITING = b"<waiting>"


@pytest.mark.parametrize("args, events, screen", [
    # A tool runs: the indicator comes back under its notice until the text.
    (["chat", "book"], [TOOL, pause(2.5), text("Booked.")],
     NOTICE + WAITING + b"Booked.\r\n"),
    (["chat", "book"], [TOOL, {"type": "tool_result", "tool_result": {}}, pause(2.5),
                        text("Booked.")],
     NOTICE + WAITING + b"Booked.\r\n"),
    (["chat", "book"], [TOOL, pause(1.5), text(""), pause(1.5), text("Booked.")],
     NOTICE + WAITING + b"Booked.\r\n"),
    (["chat", "book"], [TOOL, pause(2.5), TOOL, pause(2.5), text("Booked.")],
     NOTICE + WAITING + NOTICE + WAITING + b"Booked.\r\n"),
    # A pause inside the text itself, or a tool answered at once, shows none.
    (["chat", "book"], [text("Checking. "), pause(2.5), TOOL, text("Booked.")],
     b"Checking. " + NOTICE + b"Booked.\r\n"),
    # The JSON view shows nothing until the end: the indicator waits for the
    # first piece only.
    (["chat", "--json", "book"], [TOOL, pause(2.5), text("Booked.")], None),
], ids=["tool", "tool and its result", "empty text keeps it", "two tools", "no pause",
        "json"])
def test_the_indicator_also_runs_while_a_reply_pauses_after_a_tool_notice(
        vumo, service, signed_in, args, events, screen):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([pause(1.5)] + events))
    code, shown, _ = run_on_terminal(vumo, args, stdout_too=True)
    assert code == 0
    first = INDICATOR.match(shown)
    assert first, shown
    rest = INDICATOR.sub(WAITING, shown[first.end():])
    if screen is None:
        assert WAITING not in rest and rest.startswith(b"{"), rest
    else:
        assert rest == screen


@pytest.mark.parametrize("signo", [signal.SIGTERM, signal.SIGHUP])
def test_the_indicator_is_erased_before_a_signal_ends_the_program(vumo, service, signed_in,
                                                                  signo):
    signed_in(vumo, service)
    gate = threading.Event()
    service.on("POST", PATH, lambda req, resp: resp.wait(gate))
    leader, follower = pty.openpty()
    proc = subprocess.Popen([VUMO_BIN, "chat", "book"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=follower, env=vumo.environment(),
                            cwd=vumo.root)
    # The follower stays open here too: the terminal does not hang up when
    # vumo ends, and what it wrote last stays readable.
    screen = b""
    try:
        while b"Thinking" not in screen:
            assert select.select([leader], [], [], 30)[0], screen
            screen += os.read(leader, 65536)
        proc.send_signal(signo)
        assert proc.wait(30) == -signo
        while select.select([leader], [], [], 0.5)[0]:
            screen += os.read(leader, 65536)
    finally:
        gate.set()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdout.close()
        os.close(follower)
        os.close(leader)
    assert INDICATOR.fullmatch(screen), screen


def test_the_indicator_goes_to_the_terminal_only(vumo, service, signed_in, tmp_path):
    signed_in(vumo, service)
    service.on("POST", PATH, sse([pause(1.5), text("Booked.")]))
    # Standard error on a terminal: the reply on the pipe stays clean.
    code, screen, out = run_on_terminal(vumo, ["chat", "book"], stdout_too=False)
    assert (code, out) == (0, b"Booked.\n")
    assert INDICATOR.fullmatch(screen), screen
    # Standard error on a pipe, then in a file: no trace of it.
    r = vumo.run("chat", "book")
    assert (r.code, r.out, r.err) == (0, b"Booked.\n", b"")
    with open(tmp_path / "err", "wb") as err:
        p = subprocess.run([VUMO_BIN, "chat", "book"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=err, env=vumo.environment(),
                           cwd=vumo.root, timeout=60)
    assert (p.returncode, p.stdout, (tmp_path / "err").read_bytes()) == (0, b"Booked.\n", b"")
