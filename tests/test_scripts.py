"""The set-up scripts: the demo installs a part of what the tests install,
and its set-up shows one line per step, keeping apt's and the build's output
in a log that a failed step points at. apt, dpkg and cmake are stand-ins
here, so nothing is installed or built."""

import os
import pty
import re
import signal
import subprocess
from pathlib import Path

import pytest

import conftest

ROOT = Path(__file__).resolve().parent.parent
INSTALL_DEPS = ROOT / "scripts" / "install-deps"


def packages(purpose):
    p = subprocess.run(["sh", str(INSTALL_DEPS), "--list", purpose], capture_output=True,
                       text=True, timeout=20)
    assert (p.returncode, p.stderr) == (0, ""), p.stderr
    return p.stdout.split()


def test_the_demo_installs_a_part_of_what_the_tests_install():
    demo, test = packages("demo"), packages("test")
    assert {"g++", "cmake", "libcurl4-openssl-dev", "libedit-dev", "python3"} <= set(demo)
    assert set(demo) <= set(test), set(demo) - set(test)
    only_for_tests = {"libgtest-dev", "libbenchmark-dev", "python3-pytest", "hyperfine", "zsh",
                      "fish", "man-db", "dpkg-dev", "clang"}
    assert only_for_tests <= set(test) and not only_for_tests & set(demo)


@pytest.mark.parametrize("args", [[], ["bench"], ["--list"], ["demo", "test"]])
def test_install_deps_refuses_an_unknown_purpose(args):
    p = subprocess.run(["sh", str(INSTALL_DEPS), *args], capture_output=True, text=True,
                       timeout=20)
    assert (p.returncode, p.stdout, p.stderr) == (
        2, "", "usage: install-deps [--list] demo|test|arm64\n")


# dpkg-query answers from a list of installed packages that apt-get adds to;
# cmake prints what a build would and links the real vumo in as its product.
FAKES = {
    "dpkg-query": """#!/bin/sh
if [ $# -eq 2 ]; then cat "$FAKE_DPKG"; exit 0; fi
grep -qx "ii $3" "$FAKE_DPKG" && printf 'install ok installed'
exit 0
""",
    "apt-get": """#!/bin/sh
echo "apt-get $*"
[ "$1" = install ] || exit 0
for p; do
  case $p in -* | install) ;; *) echo "Setting up $p ..."; echo "ii $p" >>"$FAKE_DPKG" ;; esac
done
""",
    "cmake": """#!/bin/sh
echo "cmake $*"
echo "-- Configuring done"
[ "$1" = --build ] || exit 0
if [ -n "${FAKE_BUILD_ERROR:-}" ]; then echo "main.cc:1:1: error: $FAKE_BUILD_ERROR"; exit 1; fi
echo "main.cc:2:3: warning: unused variable 'x' [-Wunused-variable]"
for percent in ${FAKE_PROGRESS:-}; do
  echo "[$percent%] Building CXX object CMakeFiles/vumo.dir/cli/main.cc.o"
  sleep "${FAKE_STEP_TIME:-0}"
done
echo "[100%] Linking CXX executable vumo"
ln -s "$VUMO_REAL" "$2/vumo"
""",
}


def fake_tools(tmp_path):
    fakes = tmp_path / "bin"
    fakes.mkdir()
    for name, text in FAKES.items():
        (fakes / name).write_text(text)
        (fakes / name).chmod(0o755)
    return fakes


def run_demo(tmp_path, installed, build_error="", **more):
    fakes = fake_tools(tmp_path)
    dpkg = tmp_path / "dpkg"
    dpkg.write_text("".join(f"ii {p}\n" for p in ["coreutils", *installed]))
    env = {k: v for k, v in os.environ.items() if k not in ("VUMO_BIN", "VUMO_TOKEN")}
    env.update(PATH=f"{fakes}:/usr/bin:/bin", BUILD_DIR=str(tmp_path / "build"),
               FAKE_DPKG=str(dpkg), VUMO_REAL=conftest.VUMO_BIN, FAKE_BUILD_ERROR=build_error)
    env.update(more)
    return demo(env)


def demo(env, timeout=180):
    """Runs the demo in a session of its own. Past `timeout` seconds it is
    ended with everything it started, the local service included, and the
    test fails showing what the demo printed so far."""
    p = subprocess.Popen(["sh", str(ROOT / "scripts" / "demo")], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
                         start_new_session=True)
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        pytest.fail(f"the demo ran over {timeout} s; its output so far:\n{out}{err}")
    return subprocess.CompletedProcess(p.args, p.returncode, out, err)


def test_demo_set_up_takes_a_line_a_step_and_logs_the_rest(tmp_path):
    demo = packages("demo")
    p = run_demo(tmp_path, installed=demo[3:])
    assert p.returncode == 0, p.stdout + p.stderr
    log = tmp_path / "build" / "setup.log"
    set_up, demo_output = p.stdout.split("Local Vumo service at ", 1)
    assert set_up == ("installing build tools ... done (3 packages)\n"
                      f"building vumo ... done (1 compiler warning, see {log})\n")
    assert "Turned off Fan in Living room.\n" in demo_output
    text = log.read_text()
    for line in [f"Setting up {demo[0]} ...", "-- Configuring done", "Linking CXX executable"]:
        assert line in text and line not in p.stdout + p.stderr
    # What `cmake --install` installs is built: the program and its manual pages.
    assert re.search(r"^cmake --build \S+ --target vumo vumo_man_pages -j\d+$", text, re.M), text


def test_a_build_in_a_log_notes_its_progress_every_few_seconds(tmp_path):
    p = run_demo(tmp_path, installed=packages("demo"), FAKE_PROGRESS="10 20 30 60",
                 FAKE_STEP_TIME="1", PROGRESS_EVERY="2")
    assert p.returncode == 0, p.stdout + p.stderr
    set_up = p.stdout.split("Local Vumo service at ", 1)[0].splitlines()
    log = tmp_path / "build" / "setup.log"
    assert set_up[0] == "installing build tools ... done (nothing to install)"
    assert set_up[-1] == f"building vumo ... done (1 compiler warning, see {log})"
    notes = set_up[1:-1]
    # A line each time the interval has passed, the first ending the step's line.
    assert 1 <= len(notes) <= 2, set_up
    for note in notes:
        assert re.fullmatch(r"(building vumo \.\.\. )?(20|30|60|100)% after [2-5] s", note), set_up
    assert set_up[1].startswith("building vumo ... ")


def test_a_build_on_a_terminal_shows_its_progress_in_place(tmp_path):
    fakes = fake_tools(tmp_path)
    build = tmp_path / "build"
    build.mkdir()
    leader, follower = pty.openpty()
    env = dict(os.environ, PATH=f"{fakes}:/usr/bin:/bin", VUMO_REAL=conftest.VUMO_BIN,
               FAKE_PROGRESS="10 50", FAKE_BUILD_ERROR="")
    p = subprocess.Popen(["sh", "-c", '. scripts/steps.sh; start_log "$0"; '
                          'build_step "building vumo" "$0" vumo', str(build)],
                         cwd=ROOT, env=env, stdin=subprocess.DEVNULL, stdout=follower,
                         stderr=follower)
    os.close(follower)
    screen = b""
    while True:
        try:
            piece = os.read(leader, 65536)
        except OSError:  # EIO: the last writer is gone
            break
        if not piece:
            break
        screen += piece
    os.close(leader)
    assert p.wait(30) == 0
    log = build / "setup.log"
    assert screen.decode() == ("building vumo ... \rbuilding vumo ... 10%\rbuilding vumo ... 50%"
                               "\rbuilding vumo ... 100%\rbuilding vumo ... done "
                               f"(1 compiler warning, see {log})\r\n")


def test_failed_set_up_step_shows_the_end_of_the_log_and_where_it_is(tmp_path):
    p = run_demo(tmp_path, installed=packages("demo"), build_error="no such header")
    log = tmp_path / "build" / "setup.log"
    assert p.returncode == 1
    assert p.stdout == ("installing build tools ... done (nothing to install)\n"
                        "building vumo ... failed\n")
    assert p.stderr.startswith("--- the last lines of the log:\n")
    assert "main.cc:1:1: error: no such header\n" in p.stderr
    assert p.stderr.endswith(f"--- the whole log: {log}\n")


# The service as the demo starts it, noting its process id first; the deaf
# one never hears the demo's request to stop, as when a TERM is lost.
SERVICE = """#!/bin/sh
echo $$ >"$SERVICE_PID"
exec /usr/bin/python3 "$@"
"""
DEAF_SERVICE = """#!/bin/sh
echo $$ >"$SERVICE_PID"
exec /usr/bin/python3 -c '
import runpy, signal, sys
signal.signal(signal.SIGTERM, signal.SIG_IGN)
signal.signal = lambda *args: None
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")
' "$@"
"""


@pytest.mark.parametrize("service", [SERVICE, DEAF_SERVICE], ids=["stops when asked", "deaf"])
def test_the_demo_always_stops_its_service(tmp_path, service):
    wrapper = tmp_path / "python"
    wrapper.write_text(service)
    wrapper.chmod(0o755)
    pid_file = tmp_path / "service.pid"
    env = {k: v for k, v in os.environ.items() if k != "VUMO_TOKEN"}
    env.update(VUMO_BIN=conftest.VUMO_BIN, PYTHON=str(wrapper), SERVICE_PID=str(pid_file))
    p = demo(env, timeout=60)
    assert p.returncode == 0, p.stdout + p.stderr
    assert p.stdout.endswith("Done: the local service is stopped. Run it yourself with "
                             "devservice/vumo-devservice.\n")
    stat = Path(f"/proc/{pid_file.read_text().strip()}/stat")
    assert not stat.exists() or stat.read_text().split(") ")[1].startswith("Z")
