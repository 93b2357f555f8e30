"""The shell completions load in Debian's bash, zsh and fish and complete
command words (also after help), memory actions and kinds, --harness values
and flags, --help and -h among them, and no flag after "--"."""

import os
import pty
import re
import select
import shutil
import subprocess
import time
from pathlib import Path

import pytest

COMPLETIONS = Path(__file__).resolve().parent.parent / "completions"
COMMAND_WORDS = {"login", "logout", "whoami", "me", "devices", "boxes", "do", "chat", "ask",
                 "ride", "schedules", "skills", "memory", "install-skill", "mcp", "version",
                 "help"}

MCP_TOOLS = {"whoami", "list_devices", "device_command", "chat", "list_schedules", "list_skills",
             "list_memory", "add_memory", "forget_memory", "sign_in"}

# (what is typed before the completion key, what it must offer)
CASES = [
    ("vumo ", COMMAND_WORDS),
    ("vumo me", {"me", "memory"}),
    ("vumo --json mem", {"memory"}),
    ("vumo memory ", {"list", "ls", "add", "set", "forget", "delete", "rm"}),
    ("vumo --json memory add ", {"place", "preference", "note"}),
    ("vumo memory set place Home ", set()),
    ("vumo install-skill --harness ", {"claude-code", "codex", "all"}),
    ("vumo install-skill --harness c", {"claude-code", "codex"}),
    ("vumo install-skill --", {"--harness", "--print", "--help"}),
    ("vumo login --", {"--phone", "--code", "--no-prompt", "--json", "--help"}),
    ("vumo chat --", {"--new", "--events", "--json", "--help"}),
    ("vumo ride --e", {"--events"}),
    ("vumo logout ", set()),
    ("vumo mcp -", {"--read-only", "--tools", "--help", "-h"}),
    ("vumo mcp --tools ", MCP_TOOLS),
    ("vumo mcp --read-only --tools list_", {"list_devices", "list_schedules", "list_skills",
                                            "list_memory"}),
    # after "--" every word is text
    ("vumo chat -- --", set()),
    ("vumo ask --new -- -", set()),
    ("vumo login --phone 1 -- --", set()),
    # --help and -h: the general usage first, a command's own help after it
    ("vumo -", {"--json", "--help", "-h"}),
    ("vumo logout -", {"--help", "-h"}),
    ("vumo version -", {"--help", "-h"}),
    ("vumo --json devices -", {"--json", "--help", "-h"}),
    ("vumo memory -", {"--json", "--help", "-h"}),
    # help takes one command word
    ("vumo help ", COMMAND_WORDS - {"help"}),
    ("vumo --json help me", {"me", "memory"}),
    ("vumo help chat ", set()),
]
IDS = [line.strip().replace(" ", "_") or "empty" for line, _ in CASES]


def need(shell):
    if not shutil.which(shell):
        pytest.fail(f"{shell} is not installed (scripts/install-deps installs it)")
    return shutil.which(shell)


# ---------------------------------------------------------------------------
# bash: the completion function with the words bash would hand it


BASH_DRIVER = r'''
source "$1"; shift
complete -p vumo >/dev/null || { echo "not registered" >&2; exit 3; }
COMP_LINE=$1 COMP_POINT=${#1}; shift
COMP_WORDS=("$@") COMP_CWORD=$(($# - 1))
_vumo
printf '%s\n' "${COMPREPLY[@]}"
'''


def bash_complete(line):
    words = re.findall(r"[^\s=]+|=", line)
    if line.endswith(" "):
        words.append("")
    p = subprocess.run([need("bash"), "--norc", "-c", BASH_DRIVER, "bash",
                        str(COMPLETIONS / "vumo.bash"), line, *words],
                       capture_output=True, text=True, timeout=20)
    assert p.returncode == 0 and p.stderr == "", p.stderr
    return {w for w in p.stdout.split("\n") if w}


@pytest.mark.parametrize("line, offered", CASES, ids=IDS)
def test_bash(line, offered):
    assert bash_complete(line) == offered


def test_bash_one_word_harness_value():
    # "=" is in bash's word breaks by default, so only the value is replaced.
    assert bash_complete("vumo install-skill --harness=co") == {"codex"}
    assert bash_complete("vumo install-skill --harness=") == {"claude-code", "codex", "all"}


def test_bash_completion_loader_finds_it(tmp_path):
    # bash-completion loads completions/<command> from XDG_DATA_DIRS on demand.
    loader = Path("/usr/share/bash-completion/bash_completion")
    if not loader.exists():
        pytest.skip("bash-completion is not installed")
    data = tmp_path / "bash-completion" / "completions"
    data.mkdir(parents=True)
    shutil.copy(COMPLETIONS / "vumo.bash", data / "vumo")
    script = (f"source {loader}; __load_completion vumo && complete -p vumo")
    p = subprocess.run([need("bash"), "--norc", "-c", script], capture_output=True, text=True,
                       env={**os.environ, "XDG_DATA_DIRS": str(tmp_path),
                            "BASH_COMPLETION_USER_DIR": str(tmp_path / "none")}, timeout=20)
    assert p.stdout.strip() == "complete -F _vumo vumo", p.stderr


# ---------------------------------------------------------------------------
# zsh: an interactive shell on a terminal, compadd recording what it offers


class ZshSession:
    """zsh -f on a pseudo-terminal with compinit and _vumo from fpath. The
    completion key runs the real completion system; compadd is wrapped to
    record the matches, and a marker line ends each completion's record."""

    def __init__(self, tmp):
        self.record = tmp / "offered"
        self.pid, self.fd = pty.fork()
        if self.pid == 0:  # the child: nothing may run after a failed exec
            try:
                os.execve(need("zsh"), ["zsh", "-f", "-i"],
                          {"TERM": "dumb", "PATH": "/usr/bin:/bin", "HOME": str(tmp)})
            finally:
                os._exit(127)
        setup = (
            f"fpath=({COMPLETIONS} $fpath); autoload -Uz compinit; compinit -u -D; "
            f"compadd() {{ local -a got; builtin compadd -O got \"$@\"; "
            f"print -rl -- $got >> {self.record}; builtin compadd \"$@\"; }}; "
            f"capture() {{ zle complete-word; print -r -- '<end>' >> {self.record}; "
            "zle kill-whole-line; }; zle -N capture; bindkey '^I' capture; "
            "print -r -- RE''ADY\n")
        os.write(self.fd, setup.encode())
        self._read_until(b"READY")

    def _read_until(self, needle, timeout=20):
        got = b""
        deadline = time.monotonic() + timeout
        while needle not in got:
            left = deadline - time.monotonic()
            assert left > 0, f"zsh never printed {needle!r}: {got[-500:]!r}"
            if select.select([self.fd], [], [], min(left, 0.2))[0]:
                got += os.read(self.fd, 65536)
        return got

    def complete(self, line):
        self.record.unlink(missing_ok=True)
        os.write(self.fd, line.encode() + b"\t")
        deadline = time.monotonic() + 20
        while not (self.record.exists() and "<end>" in self.record.read_text()):
            assert time.monotonic() < deadline, f"no completion for {line!r}"
            if select.select([self.fd], [], [], 0.05)[0]:
                os.read(self.fd, 65536)  # keep the terminal drained
        words = self.record.read_text().split("\n")
        return {w for w in words[:words.index("<end>")] if w}

    def close(self):
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


@pytest.fixture(scope="module")
def zsh(tmp_path_factory):
    session = ZshSession(tmp_path_factory.mktemp("zsh"))
    yield session
    session.close()


@pytest.mark.parametrize("line, offered", CASES, ids=IDS)
def test_zsh(zsh, line, offered):
    assert {w.rstrip("=") for w in zsh.complete(line)} == offered


# ---------------------------------------------------------------------------
# fish: its own non-interactive completion query


def fish_complete(line):
    p = subprocess.run([need("fish"), "--no-config", "-c",
                        f"source {COMPLETIONS / 'vumo.fish'}; complete -C {quote_fish(line)}"],
                       capture_output=True, text=True, timeout=20)
    assert p.returncode == 0 and p.stderr == "", p.stderr
    return {entry.split("\t")[0] for entry in p.stdout.split("\n") if entry}


def quote_fish(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


@pytest.mark.parametrize("line, offered", CASES, ids=IDS)
def test_fish(line, offered):
    assert fish_complete(line) == offered


def test_fish_one_word_harness_value():
    assert fish_complete("vumo install-skill --harness=co") == {"--harness=codex"}
