"""`cmake --install` and `cpack -G DEB` from the build the suites run:
what lands where, that the installed pieces work from there, and that the
manual page and completions know every command word of the usage."""

import gzip
import os
import re
import signal
import subprocess
from pathlib import Path

import pytest

import conftest

ROOT = Path(__file__).resolve().parent.parent
INSTALLED = [
    "bin/vumo",
    "bin/vumo-devservice",
    "share/man/man1/vumo.1.gz",
    "share/man/man1/vumo-devservice.1.gz",
    "share/bash-completion/completions/vumo",
    "share/zsh/site-functions/_vumo",  # share/zsh/vendor-completions under /usr
    "share/fish/vendor_completions.d/vumo.fish",
    "share/vumo/devservice/vumo_devservice.py",
    "share/vumo/devservice/vumo_local.py",
    "share/vumo/devservice/vumo_reading.py",
]


@pytest.fixture(scope="module")
def build_dir():
    build = Path(conftest.VUMO_BIN).resolve().parent
    if not (build / "CMakeCache.txt").exists():
        pytest.fail(f"{build} is not a CMake build directory (set VUMO_BIN to its vumo)")
    return build


@pytest.fixture(scope="module")
def prefix(build_dir, tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=120)
    return prefix


def usage_words():
    """The command words that the usage text shows."""
    usage = subprocess.run([conftest.VUMO_BIN, "help"], capture_output=True, text=True).stdout
    words = set()
    for line in usage.splitlines():
        m = re.match(r"  vumo (\S+(?: \| \S+)*)", line)
        if m:
            words.update(w for w in m.group(1).split(" | "))
    assert {"login", "devices", "memory", "install-skill"} <= words, usage
    return words


def test_install_puts_everything_in_place(prefix):
    for path in INSTALLED:
        assert (prefix / path).is_file(), path
    assert os.access(prefix / "bin" / "vumo", os.X_OK)
    for name, source in [("share/bash-completion/completions/vumo", "vumo.bash"),
                         ("share/zsh/site-functions/_vumo", "_vumo"),
                         ("share/fish/vendor_completions.d/vumo.fish", "vumo.fish")]:
        assert (prefix / name).read_bytes() == (ROOT / "completions" / source).read_bytes()
    r = subprocess.run([str(prefix / "bin" / "vumo"), "version"], capture_output=True, text=True)
    assert (r.returncode, r.stdout) == (0, "vumo 0.1.0\n")


def test_installed_man_page_renders_every_command(prefix):
    page = prefix / "share" / "man" / "man1" / "vumo.1.gz"
    source = gzip.decompress(page.read_bytes()).decode()
    assert source == (ROOT / "doc" / "vumo.1").read_text()
    lint = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8"], input=source,
                          capture_output=True, text=True)
    assert (lint.returncode, lint.stderr) == (0, "")
    shown = subprocess.run(["man", "-l", str(page)], capture_output=True, text=True,
                           env={**os.environ, "MANWIDTH": "100", "MANPAGER": "cat",
                                "PAGER": "cat"}).stdout
    text = re.sub(r".\x08", "", shown)
    for word in usage_words() | {"me", "boxes", "ask", "ride", "help"}:
        assert re.search(rf"(?<![\w-]){re.escape(word)}(?![\w-])", text), word
    for word in ["--json", "--phone", "--code", "--no-prompt", "--new", "--harness", "--print",
                 "claude-code", "codex", "VUMO_API", "VUMO_TOKEN", "VUMO_CONFIG_DIR",
                 "credentials.json", "conversation.json", "EXIT STATUS"]:
        assert word in text, word


@pytest.mark.parametrize("completion", ["vumo.bash", "_vumo", "vumo.fish"])
def test_completions_name_every_usage_word(completion):
    text = (ROOT / "completions" / completion).read_text()
    for word in usage_words():
        assert re.search(rf"(?<![\w-]){re.escape(word)}(?![\w-])", text), word


def test_installed_local_service_runs_from_the_prefix(prefix, vumo):
    proc = subprocess.Popen([str(prefix / "bin" / "vumo-devservice"), "--code", "135790",
                             "--quiet"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, cwd="/")
    try:
        origin = re.fullmatch(r"listening on (http://127\.0\.0\.1:\d+)\n",
                              proc.stdout.readline()).group(1)
        env = {"VUMO_API": origin}
        phone = "+919876543210"
        assert vumo.run("login", "--phone", phone, "--no-prompt", env=env).code == 0
        assert vumo.run("login", "--phone", phone, "--code", "135790", env=env).code == 0
        assert vumo.run("do", "fan off").stdout == "Turned off Fan in Living room.\n"
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=10)
    assert proc.returncode == 0
    assert not list(prefix.rglob("__pycache__")), "the installed service wrote caches"


def test_debian_package(build_dir, tmp_path):
    subprocess.run(["cpack", "-G", "DEB", "-B", str(tmp_path)], cwd=build_dir, check=True,
                   capture_output=True, timeout=300)
    (deb,) = tmp_path.glob("vumo_0.1.0_*.deb")
    fields = subprocess.run(["dpkg-deb", "-f", str(deb)], capture_output=True, text=True,
                            check=True).stdout
    control = dict(re.findall(r"^(\S+): (.*)$", fields, re.M))
    assert control["Package"] == "vumo" and control["Version"] == "0.1.0"
    depends = {d.split()[0] for d in control["Depends"].split(", ")}
    assert {"libc6", "libcurl4", "libstdc++6"} <= depends, depends
    assert control["Recommends"] == "python3"
    listing = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True,
                             check=True).stdout
    for path in INSTALLED:
        path = path.replace("zsh/site-functions", "zsh/vendor-completions")
        assert f" ./usr/{path}\n" in listing, path
