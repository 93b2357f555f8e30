"""install-skill: which harnesses get the skill document, what is printed,
the folders' and file's modes, and the errors that stop an installation."""

import os
import pwd
import shutil
import stat
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import VUMO_BIN

HARNESS_ERROR = "vumo: unknown --harness (use claude-code, codex or all)\n"
SKILL_DIRS = {"claude-code": Path(".claude/skills"), "codex": Path(".agents/skills")}


def skill_file(home: Path, harness: str) -> Path:
    return home / SKILL_DIRS[harness] / "vumo" / "SKILL.md"


def installed_line(home, harness: str) -> str:
    return f"installed vumo skill for {harness} → {skill_file(Path(home), harness)}\n"


def printed_document(vumo) -> bytes:
    """The document as --print gives it, from a scratch home."""
    scratch = vumo.root / "scratch"
    scratch.mkdir(exist_ok=True)
    r = vumo.run("install-skill", "--harness", "codex", "--print", env={"HOME": str(scratch)})
    assert r.code == 0, r.stderr
    head = installed_line(scratch, "codex").encode()
    assert r.out.startswith(head)
    return r.out[len(head):]


def tree(root: Path) -> list:
    return sorted(str(p.relative_to(root)) for p in root.rglob("*"))


IGNORING = 'vumo: ignoring {} (install-skill takes only flags)\n'


@pytest.mark.parametrize("args, chosen, err", [
    ([], ["claude-code", "codex"], ""),
    (["--harness", "CODEX"], ["codex"], ""),
    (["--harness=All"], ["claude-code", "codex"], ""),
    (["--harness", "claude-code"], ["claude-code"], ""),
    (["--harness=Claude-Code"], ["claude-code"], ""),
    (["--harness"], ["claude-code", "codex"], ""),
    (["--harness="], ["claude-code", "codex"], ""),
    (["codex"], ["claude-code", "codex"], IGNORING.format('"codex"')),
    (["--harness=codex", "--harness", "claude-code"], ["codex"], ""),
    (["--json", "--harness", "codex", "--json"], ["codex"], ""),
    # Single-dash words are ordinary words, which install-skill ignores and
    # names; a long flag it does not know is refused (test_command_line).
    (["-print", "-harness", "codex"], ["claude-code", "codex"],
     IGNORING.format('"-print" "-harness" "codex"')),
])
def test_installs_the_chosen_harnesses(vumo, args, chosen, err):
    r = vumo.run("install-skill", *args)
    assert (r.code, r.stderr) == (0, err)
    assert r.stdout == "".join(installed_line(vumo.home, h) for h in chosen)
    document = printed_document(vumo)
    for harness in SKILL_DIRS:
        path = skill_file(vumo.home, harness)
        if harness in chosen:
            assert path.read_bytes() == document
        else:
            assert not (vumo.home / SKILL_DIRS[harness].parts[0]).exists()


@pytest.mark.parametrize("args", [
    ["--harness", "--print"],
    ["--harness", "cursor"],
    ["--harness=cursor", "--print"],
    ["--harness", "codex,claude-code"],
    ["--harness", " codex"],
])
def test_unknown_harness_creates_and_prints_nothing(vumo, args):
    r = vumo.run("install-skill", *args)
    assert (r.code, r.out, r.stderr) == (1, b"", HARNESS_ERROR)
    assert tree(vumo.home) == []


def test_print_follows_the_installation_lines_with_the_document(vumo):
    r = vumo.run("install-skill", "--print")
    assert (r.code, r.err) == (0, b"")
    lines = installed_line(vumo.home, "claude-code") + installed_line(vumo.home, "codex")
    assert r.stdout.startswith(lines)
    document = r.out[len(lines.encode()):]
    assert document == skill_file(vumo.home, "codex").read_bytes()
    assert document == skill_file(vumo.home, "claude-code").read_bytes()
    text = document.decode("utf-8")
    assert text.endswith("\n") and not text.endswith("\n\n")
    assert text.count("\n") == 45
    assert text.startswith("---\nname: vumo\ndescription: ")
    assert "https://api.vumo.ai" in text
    assert {c for c in text if ord(c) > 127} == {"—", "…", "→"}


def test_front_matter_loads_as_yaml(vumo):
    yaml = pytest.importorskip("yaml")
    text = printed_document(vumo).decode("utf-8")
    _, front, body = text.split("---\n", 2)
    meta = yaml.safe_load(front)
    assert set(meta) == {"name", "description"}
    assert meta["name"] == "vumo"
    assert meta["description"] == front.splitlines()[1][len("description: "):]
    assert body.startswith("\n# Vumo CLI\n")


def test_second_run_rewrites_the_same_file_over_user_edits(vumo):
    assert vumo.run("install-skill").code == 0
    path = skill_file(vumo.home, "claude-code")
    first = path.read_bytes()
    path.write_text("my own notes, much longer than nothing\n" * 200)
    path.chmod(0o600)
    r = vumo.run("install-skill")
    assert (r.code, r.err) == (0, b"")
    assert path.read_bytes() == first == skill_file(vumo.home, "codex").read_bytes()
    assert stat.S_IMODE(path.stat().st_mode) == 0o600


def test_folders_0755_and_file_0644(vumo):
    old = os.umask(0)
    try:
        r = vumo.run("install-skill", "--harness", "claude-code")
    finally:
        os.umask(old)
    assert r.code == 0
    folder = vumo.home / ".claude"
    for made in [folder, folder / "skills", folder / "skills" / "vumo"]:
        assert stat.S_IMODE(made.stat().st_mode) == 0o755, made
    file = skill_file(vumo.home, "claude-code")
    assert stat.S_IMODE(file.stat().st_mode) == 0o644


@pytest.mark.parametrize("blocker, failing, cause, installed", [
    (".claude", "mkdir {home}/.claude", "not a directory", []),
    (".claude/skills/vumo", "mkdir {home}/.claude/skills/vumo", "not a directory", []),
    (".agents", "mkdir {home}/.agents", "not a directory", ["claude-code"]),
    (".agents/skills", "mkdir {home}/.agents/skills", "not a directory", ["claude-code"]),
    (".agents/skills/vumo/SKILL.md/", "open {home}/.agents/skills/vumo/SKILL.md",
     "is a directory", ["claude-code"]),
])
@pytest.mark.parametrize("extra", [[], ["--print"]])
def test_something_in_the_way_stops_with_the_platform_error(vumo, blocker, failing, cause,
                                                            installed, extra):
    spot = vumo.home / blocker
    spot.parent.mkdir(parents=True, exist_ok=True)
    if blocker.endswith("/"):
        spot.mkdir()
    else:
        spot.write_text("in the way\n")
    r = vumo.run("install-skill", *extra)
    assert r.code == 1
    assert r.stderr == f"vumo: {failing.format(home=vumo.home)}: {cause}\n"
    assert r.stdout == "".join(installed_line(vumo.home, h) for h in installed)
    for harness in installed:
        assert skill_file(vumo.home, harness).read_bytes() == printed_document(vumo)
    if blocker.startswith(".agents"):
        return
    assert not (vumo.home / ".agents").exists(), "a later harness was tried"


@pytest.mark.parametrize("suffix", ["/", "//", "/./", "/x/.."])
def test_printed_paths_are_cleaned(vumo, suffix):
    r = vumo.run("install-skill", env={"HOME": str(vumo.home) + suffix})
    assert r.code == 0
    assert r.stdout == installed_line(vumo.home, "claude-code") + installed_line(vumo.home, "codex")


def unknown_uid() -> int:
    for uid in range(45000, 45100):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
    pytest.skip("no free user id")


@pytest.mark.parametrize("home", ["", None])
def test_without_a_home_the_folders_are_relative_to_the_working_directory(vumo, home):
    # The password database knows every real user, so only a user id that it
    # lacks shows what happens when the platform cannot tell the home.
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        pytest.skip("needs root and setpriv to run as a user with no home")
    uid = unknown_uid()
    with tempfile.TemporaryDirectory() as scratch:
        work = Path(scratch)
        work.chmod(0o755)
        binary = work / "vumo"
        shutil.copy(VUMO_BIN, binary)
        cwd = work / "cwd"
        cwd.mkdir()
        os.chown(cwd, uid, uid)
        env = {k: v for k, v in vumo.env.items() if k != "HOME"}
        if home is not None:
            env["HOME"] = home
        p = subprocess.run(["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups",
                            str(binary), "install-skill"],
                           env=env, cwd=cwd, capture_output=True, timeout=60)
        assert (p.returncode, p.stderr) == (0, b"")
        assert p.stdout.decode() == (
            "installed vumo skill for claude-code → .claude/skills/vumo/SKILL.md\n"
            "installed vumo skill for codex → .agents/skills/vumo/SKILL.md\n")
        assert (cwd / ".claude/skills/vumo/SKILL.md").is_file()
        assert (cwd / ".agents/skills/vumo/SKILL.md").is_file()
