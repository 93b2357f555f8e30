"""Shared fixtures of the black-box suites: the real binary, run in a
clean environment with its own home and configuration directory."""

import fcntl
import os
import pty
import select
import shutil
import signal
import socket
import struct
import subprocess
import termios
import tempfile
from dataclasses import dataclass
from pathlib import Path

import pytest

VUMO_BIN = os.environ.get("VUMO_BIN") or str(
    Path(__file__).resolve().parent.parent / "build" / "vumo")

# The program runs under an emulator (an arm64 build on this machine), where
# a thread never starts: `vumo mcp` cannot serve there.
EMULATED = os.environ.get("VUMO_EMULATED") == "ON"
NO_THREADS = pytest.mark.skipif(EMULATED, reason="vumo mcp runs threads, which the emulator "
                                "here never starts")

# Everything a run writes lives in one temporary folder removed at its end:
# pytest's own (unless --basetemp names one to keep), Python's temporary
# files, and the home of the programs the tests start (fish, for one, makes
# its folders there). Otherwise pytest would keep /tmp/pytest-of-<user>.
_run_folder = None


# Signals that a suite started under nohup, or as a shell's background job,
# finds ignored; ignored signals stay ignored across exec, so every program
# a test starts would ignore them too, and the tests of what vumo does on
# them would fail whatever it does.
_INHERITED_SIGNALS = (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGQUIT,
                      signal.SIGTSTP)


def _default_dispositions_for_children():
    """Catches each of those signals the suite finds ignored (caught ones
    are set back to their defaults in a program that is started) with a
    handler that still ignores it here, and unblocks them all."""
    for signo in _INHERITED_SIGNALS:
        if signal.getsignal(signo) != signal.SIG_IGN:
            continue
        if signo == signal.SIGINT:
            signal.signal(signo, signal.default_int_handler)
        else:
            signal.signal(signo, lambda *_: None)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, _INHERITED_SIGNALS)


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config):
    global _run_folder
    _default_dispositions_for_children()
    _run_folder = Path(tempfile.mkdtemp(prefix="vumo-tests-"))
    if config.option.basetemp is None:
        config.option.basetemp = str(_run_folder / "pytest")
    # Open like /tmp: some suites run the program as another user, which
    # must reach the folders made for it in here.
    _run_folder.chmod(0o755)
    for name in ("tmp", "home"):
        (_run_folder / name).mkdir()
    (_run_folder / "tmp").chmod(0o1777)
    os.environ["TMPDIR"] = tempfile.tempdir = str(_run_folder / "tmp")
    os.environ["HOME"] = str(_run_folder / "home")
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        os.environ.pop(name, None)


def pytest_unconfigure(config):
    if _run_folder is not None:
        shutil.rmtree(_run_folder, ignore_errors=True)


@dataclass
class Result:
    code: int
    out: bytes
    err: bytes

    @property
    def stdout(self) -> str:
        return self.out.decode("utf-8", "surrogateescape")

    @property
    def stderr(self) -> str:
        return self.err.decode("utf-8", "surrogateescape")


class Vumo:
    """Runs the binary with HOME and VUMO_CONFIG_DIR inside a temporary
    folder and no proxy or service settings inherited from the caller."""

    def __init__(self, root: Path):
        self.root = root
        self.home = root / "home"
        self.config_dir = root / "config"
        self.home.mkdir()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": str(self.home),
            "VUMO_CONFIG_DIR": str(self.config_dir),
        }

    def environment(self, env=None) -> dict:
        """The base environment with `env` applied: its entries override,
        and an entry set to None removes a variable."""
        full = dict(self.env)
        for key, value in (env or {}).items():
            if value is None:
                full.pop(key, None)
            else:
                full[key] = value
        return full

    def run(self, *args, env=None, input=b"", timeout=60, cwd=None) -> Result:
        """Runs vumo with `args` in `environment(env)`."""
        if isinstance(input, str):
            input = input.encode()
        p = subprocess.run([VUMO_BIN, *args], input=input, env=self.environment(env),
                           capture_output=True, timeout=timeout, cwd=cwd or self.root)
        return Result(p.returncode, p.stdout, p.stderr)

    @property
    def credentials(self) -> Path:
        return self.config_dir / "credentials.json"

    @property
    def conversation(self) -> Path:
        return self.config_dir / "conversation.json"


def free_port() -> int:
    """A loopback port where nothing listens (as of the call)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def run_on_terminals(vumo: Vumo, args, stdout_tty=True, stderr_tty=True, env=None,
                     columns=None, input=None):
    """Runs vumo with standard output and error each on a pseudo-terminal
    of its own (or a pipe), `columns` wide when given, standard input from
    /dev/null or the bytes `input`; returns (status, stdout bytes, stderr
    bytes)."""
    fds = {}
    for name, wanted in (("out", stdout_tty), ("err", stderr_tty)):
        fds[name] = pty.openpty() if wanted else os.pipe()
        if wanted and columns is not None:
            fcntl.ioctl(fds[name][1], termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    proc = subprocess.Popen([VUMO_BIN, *args],
                            stdin=subprocess.DEVNULL if input is None else subprocess.PIPE,
                            stdout=fds["out"][1], stderr=fds["err"][1],
                            env=vumo.environment(env), cwd=vumo.root)
    if input is not None:
        proc.stdin.write(input)
        proc.stdin.close()
    got = {"out": b"", "err": b""}
    open_ = {fds[name][0]: name for name in fds}
    try:
        for _, writer in fds.values():
            os.close(writer)
        while open_:
            ready, _, _ = select.select(list(open_), [], [], 30)
            assert ready, f"vumo stayed silent: {got!r}"
            for fd in ready:
                try:
                    piece = os.read(fd, 65536)
                except OSError:  # EIO: the last writer of a terminal is gone
                    piece = b""
                if piece:
                    got[open_[fd]] += piece
                else:
                    del open_[fd]
        return proc.wait(30), got["out"], got["err"]
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        for reader, _ in fds.values():
            os.close(reader)


@pytest.fixture
def vumo(tmp_path) -> Vumo:
    return Vumo(tmp_path)


NOBODY = 65534


@pytest.fixture
def locked():
    """A configuration folder that the user running vumo cannot change,
    holding a credentials and a conversation file that user can read: root,
    for whom permission checks do not apply, runs vumo as nobody in a folder
    root owns; anyone else, in a folder without write permission. Yields
    (folder, argv that runs vumo so)."""
    scratch = Path(tempfile.mkdtemp())
    scratch.chmod(0o755)
    binary = scratch / "vumo"
    shutil.copy(VUMO_BIN, binary)
    folder = scratch / "config"
    folder.mkdir()
    (folder / "credentials.json").write_text('{"api": "http://127.0.0.1:9"}')
    (folder / "conversation.json").write_text('{"thread_id": 1}')
    if os.geteuid() == 0:
        if not shutil.which("setpriv"):
            pytest.fail("setpriv is needed to run as an unprivileged user")
        folder.chmod(0o755)
        prefix = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
    else:
        folder.chmod(0o555)
        prefix = []
    yield folder, [*prefix, str(binary)]
    folder.chmod(0o755)
    shutil.rmtree(scratch)


# ---------------------------------------------------------------------------
# The fake service and what goes with it.

import json
import stat
import sys
import threading
from datetime import datetime, timezone

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "devservice"))

from vumo_devservice import Service, make_certs  # noqa: E402
from witness import Witness, tree  # noqa: E402


def _checked_close(svc: Service):
    svc.close()
    if svc.errors:
        pytest.fail("fake service: " + "; ".join(svc.errors), pytrace=False)


@pytest.fixture
def service():
    """A fresh scripted service over plain HTTP. A failure inside one of
    its handlers fails the test at teardown (clear `errors` if expected)."""
    svc = Service()
    yield svc
    _checked_close(svc)


@pytest.fixture(scope="session")
def ca(tmp_path_factory):
    """The session's throwaway CA and certificates (see `make_certs`)."""
    return make_certs(tmp_path_factory.mktemp("ca"))


@pytest.fixture
def tls_service(ca):
    """A fresh scripted service over HTTPS, with the `ca` server certificate;
    run vumo with SSL_CERT_FILE=ca.ca_file (or SSL_CERT_DIR=ca.ca_dir)."""
    svc = Service(tls=ca.server)
    yield svc
    _checked_close(svc)


def rfc3339_now() -> str:
    now = datetime.now().astimezone().replace(microsecond=0)
    if now.utcoffset().total_seconds() == 0:
        return now.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    return now.isoformat()


def write_credentials(vumo: Vumo, service, token="tok-123", phone="+919876543210",
                      saved_at=None) -> Path:
    """Writes credentials.json as sign-in would, for `service` (a Service or
    an origin text)."""
    origin = service if isinstance(service, str) else service.origin
    record = {"api": origin, "session_token": token, "phone": phone,
              "saved_at": saved_at or rfc3339_now()}
    vumo.config_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
    vumo.config_dir.chmod(0o700)
    vumo.credentials.write_text(json.dumps(record, indent=2, ensure_ascii=False))
    vumo.credentials.chmod(stat.S_IRUSR | stat.S_IWUSR)
    return vumo.credentials


@pytest.fixture
def signed_in():
    """`signed_in(vumo, service, token="tok-123")` stores credentials that
    point at `service`."""
    return write_credentials


class Running:
    """A vumo process still running, its two streams collected as they
    arrive, so a test can act between two pieces of output."""

    def __init__(self, argv, env, input, cwd):
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._got = {"out": bytearray(), "err": bytearray()}
        self._cond = threading.Condition()
        self._readers = [
            threading.Thread(target=self._pump, args=(stream, name), daemon=True)
            for stream, name in ((self.proc.stdout, "out"), (self.proc.stderr, "err"))
        ]
        for t in self._readers:
            t.start()
        try:
            self.proc.stdin.write(input)
            self.proc.stdin.close()
        except BrokenPipeError:
            pass

    def _pump(self, stream, name):
        while True:
            piece = stream.read1(65536)
            with self._cond:
                if not piece:
                    self._cond.notify_all()
                    return
                self._got[name] += piece
                self._cond.notify_all()

    def _wait_for(self, name, text, timeout):
        needle = text.encode() if isinstance(text, str) else text
        with self._cond:
            ok = self._cond.wait_for(
                lambda: needle in self._got[name] or self.proc.poll() is not None, timeout)
            if needle not in self._got[name]:
                state = "exited" if ok else f"still silent after {timeout} s"
                raise AssertionError(
                    f"std{name} never showed {needle!r} ({state}); got {bytes(self._got[name])!r}")
            return bytes(self._got[name])

    def wait_out(self, text, timeout=10):
        """Waits until standard output holds `text`; returns all so far."""
        return self._wait_for("out", text, timeout)

    def wait_err(self, text, timeout=10):
        return self._wait_for("err", text, timeout)

    def finish(self, timeout=60) -> Result:
        """Waits for the exit and returns everything the process printed."""
        code = self.proc.wait(timeout)
        for t in self._readers:
            t.join(timeout)
        return Result(code, bytes(self._got["out"]), bytes(self._got["err"]))

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


@pytest.fixture
def start(vumo):
    """`start(*args, env=None, input=b"")` runs vumo in the background, with
    the same environment rules as `vumo.run`, and returns a Running; any
    still running at the end of the test is killed."""
    started = []

    def launch(*args, env=None, input=b""):
        if isinstance(input, str):
            input = input.encode()
        running = Running([VUMO_BIN, *args], vumo.environment(env), input, vumo.root)
        started.append(running)
        return running

    yield launch
    for running in started:
        running.kill()


@pytest.fixture
def settled(vumo):
    """A stored sign-in and conversation whose origin only counts
    connections, and a skill folder; yields the witness, and checks at the
    end that nothing in the run's folders changed."""
    witness = Witness()
    write_credentials(vumo, witness.origin)
    vumo.conversation.write_text(json.dumps(
        {"thread_id": 4, "history": [{"role": "user", "content": "hi"}], "at": rfc3339_now()},
        indent=2))
    (vumo.home / ".claude").mkdir()
    before = tree(vumo.root)
    yield witness
    witness.close()
    assert tree(vumo.root) == before
