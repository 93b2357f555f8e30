"""`vumo logout` reports a removal that failed instead of claiming to have
signed out; files that are already gone are no failure."""

import json
import os
import subprocess

import pytest

from conftest import write_credentials
from witness import tree

SIGNED_OUT = "Signed out.\n"


def convo(vumo):
    vumo.config_dir.mkdir(mode=0o700, exist_ok=True)
    vumo.conversation.write_text(json.dumps({"thread_id": 4, "history": None}))


@pytest.mark.parametrize("setup", [
    lambda vumo: None,
    lambda vumo: vumo.config_dir.mkdir(),
    lambda vumo: write_credentials(vumo, "http://127.0.0.1:9"),
    convo,
    lambda vumo: (write_credentials(vumo, "http://127.0.0.1:9"), convo(vumo)),
], ids=["no folder", "empty folder", "sign-in only", "conversation only", "both"])
def test_removing_what_is_there_is_success(vumo, setup):
    setup(vumo)
    r = vumo.run("logout")
    assert (r.code, r.out, r.stderr) == (0, b"", SIGNED_OUT)
    assert not vumo.credentials.exists() and not vumo.conversation.exists()


def test_a_file_that_cannot_be_removed_is_the_error(vumo):
    # A folder in place of the credentials file: unlink refuses it.
    vumo.credentials.mkdir(parents=True)
    (vumo.credentials / "keep").write_text("x")
    convo(vumo)
    lock = vumo.config_dir / "state.lock"  # as an earlier change left it
    lock.touch()
    lock.chmod(0o600)
    before = tree(vumo.root)
    r = vumo.run("logout")
    assert (r.code, r.out) == (1, b"")
    assert r.stderr == f"vumo: remove {vumo.credentials}: is a directory\n"
    # Nothing else went either: the conversation stays with its sign-in.
    assert tree(vumo.root) == before


def test_a_conversation_that_cannot_be_removed_is_the_error(vumo):
    write_credentials(vumo, "http://127.0.0.1:9")
    vumo.conversation.mkdir()
    r = vumo.run("logout")
    assert (r.code, r.out) == (1, b"")
    assert r.stderr == f"vumo: remove {vumo.conversation}: is a directory\n"
    assert not vumo.credentials.exists() and vumo.conversation.is_dir()


def test_logout_in_a_folder_it_cannot_change_fails_and_keeps_everything(locked):
    folder, argv = locked
    before = tree(folder)
    p = subprocess.run([*argv, "logout"], env={"PATH": os.environ["PATH"], "HOME": "/nonexistent",
                                               "VUMO_CONFIG_DIR": str(folder)},
                       capture_output=True, timeout=60, cwd="/")
    assert (p.returncode, p.stdout) == (1, b"")
    assert p.stderr.decode() == f"vumo: remove {folder}/credentials.json: permission denied\n"
    assert tree(folder) == before
