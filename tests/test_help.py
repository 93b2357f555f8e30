"""Help per command: `--help` or `-h` after any command word, and
`vumo help <command>`, print that command's help and do nothing else."""

import re

import pytest

from conftest import Vumo
from test_cli import USAGE

# Each command's words, and what its help must name: the usage with the
# command word, and for the commands that spend money or change state what
# they change.
COMMANDS = {
    "login": (["login"], ["vumo login", "--phone", "--code", "--no-prompt", "Changes:",
                          "credentials.json", "VUMO_API"]),
    "logout": (["logout"], ["vumo logout", "Changes:", "credentials.json",
                            "conversation.json"]),
    "whoami": (["whoami", "me"], ["vumo whoami", "vumo me", "VUMO_TOKEN"]),
    "devices": (["devices", "boxes"], ["vumo devices", "vumo boxes", "--json"]),
    "do": (["do"], ["vumo do", "Changes:", "--json"]),
    "chat": (["chat", "ask", "ride"], ["vumo chat", "vumo ask", "vumo ride", "--new", "--json",
                                       "--events", "Changes:", "ride", "money", "NO_COLOR",
                                       "| vumo chat", "Ctrl-C", "Ctrl-D"]),
    "schedules": (["schedules"], ["vumo schedules", "--json"]),
    "skills": (["skills"], ["vumo skills", "--json"]),
    "memory": (["memory"], ["vumo memory", "add", "forget", "Changes:", "--json"]),
    "install-skill": (["install-skill"], ["vumo install-skill", "--harness", "--print",
                                          "Changes:", "SKILL.md", "HOME"]),
    "mcp": (["mcp"], ["vumo mcp", "Changes:", "credentials.json", "sign_in", "WhatsApp",
                      "money", "claude mcp add", "codex mcp add"]),
    "version": (["version", "--version", "-v"], ["vumo version"]),
}
WORDS = [(name, word) for name, (words, _) in COMMANDS.items() for word in words]

# Where the help switch stands among a command's words: alone, after the
# words the command would act on, before them, and with --json around it.
PLACES = [
    ["--help"],
    ["-h"],
    ["book", "a", "ride", "--help"],
    ["-h", "+919876543210"],
    ["--json", "forget", "7", "--help", "--json"],
    ["add", "place", "Home", "x", "-h", "--print"],
]


@pytest.fixture(scope="module")
def helps(tmp_path_factory):
    """The help of every command, as `vumo help <command>` prints it."""
    vumo = Vumo(tmp_path_factory.mktemp("helps"))
    texts = {}
    for name in COMMANDS:
        r = vumo.run("help", name)
        assert (r.code, r.err) == (0, b""), name
        texts[name] = r.stdout
    return texts


def test_every_command_has_help_of_its_own(helps):
    assert len(set(helps.values())) == len(COMMANDS)
    for name, (_, names) in COMMANDS.items():
        text = helps[name]
        assert text.startswith("Usage:\n  vumo "), name
        for needle in names:
            assert needle in text, (name, needle)
        assert re.search(r"\nExamples?:\n  vumo ", text), name
        lines = text.splitlines()
        assert len(lines) <= 23 and max(map(len, lines)) <= 80, name
        assert text != USAGE


@pytest.mark.parametrize("name, word", WORDS)
@pytest.mark.parametrize("place", PLACES, ids=lambda p: " ".join(p))
def test_a_help_request_only_prints_help(vumo, settled, helps, name, word, place):
    r = vumo.run(word, *place, input=b"+919876543210\n123456\nyes\n")
    assert (r.code, r.stdout, r.err) == (0, helps[name], b"")
    assert settled.connections == 0


@pytest.mark.parametrize("name, word", WORDS)
def test_help_names_a_command_by_any_of_its_words(vumo, helps, name, word):
    r = vumo.run("help", word)
    assert (r.code, r.stdout, r.err) == (0, helps[name], b"")
    assert vumo.run("--json", "help", word).stdout == helps[name]


@pytest.mark.parametrize("args", [
    ["help"], ["--help"], ["-h"], ["help", "help"], ["help", "--help"], ["help", "--json"],
])
def test_the_general_usage_stays_as_it_was(vumo, settled, args):
    r = vumo.run(*args)
    assert (r.code, r.stdout, r.err) == (0, USAGE, b"")


def test_an_unknown_command_stays_unknown_with_help(vumo):
    r = vumo.run("nothing", "--help")
    assert (r.code, r.stdout, r.stderr) == (2, USAGE, 'vumo: unknown command "nothing"\n\n')


@pytest.mark.parametrize("args, sent", [
    (["chat", "what does --help do"], "what does --help do"),
    (["chat", "-H"], "-H"),
    (["chat", "--", "-hh"], "-hh"),
    (["chat", "--", "--help"], "--help"),
    (["chat", "-", "-h-"], "- -h-"),
])
def test_only_an_exact_help_word_asks_for_help(vumo, service, signed_in, args, sent):
    signed_in(vumo, service)
    service.reply("POST", "/v1/chat/stream", body=b'data: {"type":"text","delta":"ok"}\n\n')
    r = vumo.run(*args)
    assert (r.code, r.out) == (0, b"ok\n"), r.stderr
    assert service.last.json()["message"] == sent
