"""Debian's nginx serving the maker site's files over HTTPS on loopback, for
the tests that must meet a web server nobody here wrote: its kept
connections, its content types, its closing of idle connections. It runs as
one process of the test's own, with every file it writes in the test's
folder, and is stopped by its process id.

A stand-in for SiteServer where only files are served: reset() and set()
write them, requested() reads nginx's log of this run."""

import http.client
import os
import secrets
import shutil
import ssl
import subprocess
import time
from pathlib import Path

NGINX = "/usr/sbin/nginx"
TOKEN_FILE = "nginx-site-token"
START_SECONDS = 30
# One line a request: the connection's number, the request line, and the
# request's Connection header, tab-separated.
LOG_FORMAT = r"$connection\t$request\t$http_connection"


class Request:
    """One request of nginx's log, as a test reads it."""

    def __init__(self, line):
        self.connection, self.request_line, connection_header = line.split("\t")
        self.connection = int(self.connection)
        self.raw_path = self.request_line.split(" ")[1]
        self.path = self.raw_path.split("?", 1)[0]
        self.headers = {"Connection": connection_header} if connection_header != "-" else {}


class NginxError(RuntimeError):
    pass


class NginxSite:
    def __init__(self, work, port, certificate, key, hosts=("127.0.0.1", "::1")):
        if not os.access(NGINX, os.X_OK):
            raise NginxError(f"{NGINX} is missing: scripts/bootstrap installs nginx-light")
        self.work = Path(work)
        self.root = self.work / "root"
        self.port = port
        shutil.rmtree(self.work, ignore_errors=True)
        (self.work / "temp").mkdir(parents=True)
        self.root.mkdir()
        self.log = self.work / "access.log"
        self.log.touch()
        self._seen = 0
        listen = "".join(f"    listen {'[' + h + ']' if ':' in h else h}:{port} ssl;\n" for h in hosts)
        temp = self.work / "temp"
        (self.work / "nginx.conf").write_text(
            "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            f"pid {self.work / 'nginx.pid'};\nerror_log {self.work / 'error.log'};\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "  include /etc/nginx/mime.types;\n  default_type application/octet-stream;\n"
            f"  log_format quorvane '{LOG_FORMAT}';\n  access_log {self.log} quorvane;\n"
            f"  client_body_temp_path {temp}/body;\n  proxy_temp_path {temp}/proxy;\n"
            f"  fastcgi_temp_path {temp}/fastcgi;\n  uwsgi_temp_path {temp}/uwsgi;\n  scgi_temp_path {temp}/scgi;\n"
            "  server {\n" + listen +
            f"    server_name localhost;\n    ssl_certificate {certificate};\n    ssl_certificate_key {key};\n"
            f"    root {self.root};\n  }}\n}}\n")
        self._process = subprocess.Popen(
            [NGINX, "-p", str(self.work), "-c", str(self.work / "nginx.conf"), "-e", str(self.work / "error.log")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self._wait_until_listening()

    def _wait_until_listening(self):
        """Until a file only this nginx serves comes back: another server
        that holds the port would answer too, while nginx fails to bind it."""
        token = secrets.token_hex(16)
        (self.root / TOKEN_FILE).write_text(token)
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self._process.poll() is not None:
                said = self._process.stderr.read().decode("utf-8", "replace").strip().splitlines()
                raise NginxError(f"nginx ended at once on port {self.port}: {said[-1] if said else 'see error.log'}")
            if self._fetch(TOKEN_FILE) == token.encode("ascii"):
                (self.root / TOKEN_FILE).unlink()
                return
            time.sleep(0.05)
        self.stop()
        raise NginxError(f"nginx did not serve on port {self.port} within {START_SECONDS} s")

    def _fetch(self, path):
        # Only whether this nginx answers counts here, not its certificate.
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=2,
                                                 context=ssl._create_unverified_context())
        try:
            connection.request("GET", "/" + path)
            return connection.getresponse().read()
        except (OSError, http.client.HTTPException):
            return None
        finally:
            connection.close()

    def _file(self, path):
        relative = path.lstrip("/") or "index.html"
        return self.root / relative

    def set(self, path, body, status=200, **options):
        if status != 200 or options:
            raise NginxError("nginx serves files as they are: no status or route options")
        file = self._file(path)
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_bytes(body if isinstance(body, bytes) else str(body).encode("utf-8"))

    def remove(self, path):
        self._file(path).unlink(missing_ok=True)

    def reset(self, bodies):
        """Exactly these files (path: bytes), and none of the earlier
        requests in what requested() gives."""
        shutil.rmtree(self.root)
        self.root.mkdir()
        for path, body in bodies.items():
            self.set(path, body)
        self._seen = self.log.stat().st_size

    def requested(self, path=None):
        with open(self.log, "r", encoding="latin-1") as log:
            log.seek(self._seen)
            lines = [line.rstrip("\n") for line in log if line.strip()]
        found = [Request(line) for line in lines]
        return [r for r in found if path is None or r.path == path]

    def stop(self):
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
