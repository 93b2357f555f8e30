"""Helpers of the suites that check what a run leaves alone: a listener
that notices any connection, and a picture of a folder tree."""

import os
import socket
import threading
from pathlib import Path


class Witness:
    """A listener on 127.0.0.1 that accepts and at once closes every
    connection, counting them; a run that connects fails fast instead of
    waiting for a reply, and the count shows it."""

    def __init__(self):
        self._sock = socket.create_server(("127.0.0.1", 0))
        self.origin = f"http://127.0.0.1:{self._sock.getsockname()[1]}"
        self._count = 0
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            with self._lock:
                self._count += 1
            self.handle(conn)

    def handle(self, conn):
        """Deals with one accepted connection: here, closes it at once."""
        conn.close()

    @property
    def connections(self) -> int:
        with self._lock:
            return self._count

    def close(self):
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()
        self._thread.join(5)


def tree(root: Path) -> dict:
    """Every entry under `root` with its kind, mode, modification time and,
    for files, content: equal pictures mean nothing was written."""
    picture = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = Path(folder, name)
            st = path.lstat()
            content = path.read_bytes() if path.is_file() and not path.is_symlink() else None
            picture[str(path.relative_to(root))] = (st.st_mode, st.st_mtime_ns, content)
    return picture
