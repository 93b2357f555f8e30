"""The strict command line: each command's own flags, an unknown flag
refused before anything is sent, read or written, "--" ending the flags,
and sign-in that never prompts under --no-prompt."""

import json
import os
import subprocess

import pytest

from conftest import VUMO_BIN, rfc3339_now

CHAT_USAGE = 'usage: vumo {} [--new] [--events] [--json] ["<message>"]\n'
LOGIN_USAGE = "usage: vumo login [--phone +91XXXXXXXXXX] [--code 123456] [--no-prompt]\n"
SKILL_USAGE = "usage: vumo install-skill [--harness claude-code|codex|all] [--print]\n"
MEMORY_USAGE = ("usage: vumo memory [list | add <place|preference|note> <key> <value> | "
                "forget <id>] [--json]\n")

# The words after vumo, and what standard error says.
UNKNOWN_FLAGS = {
    "the slip of the report": (
        ["chat", "--nwe", "yes book it"],
        "unknown flag --nwe for chat (did you mean --new?)\n" + CHAT_USAGE.format("chat")),
    "named by the alias used": (
        ["ride", "--evnets", "home"],
        "unknown flag --evnets for ride (did you mean --events?)\n" + CHAT_USAGE.format("ride")),
    "after --json and the message": (
        ["--json", "ask", "hi", "--jsno"],
        "unknown flag --jsno for ask (did you mean --json?)\n" + CHAT_USAGE.format("ask")),
    "a switch given a value": (
        ["chat", "--new=1", "hi"],
        "unknown flag --new=1 for chat (did you mean --new?)\n" + CHAT_USAGE.format("chat")),
    "a flag of another command": (
        ["chat", "--phone", "98765"], "unknown flag --phone for chat\n" + CHAT_USAGE.format("chat")),
    "login": (
        ["login", "--phnoe", "9876543210", "--code", "1"],
        "unknown flag --phnoe for login (did you mean --phone?)\n" + LOGIN_USAGE),
    "login, with =": (
        ["login", "--cdoe=123456"],
        "unknown flag --cdoe=123456 for login (did you mean --code?)\n" + LOGIN_USAGE),
    "login --noprompt": (
        ["login", "--phone", "9876543210", "--noprompt"],
        "unknown flag --noprompt for login (did you mean --no-prompt?)\n" + LOGIN_USAGE),
    "install-skill": (
        ["install-skill", "--harnes", "codex"],
        "unknown flag --harnes for install-skill (did you mean --harness?)\n" + SKILL_USAGE),
    "install-skill --print=yes": (
        ["install-skill", "--print=yes"],
        "unknown flag --print=yes for install-skill (did you mean --print?)\n" + SKILL_USAGE),
    "memory value": (
        ["memory", "add", "note", "k", "--verbose"],
        "unknown flag --verbose for memory\n" + MEMORY_USAGE),
    "do": (["do", "fan", "--off"],
           'unknown flag --off for do\nusage: vumo do [--json] ["<command>"]\n'),
    "devices": (["boxes", "--jsn"],
                "unknown flag --jsn for boxes (did you mean --json?)\nusage: vumo boxes [--json]\n"),
    "whoami": (["me", "--all"], "unknown flag --all for me\nusage: vumo me [--json]\n"),
    "logout": (["logout", "--force"], "unknown flag --force for logout\nusage: vumo logout\n"),
    "version": (["version", "--short"], "unknown flag --short for version\nusage: vumo version\n"),
    "the help word": (["--help", "--all"], "unknown flag --all for --help\nusage: vumo --help\n"),
    "a word with a space": (["chat", "--new hello"],
                            "unknown flag --new hello for chat\n" + CHAT_USAGE.format("chat")),
}


def run_on_file_input(vumo, args, folder, env=None):
    """Runs vumo with standard input on a file in `folder`; returns the
    result and how far the program read into it (the offset is shared with
    the child)."""
    path = folder / "input"
    path.write_bytes(b"+919876543210\n123456\nyes\n")
    with open(path, "rb") as f:
        p = subprocess.run([VUMO_BIN, *args], stdin=f, capture_output=True, timeout=30,
                           env=vumo.environment(env), cwd=vumo.root)
        return p, os.lseek(f.fileno(), 0, os.SEEK_CUR)


@pytest.mark.parametrize("args, err", UNKNOWN_FLAGS.values(), ids=UNKNOWN_FLAGS.keys())
def test_an_unknown_flag_stops_the_command(vumo, settled, tmp_path_factory, args, err):
    p, read = run_on_file_input(vumo, args, tmp_path_factory.mktemp("input"))
    assert (p.returncode, p.stdout, p.stderr.decode()) == (2, b"", "vumo: " + err)
    assert settled.connections == 0
    assert read == 0


NOT_A_NUMBER = " is not a phone number: give 10 digits or +country code and number\n"


@pytest.mark.parametrize("args, err", [
    (["login", "--no-prompt"], "vumo: login: --no-prompt needs --phone\n"),
    (["login", "--phone", "none", "--no-prompt"], 'vumo: "none"' + NOT_A_NUMBER),
    (["login", "--no-prompt", "--phone="], 'vumo: ""' + NOT_A_NUMBER),
    (["login", "--no-prompt", "--code", "123456"], "vumo: login: --no-prompt needs --phone\n"),
    (["login", "--no-prompt", "--", "--phone", "9876543210"],
     'vumo: ignoring "--phone" "9876543210" (login takes only flags)\n'
     "vumo: login: --no-prompt needs --phone\n"),
])
def test_no_prompt_without_a_phone_reads_nothing(vumo, settled, tmp_path_factory, args, err):
    p, read = run_on_file_input(vumo, args, tmp_path_factory.mktemp("input"))
    assert (p.returncode, p.stdout) == (1, b"")
    assert p.stderr.decode() == err
    assert (read, settled.connections) == (0, 0)


def chat_reply(service):
    service.reply("POST", "/v1/chat/stream", body=b'data: {"type":"text","delta":"ok"}\n\n')


# The words after vumo, then what reaches the service: the chat message,
# and whether the saved thread went with it.
ORDINARY_WORDS = {
    "a flag after -- is text": (["chat", "--", "--new"], "--new", True),
    "every word after -- is text": (
        ["chat", "--new", "go", "--", "--json", "--events", "--", "-h"],
        "go --json --events -- -h", False),
    "--json after -- is text": (["--json", "ask", "--", "--json"], "--json", True),
    "single-dash words are text": (["chat", "-5", "degrees", "-", "-new"], "-5 degrees - -new", True),
    "the value of a flag is not checked": (["chat", "what", "does", "--", "--nwe", "mean"],
                                           "what does --nwe mean", True),
}


@pytest.mark.parametrize("args, message, continued", ORDINARY_WORDS.values(),
                         ids=ORDINARY_WORDS.keys())
def test_double_dash_ends_the_flags_of_chat(vumo, service, signed_in, args, message, continued):
    signed_in(vumo, service)
    vumo.conversation.write_text(json.dumps(
        {"thread_id": 4, "history": [], "at": rfc3339_now()}))
    chat_reply(service)
    r = vumo.run(*args)
    assert r.code == 0, r.stderr
    body = service.last.json()
    assert body["message"] == message
    assert (body["thread_id"] == 4) == continued
    # JSON mode only when --json stood before "--".
    assert r.out.startswith(b"{") == (args[0] == "--json")


@pytest.mark.parametrize("args, method, target, body", [
    (["do", "--", "--fan", "off"], "POST", "/v1/voice/turn", {"no_music": True, "text": "--fan off"}),
    (["memory", "add", "note", "--", "--k", "--json"], "POST", "/v1/memory",
     {"key": "--k", "kind": "note", "value": "--json"}),
    (["memory", "forget", "--", "--7"], "DELETE", "/v1/memory/--7", None),
    (["memory", "--", "add", "note", "k", "-v"], "POST", "/v1/memory",
     {"key": "k", "kind": "note", "value": "-v"}),
])
def test_double_dash_in_other_commands(vumo, service, signed_in, args, method, target, body):
    signed_in(vumo, service)
    service.reply("*", "*", json={"response": "done"})
    r = vumo.run(*args)
    assert r.code == 0, r.stderr
    assert (service.last.method, service.last.target) == (method, target)
    if body is not None:
        assert service.last.json() == body


def test_the_help_request_before_double_dash_only(vumo, service, signed_in):
    signed_in(vumo, service)
    chat_reply(service)
    r = vumo.run("chat", "--nwe", "--help")
    assert (r.code, r.err) == (0, b"") and r.stdout.startswith("Usage:\n  vumo chat")
    assert service.requests == []
    r = vumo.run("chat", "--", "--help")
    assert (r.code, r.out) == (0, b"ok\n"), r.stderr
    assert service.last.json()["message"] == "--help"
