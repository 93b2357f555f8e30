"""Helpers of the suites that check what a run leaves alone: a listener
that notices any connection (and may answer it with bytes no real server
would send), and a picture of a folder tree."""

import os
import re
import socket
import threading
from pathlib import Path


class Witness:
    """A listener on 127.0.0.1 that accepts and at once closes every
    connection, counting them; a run that connects fails fast instead of
    waiting for a reply, and the count shows it. Given `reply`, it first
    reads the request (head and sized body), keeps its bytes in `received`
    and sends `reply` exactly as given: a raw server for replies that the
    fake service cannot frame."""

    def __init__(self, reply: bytes = None):
        self._sock = socket.create_server(("127.0.0.1", 0))
        self.port = self._sock.getsockname()[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self._reply = reply
        self.received = []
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
            if self._reply is not None:
                self._answer(conn)
            conn.close()

    def _answer(self, conn):
        conn.settimeout(5)
        data = b""
        try:
            while b"\r\n\r\n" not in data:
                piece = conn.recv(65536)
                if not piece:
                    break
                data += piece
            head, _, body = data.partition(b"\r\n\r\n")
            length = re.search(rb"(?im)^content-length:\s*(\d+)", head)
            while length and len(body) < int(length.group(1)):
                piece = conn.recv(65536)
                if not piece:
                    break
                body += piece
            with self._lock:
                self.received.append(head + b"\r\n\r\n" + body)
            conn.sendall(self._reply)
        except OSError:
            pass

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
