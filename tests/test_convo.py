"""The conversation memory around `vumo chat`: what the request carries
from conversation.json, and what the record step writes back."""

import json
import re
import stat
from datetime import datetime, timedelta, timezone

import pytest

from vumo_devservice import sse

PATH = "/v1/chat/stream"
RFC3339 = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d)")


def stream(reply="answer", thread_id=None):
    events = [{"type": "text", "delta": reply}]
    if thread_id is not None:
        events.append({"type": "done", "thread_id": thread_id})
    return sse(events)


def messages(n):
    return [{"role": "assistant" if i % 2 else "user", "content": f"m{i}"} for i in range(n)]


def ago(**delta):
    """RFC 3339 text of a moment relative to now, shown at +05:30."""
    india = timezone(timedelta(hours=5, minutes=30))
    return (datetime.now(india) - timedelta(**delta)).isoformat()


def write_convo(vumo, thread_id=4, history=None, at=None, raw=None):
    vumo.config_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
    if raw is None:
        record = {"thread_id": thread_id, "history": messages(2) if history is None else history,
                  "at": ago(minutes=1) if at is None else at}
        raw = json.dumps(record, indent=2)
    vumo.conversation.write_text(raw)
    return vumo.conversation.read_bytes()


@pytest.fixture
def chat(vumo, service, signed_in):
    """Runs `vumo chat` with `args` against a stream of `reply`; returns the
    result and the request body that was sent."""
    signed_in(vumo, service)

    def run(*args, reply="answer", thread_id=None):
        service.on("POST", PATH, stream(reply, thread_id))
        r = vumo.run("chat", *args)
        return r, service.last.json()

    return run


def test_first_chat_creates_the_file(vumo, chat):
    r, sent = chat("hello  there ", thread_id=77)
    assert r.code == 0, r.stderr
    assert (sent["thread_id"], sent["history"]) == (0, None)
    content = vumo.conversation.read_text()
    at = json.loads(content)["at"]
    assert content == ('{\n  "thread_id": 77,\n  "history": [\n    {\n      "role": "user",\n'
                       '      "content": "hello  there"\n    },\n    {\n      "role": "assistant",\n'
                       '      "content": "answer"\n    }\n  ],\n  "at": "' + at + '"\n}')
    assert RFC3339.fullmatch(at), at
    recorded = datetime.fromisoformat(at.replace("Z", "+00:00"))
    assert abs((datetime.now(timezone.utc) - recorded).total_seconds()) < 60
    assert stat.S_IMODE(vumo.conversation.stat().st_mode) == 0o600
    assert stat.S_IMODE(vumo.config_dir.stat().st_mode) == 0o700


def test_the_next_chat_continues_the_thread(vumo, chat):
    chat("one", reply="first", thread_id=5)
    r, sent = chat("two", reply="second")
    assert sent["thread_id"] == 5
    assert sent["history"] == [{"role": "user", "content": "one"},
                               {"role": "assistant", "content": "first"}]
    record = json.loads(vumo.conversation.read_text())
    assert record["thread_id"] == 5
    assert [m["content"] for m in record["history"]] == ["one", "first", "two", "second"]


# Moments relative to now are worked out when the test runs, not when the
# suite is collected, however long the earlier tests take.
@pytest.mark.parametrize("at, fresh", [
    ({"minutes": 29, "seconds": 45}, True),
    ({"minutes": 30, "seconds": 15}, False),
    ({"days": -1}, True),  # recorded in the future
    ("2025-03-14T09:26:53.58979+05:30", False),
    ("absent", False),
    (None, False),
    ("yesterday", False),
    (1741924613, False),
])
def test_memory_expires_thirty_minutes_after_the_last_exchange(vumo, chat, at, fresh):
    if isinstance(at, dict):
        at = ago(**at)
    record = {"thread_id": 4, "history": messages(2), "at": at}
    if at == "absent":
        del record["at"]
    write_convo(vumo, raw=json.dumps(record, indent=2))
    _, sent = chat("hi")
    if fresh:
        assert (sent["thread_id"], sent["history"]) == (4, messages(2))
    else:
        assert (sent["thread_id"], sent["history"]) == (0, None)
        assert len(json.loads(vumo.conversation.read_text())["history"]) == 2


@pytest.mark.parametrize("raw", ["not json at all", "", "[]", '{"thread_id": "4"}'])
def test_damaged_files_start_afresh(vumo, chat, raw):
    write_convo(vumo, raw=raw)
    r, sent = chat("hi")
    assert r.code == 0
    assert (sent["thread_id"], sent["history"]) == (0, None)


def test_keys_in_other_letter_cases_and_an_empty_history(vumo, chat):
    write_convo(vumo, raw='{"Thread_ID": 8, "HISTORY": [], "At": "%s", "extra": 1}'
                % ago(minutes=2))
    _, sent = chat("hi")
    assert (sent["thread_id"], sent["history"]) == (8, [])


@pytest.mark.parametrize("before, first", [(20, "m2"), (25, "m7")])
def test_history_is_cut_to_the_last_twenty_messages(vumo, chat, before, first):
    write_convo(vumo, history=messages(before))
    _, sent = chat("hi")
    assert sent["history"] == messages(before)  # sent whole, however long
    history = json.loads(vumo.conversation.read_text())["history"]
    assert len(history) == 20
    assert history[0]["content"] == first
    assert history[-2:] == [{"role": "user", "content": "hi"},
                            {"role": "assistant", "content": "answer"}]


@pytest.mark.parametrize("thread_id, stored", [(None, 0), (61, 61)])
def test_new_starts_afresh_and_replaces_the_file(vumo, chat, thread_id, stored):
    write_convo(vumo, thread_id=4, history=messages(6))
    _, sent = chat("--new", "hi", thread_id=thread_id)
    assert (sent["thread_id"], sent["history"]) == (0, None)
    record = json.loads(vumo.conversation.read_text())
    assert record["thread_id"] == stored
    assert record["history"] == [{"role": "user", "content": "hi"},
                                 {"role": "assistant", "content": "answer"}]


@pytest.mark.parametrize("status", [401, 500])
def test_new_with_a_failed_exchange_leaves_the_file(vumo, service, signed_in, status):
    signed_in(vumo, service)
    before = write_convo(vumo, thread_id=4)
    service.reply("POST", PATH, status=status, body=b"{}")
    r = vumo.run("chat", "--new", "hi")
    assert r.code == 1
    assert vumo.conversation.read_bytes() == before
    # The old thread is still there for the next chat without --new.
    service.on("POST", PATH, stream())
    assert vumo.run("chat", "again").code == 0
    assert service.last.json()["thread_id"] == 4


def test_a_white_space_reply_is_stored_empty(vumo, chat):
    r, _ = chat("hi", reply=" \n\t ")
    assert r.out == b" \n\t "
    assert json.loads(vumo.conversation.read_text())["history"][1] == {
        "role": "assistant", "content": ""}


def test_an_unwritable_configuration_directory_does_not_fail_the_chat(vumo, service):
    blocker = vumo.root / "blocker"
    blocker.write_text("a file where the directory should be")
    service.on("POST", PATH, stream("still here"))
    r = vumo.run("chat", "hi", env={"VUMO_CONFIG_DIR": str(blocker / "vumo"),
                                    "VUMO_API": service.origin, "VUMO_TOKEN": "t"})
    assert (r.code, r.out, r.err) == (0, b"still here\n", b"")


def test_a_conversation_file_that_cannot_be_replaced_stays(vumo, chat):
    vumo.conversation.mkdir()  # a directory in the file's place
    r, sent = chat("hi")
    assert (r.code, r.out, r.err) == (0, b"answer\n", b"")
    assert sent["history"] is None
    assert vumo.conversation.is_dir()


MiB = 1024 * 1024
FILE_LIMIT = 16 * MiB


# "<" takes six bytes once written: what the service sent fits the reader,
# what the file would hold does not.
@pytest.mark.parametrize("old, reply, kept", [
    # Not even the new exchange fits: the history goes, the thread stays.
    (messages(2), "<" * (3 * MiB), []),
    # The oldest go, the newest stay.
    ([{"role": "user", "content": "old"}, {"role": "assistant", "content": "<" * (2 * MiB)}],
     "<" * MiB, [{"role": "user", "content": "hi"}, {"role": "assistant", "content": "<" * MiB}]),
    ([{"role": "assistant", "content": "<" * (2 * MiB)}, {"role": "user", "content": "&" * 100}],
     "<" * MiB, [{"role": "user", "content": "&" * 100}, {"role": "user", "content": "hi"},
                 {"role": "assistant", "content": "<" * MiB}]),
])
def test_the_file_never_outgrows_its_reader(vumo, chat, old, reply, kept):
    write_convo(vumo, thread_id=4, history=old)
    r, _ = chat("hi", reply=reply, thread_id=9)
    assert r.code == 0, r.stderr
    assert vumo.conversation.stat().st_size <= FILE_LIMIT
    assert json.loads(vumo.conversation.read_text())["history"] == kept
    _, sent = chat("again")
    assert (sent["thread_id"], sent["history"]) == (9, kept)
