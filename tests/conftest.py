"""Shared fixtures of the black-box suites: the real binary, run in a
clean environment with its own home and configuration directory."""

import os
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

VUMO_BIN = os.environ.get("VUMO_BIN") or str(
    Path(__file__).resolve().parent.parent / "build" / "vumo")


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

    def run(self, *args, env=None, input=b"", timeout=60, cwd=None) -> Result:
        """Runs vumo with `args`; `env` entries override the base
        environment, and an entry set to None removes a variable."""
        full = dict(self.env)
        for key, value in (env or {}).items():
            if value is None:
                full.pop(key, None)
            else:
                full[key] = value
        if isinstance(input, str):
            input = input.encode()
        p = subprocess.run([VUMO_BIN, *args], input=input, env=full, capture_output=True,
                           timeout=timeout, cwd=cwd or self.root)
        return Result(p.returncode, p.stdout, p.stderr)

    @property
    def credentials(self) -> Path:
        return self.config_dir / "credentials.json"

    @property
    def conversation(self) -> Path:
        return self.config_dir / "conversation.json"


@pytest.fixture
def vumo(tmp_path) -> Vumo:
    return Vumo(tmp_path)
