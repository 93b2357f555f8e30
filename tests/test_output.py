"""Standard output that fails: a full device, a reader that has gone, a
slow non-blocking pipe. A failed write fails the command with one clear
line, chat still records the whole exchange, and no byte the reader waits
for is lost. Standard error that fails changes nothing."""

import fcntl
import json
import os
import subprocess
import threading
import time

import pytest

from conftest import VUMO_BIN
from vumo_devservice import sse

FULL = b"vumo: write standard output: no space left on device\n"
CHAT = "/v1/chat/stream"
BOOKED = (42, [("user", "book"), ("assistant", "Booked a bike.")])


def text(delta):
    return {"type": "text", "delta": delta}


def done(thread_id):
    return {"type": "done", "thread_id": thread_id}


def boom():
    return {"type": "error", "message": "boom"}


def launch(vumo, *args, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
    return subprocess.Popen([VUMO_BIN, *args], env=vumo.environment(), cwd=vumo.root,
                            stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)


def run(vumo, *args, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
    """The status and the captured streams (None where not captured)."""
    p = launch(vumo, *args, stdout=stdout, stderr=stderr)
    out, err = p.communicate(timeout=60)
    return p.returncode, out, err


def recorded(vumo):
    """The conversation file's thread and history as (role, content) pairs."""
    record = json.loads(vumo.conversation.read_text())
    return record["thread_id"], [(m["role"], m["content"]) for m in record["history"]]


def serve(vumo, service, signed_in, *last):
    """A device listing, and a chat reply to "book" that ends with thread 42
    (and then `last`)."""
    signed_in(vumo, service)
    service.reply("GET", "/v1/devices", json={"devices": [{"name": "Hall", "online": True}]})
    service.on("POST", CHAT, sse([text("Booked "), text("a bike."), done(42), *last]))


# --- a full device


@pytest.mark.parametrize("args, last", [
    (["devices"], []), (["version"], []), (["help"], []),
    ([], []),  # the usage text of a bare `vumo`
    (["chat", "book"], []), (["chat", "book", "--json"], []),
    # The write failure is the line shown, not the stream's own error.
    (["chat", "book"], [boom()]),
])
def test_full_device_fails_with_one_line(vumo, service, signed_in, args, last):
    serve(vumo, service, signed_in, *last)
    with open("/dev/full", "wb") as full:
        assert run(vumo, *args, stdout=full) == (1, None, FULL)
    if args[:1] == ["chat"]:
        assert recorded(vumo) == BOOKED


# --- a reader that has gone


def test_listing_into_a_closed_pipe_fails_quietly(vumo, service, signed_in):
    serve(vumo, service, signed_in)
    r, w = os.pipe()
    os.close(r)
    try:
        assert run(vumo, "devices", stdout=w) == (1, None, b"")  # not killed by SIGPIPE
    finally:
        os.close(w)


@pytest.mark.parametrize("last, err", [
    ([], b""),
    ([boom()], b"vumo: boom\n"),  # the command's own error still shows, once
])
def test_chat_reads_to_the_end_and_records_after_the_reader_left(vumo, service, signed_in,
                                                                 last, err):
    signed_in(vumo, service)
    gate = threading.Event()
    service.on("POST", CHAT, sse([text("Booked "), gate, text("a bike."), done(42), *last]))
    r, w = os.pipe()
    proc = launch(vumo, "chat", "book", stdout=w)
    os.close(w)
    try:
        assert os.read(r, 1) == b"B"  # as `head -c1` does, then leave
    finally:
        os.close(r)
    gate.set()
    _, stderr = proc.communicate(timeout=60)
    assert (proc.returncode, stderr) == (1, err)
    assert recorded(vumo) == BOOKED


# --- a slow reader on a non-blocking pipe


def test_non_blocking_pipe_receives_a_large_reply_whole(vumo, service, signed_in):
    signed_in(vumo, service)
    value = "0123456789abcdef" * (3 * 1024 * 1024 // 16)
    service.reply("GET", "/v1/me", json={"v": value})
    r, w = os.pipe()
    fcntl.fcntl(w, fcntl.F_SETFL, fcntl.fcntl(w, fcntl.F_GETFL) | os.O_NONBLOCK)
    proc = launch(vumo, "whoami", stdout=w)
    os.close(w)
    got = bytearray()
    with os.fdopen(r, "rb", buffering=0) as reader:
        while piece := reader.read(16384):
            got += piece
            time.sleep(0.001)  # keeps the pipe full, so writes meet EAGAIN
    _, stderr = proc.communicate(timeout=60)
    assert (proc.returncode, stderr) == (0, b"")
    assert bytes(got) == ('{\n  "v": "' + value + '"\n}\n').encode()


# --- standard error that fails


@pytest.mark.parametrize("args, code, out", [
    (["version"], 0, b"vumo 0.1.0\n"),
    (["logout"], 0, b""),  # "Signed out." goes to standard error
    (["chat"], 1, b""),  # a usage error keeps its status
])
def test_failing_standard_error_is_ignored(vumo, args, code, out):
    with open("/dev/full", "wb") as full:
        assert run(vumo, *args, stderr=full) == (code, out, None)


# --- standard output closed before the start


def test_closed_standard_output_fails_and_reaches_no_file(vumo, service, signed_in):
    """A closed descriptor 1 is not handed to the first file opened, so a
    listing neither lands in a state file nor passes for success."""
    serve(vumo, service, signed_in)
    before = vumo.credentials.read_bytes()
    p = subprocess.run([VUMO_BIN, "devices"], env=vumo.environment(), cwd=vumo.root,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1), timeout=60)
    assert (p.returncode, p.stderr) == (1, b"vumo: write standard output: bad file descriptor\n")
    assert vumo.credentials.read_bytes() == before
