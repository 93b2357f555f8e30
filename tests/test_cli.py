"""Command line: usage, version, unknown commands and the --json switch."""

import pytest

USAGE = (
    "vumo — control your Vumo home and assistant from the terminal\n"
    "\n"
    "Usage:\n"
    "  vumo login [--phone +91XXXXXXXXXX] [--code 123456]\n"
    "  vumo logout | whoami\n"
    "  vumo devices                      list boxes, relays and their state\n"
    "  vumo do \"<command>\"               fast device command (\"fan off\", \"tv volume up\")\n"
    "  vumo chat [--new] \"<message>\"     talk to Vumo: rides, food, TV, schedules, questions\n"
    "  vumo schedules | skills\n"
    "  vumo memory [list | add <place|preference|note> <key> <value> | forget <id>]\n"
    "  vumo install-skill [--harness claude-code|codex|all]\n"
    "  vumo mcp                          serve the account's tools to AI agents (MCP)\n"
    "  vumo version\n"
    "\n"
    "Flags:\n"
    "  --json      machine-readable output (for scripts and AI agents)\n"
    "\n"
    "Environment:\n"
    "  VUMO_API    server origin (default https://api.vumo.ai)\n"
    "  VUMO_TOKEN  session token (overrides the saved login)\n"
    "Run `vumo help <command>` for a command's flags, environment and examples.\n"
)


@pytest.mark.parametrize("args", [[], ["--json"], ["--json", "--json"]])
def test_no_command_prints_usage_with_status_2(vumo, args):
    r = vumo.run(*args)
    assert (r.code, r.stdout, r.err) == (2, USAGE, b"")


@pytest.mark.parametrize("args, err", [
    (["help"], ""), (["--help"], ""), (["-h"], ""), (["--json", "help"], ""),
    (["help", "anything"], 'vumo: no command "anything"\n'),
])
def test_help_prints_usage_with_status_0(vumo, args, err):
    r = vumo.run(*args)
    assert (r.code, r.stdout, r.stderr) == (0, USAGE, err)


@pytest.mark.parametrize("args", [["version"], ["--version"], ["-v"], ["version", "--json"]])
def test_version(vumo, args):
    r = vumo.run(*args)
    assert (r.code, r.out, r.err) == (0, b"vumo 0.1.0\n", b"")


@pytest.mark.parametrize("word, shown, meant", [
    ("Devices", '"Devices"', "devices"),
    ("", '""', None),
    ("bad\x01word\n", '"bad\\x01word\\n"', None),
    ("--json=1", '"--json=1"', None),
    ("-json", '"-json"', None),
    ("dévices", '"dévices"', "devices"),
    ("devics", '"devics"', "devices"),
    ("sched", '"sched"', "schedules"),
    ("mem", '"mem"', "memory"),
    ("chta", '"chta"', "chat"),
    ("install", '"install"', "install-skill"),
    ("--verison", '"--verison"', "--version"),
    ("log", '"log"', None),
    ("x", '"x"', None),
    ("boxe", '"boxe"', "boxes"),
])
def test_unknown_command(vumo, word, shown, meant):
    r = vumo.run(word, "--new")
    assert r.code == 2
    guess = f'vumo: did you mean "{meant}"?\n' if meant else ""
    assert r.stderr == f"vumo: unknown command {shown}\n{guess}\n"
    assert r.stdout == USAGE


def test_a_failing_handler_reports_once_with_status_1(vumo):
    r = vumo.run("whoami", env={"VUMO_TOKEN": None})
    assert (r.code, r.out) == (1, b"")
    assert r.stderr == "vumo: not signed in — run `vumo login`\n"
