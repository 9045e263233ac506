#!/usr/bin/python3
"""The maker site for local runs, tests and benchmarks: plain HTTP and HTTPS
on loopback, the one server every layer uses (import SiteServer, or run this
file).

Serves a folder (root) and routes set at start or at run time, and keeps a
record of every request it received so that a test can check what a client
actually sent.

Control endpoints, on the "https" listener only (never recorded), and never
for a request that a web page sent from elsewhere (one with an Origin
header, or Sec-Fetch-Site other than none or same-origin; a POST whose
body is not application/json), so that no page the maker opens can change
what the site serves:
  POST /__control/route     JSON route (below), or a JSON list of them
  POST /__control/reset     forget all routes set at run time and all records
  GET  /__control/requests  JSON list of {listener, connection, method, path,
                            version, request_line,
                            headers: [[name, value], ...]};
                            ?path=P keeps the requests for P (query ignored),
                            &format=raw gives their heads as received, each
                            ending in an empty line; &format=connections
                            their connections' numbers, a line each.
  GET  /__control/ports     JSON {listener: port}

A route: {"path": "/x", "status": 200, "body": "text" | "body_base64": "..." |
"generated": N, "delay": seconds, "length": "present" | "absent" |
"chunked", "cut": N, "cut_by": "close" | "stall", "trickle": bytes per
second, "stall": true, "endless_headers": seconds, "redirect": "address",
"headers": {"Name": "value"}}. "generated" makes N bytes where byte i is
(i * 31 + 7) % 256. "absent" sends no Content-Length and ends the body by
closing the connection; "chunked" answers in HTTP/1.1 with chunked transfer
coding. "cut" sends only the body's first N bytes (with "present", under the
whole body's length; with "chunked", as one chunk and no last chunk) and
then closes, as a connection lost mid-body would, or with "cut_by": "stall"
holds the connection open without another byte, until the server stops.
"trickle" sends the body at that many bytes a second. "stall" reads the
request and never answers, until the server stops. "endless_headers" sends
the status line and then one more header line every so many seconds,
never ending the head, until the server stops. "redirect" answers 302 with
that Location, in which {listener} stands for that listener's port (a route
that redirects to itself is a redirect loop), followed by "redirect_filler"
letters "a" when given (a Location longer than any address needs). A
Location's characters go out as Latin-1 bytes, so that "\u00e5\u0088\u0097"
sends a server's raw UTF-8 for 列. From Python, "body" may also
be bytes.

Besides "http", "https" and "untrusted_https", a "silent" listener accepts
connections and never reads or sends a byte: a TLS server whose handshake
never starts, or any server that never answers.

Every request gets an answer: 400 for a path that does not decode to a file
name, for an HTTP/0.9 request and for a control request's body that is
too big, 500 for a route that cannot be answered (a status that is not a
number, say). A request that has not arrived whole within `client_timeout`
seconds (30 by default; --client-timeout) of when the server began to wait
for it is dropped, TLS handshake included: a client that trickles a byte
now and then is dropped as surely as one that sends nothing. The record
keeps the last MOST_RECORDED requests, fewer when their heads come to
more than MOST_RECORDED_BYTES.

Connections are kept as a web server keeps them: an HTTP/1.0 request that
asks for it (Connection: keep-alive) gets Content-Length and Connection:
keep-alive, and the next request is read on the same connection, with the
same time-out; an HTTP/1.1 request is kept unless it says Connection:
close. An answer that ends by closing (a route with "length": "absent" or
"chunked", a cut body, a stall, an endless head) closes as it must. The
accepted connections are numbered from 1, across listeners, and each
recorded request names its connection. A site made with
keep_connections=False keeps none, as some servers do; and
drop_idle_connections() closes those that wait for a next request, as a
server does once they have been idle for long.

A round-trip time (--rtt-ms, or rtt_ms) puts the site far away: every byte
the client sends reaches the server half a round trip later, every byte
the server sends reaches the client half a round trip later, and a new
connection first pays a whole round trip for the TCP handshake, as if the
client's connect() had returned that much later. The delay lies below
TLS, so a TLS handshake pays its real round trips.
"""

import os
import sys

# The maker's tools' command wrapper (site/command.py) serves this one too.
sys.path.append(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "site"))

if __name__ == "__main__":
    # As a command, the module itself loads under run(), so that Ctrl-C
    # while it loads ends in one line too; and while run() itself loads.
    try:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import command
    except KeyboardInterrupt:
        sys.stderr.write("site_server.py: interrupted\n")
        sys.exit(130)
    command.run("site_server.py", lambda: __import__("site_server").main())

import base64
import collections
import contextlib
import io
import json
import math
import re
import select
import socket
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import command
from development_ca import make_test_ca

NOT_FOUND_PAGE = b"<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n"
CLIENT_TIMEOUT = 30
# The longest request body that is read (a control request's) or skipped
# (any other's, to keep its connection).
MOST_SKIPPED = 1 << 20
# Farther than any site on this planet.
MOST_RTT_MS = 60000
MOST_RECORDED = 10000
# And at most this many bytes of them: a request's head may be 6 MB
# (100 lines of 64 KB), which the record must not hold ten thousand times
# for whoever reaches the plain listener.
MOST_RECORDED_BYTES = 16 << 20
MOST_CLIENT_TIMEOUT = 3600
NAME = "site_server.py"


class BadPath(ValueError):
    pass


class Peer(tuple):
    """A client's address, with the number of the connection it came on."""

    def __new__(cls, address, connection):
        peer = super().__new__(cls, address)
        peer.connection = connection
        return peer


class DelayLine:
    """One accepted connection put a round trip away: the server talks to
    `inner`, one end of a socket pair, and two pumps carry the bytes between
    the pair's other end and the real connection, each chunk held until its
    time has come. At most HELD bytes wait in each direction; past that the
    pump stops reading, as a full window would. When the server's side ends,
    the end reaches the client in its turn and the whole line is closed;
    when the client's side ends, the server sees the end in its turn and may
    still answer."""

    HELD = 8 << 20
    # How often an idle pump looks whether the line was torn down meanwhile.
    POLL = 0.5

    def __init__(self, outer, rtt, lines):
        self.outer = outer
        self.inner, self._line = socket.socketpair()
        self._lines = lines
        self._lock = threading.Lock()
        self._running = 2
        self._torn = False
        half = rtt / 2
        # A real client could send nothing before its connect() returned,
        # one round trip after it began.
        connected = time.monotonic() + rtt
        lines.add(self)
        for source, target, not_before, on_end in ((outer, self._line, connected, self._client_ended),
                                                   (self._line, outer, 0.0, self.tear_down)):
            threading.Thread(target=self._pump, args=(source, target, half, not_before, on_end),
                             daemon=True).start()

    def _client_ended(self):
        # The client closed its side; the server may still answer.
        with contextlib.suppress(OSError):
            self._line.shutdown(socket.SHUT_WR)

    def _pump(self, source, target, delay, not_before, on_end):
        held, size, ended = collections.deque(), 0, False
        try:
            while not self._torn:
                now = time.monotonic()
                due = []
                while held and held[0][0] <= now:
                    due.append(held.popleft()[1])
                if due:
                    data = b"".join(due)
                    size -= len(data)
                    if data:
                        target.sendall(data)
                    if not due[-1]:
                        on_end()
                        return
                wait = min(self.POLL, held[0][0] - now) if held else self.POLL
                reading = [] if ended or size >= self.HELD else [source]
                if not select.select(reading, [], [], max(wait, 0))[0]:
                    continue
                try:
                    data = source.recv(65536)
                except OSError:
                    data = b""
                held.append((max(time.monotonic(), not_before) + delay, data))
                size += len(data)
                ended = not data
        except (OSError, ValueError):
            self.tear_down()
        finally:
            self._pump_ended()

    def tear_down(self):
        """Ends both directions at once; the pumps close the sockets."""
        self._torn = True
        for end in (self.outer, self._line):
            with contextlib.suppress(OSError):
                end.shutdown(socket.SHUT_RDWR)

    def _pump_ended(self):
        with self._lock:
            self._running -= 1
            last = self._running == 0
        if last:
            self._lines.discard(self)
            self.outer.close()
            self._line.close()


def generated_bytes(size):
    pattern = bytes((i * 31 + 7) % 256 for i in range(256))
    whole, rest = divmod(size, 256)
    return pattern * whole + pattern[:rest]


class Request:
    """One recorded request, as a test reads it."""

    def __init__(self, entry):
        self.path = entry["path"].split("?", 1)[0]
        self.headers = dict(entry["headers"])
        self.request_line = entry["request_line"]
        self.connection = entry["connection"]


class Site:
    def __init__(self, root, start_routes):
        # Its real path, as every file's is taken: a root given through a
        # symbolic link holds its files all the same.
        self.root = os.path.realpath(root) if root else None
        self.lock = threading.Lock()
        self.start_routes = {r["path"]: r for r in start_routes}
        self.routes = dict(self.start_routes)
        # (size, entry), oldest first, and their sizes' sum.
        self.requests = collections.deque()
        self.recorded_bytes = 0
        self.ports = {}
        self.connections = collections.Counter()
        self.lines = set()
        self.keep_connections = True
        # Kept connections waiting for their next request, which a test may
        # drop as a server does once they have been idle for a while.
        self.idle = set()

    def add_route(self, route):
        if not isinstance(route, dict) or not str(route.get("path", "")).startswith("/"):
            raise ValueError("a route needs a path that starts with /")
        with self.lock:
            self.routes[route["path"]] = route

    def remove_route(self, path):
        with self.lock:
            self.routes.pop(path, None)

    def reset(self, routes=None):
        with self.lock:
            self.routes = dict(self.start_routes) if routes is None else {r["path"]: r for r in routes}
            self.requests.clear()
            self.recorded_bytes = 0

    def route_for(self, raw_path):
        with self.lock:
            return self.routes.get(raw_path) or self.routes.get(raw_path.split("?", 1)[0])

    def count_connection(self, listener):
        """The number of a connection just accepted on the listener."""
        with self.lock:
            self.connections[listener] += 1
            return sum(self.connections.values())

    def record(self, entry):
        size = len(entry["path"]) + len(entry["request_line"]) + sum(len(n) + len(v) for n, v in entry["headers"])
        with self.lock:
            self.requests.append((size, entry))
            self.recorded_bytes += size
            while len(self.requests) > MOST_RECORDED or self.recorded_bytes > MOST_RECORDED_BYTES:
                self.recorded_bytes -= self.requests.popleft()[0]

    def recorded(self, path=None):
        with self.lock:
            found = [entry for _, entry in self.requests]
        if path is not None:
            found = [r for r in found if r["path"].split("?", 1)[0] == path]
        return found

    def file_for(self, raw_path):
        if not self.root:
            return None
        try:
            path = urllib.parse.unquote(raw_path.split("?", 1)[0], errors="strict")
        except UnicodeDecodeError:
            raise BadPath("the path has an escape that is not UTF-8") from None
        if "\0" in path:
            raise BadPath("the path has an escaped zero byte")
        full = os.path.realpath(os.path.join(self.root, path.lstrip("/")))
        if os.path.isdir(full):
            # A folder's index.html may itself be a link to elsewhere.
            full = os.path.realpath(os.path.join(full, "index.html"))
        if not full.startswith(self.root + os.sep):
            return None
        return full if os.path.isfile(full) else None


class _Listener(ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        connection, address = self.socket.accept()
        number = self.site.count_connection(self.listener)
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.rtt:
            connection = DelayLine(connection, self.rtt, self.site.lines).inner
        if self.context is not None:
            # The handshake runs on the connection's own thread, at its
            # first read, so a stalled client cannot hold up the accepts.
            connection = self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False)
        return connection, Peer(address, number)

    def handle_error(self, request, client_address):
        # A client that gives up on the handshake (the untrusted-certificate
        # tests do) is expected; only say so when asked to.
        if self.verbose:
            super().handle_error(request, client_address)


class _Listener6(_Listener):
    address_family = socket.AF_INET6


class _SilentListener:
    """Accepts connections and holds them without a byte either way."""

    def __init__(self, host, port, site):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.socket = socket.socket(family, socket.SOCK_STREAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self.socket.bind((host, port))
            self.socket.listen(16)
        except OSError:
            self.socket.close()
            raise
        self.server_address = self.socket.getsockname()
        self.site = site
        self.listener = "silent"
        self._held = []
        self._stopped = threading.Event()

    def serve_forever(self):
        self.socket.settimeout(0.2)
        while not self._stopped.is_set():
            try:
                connection, _ = self.socket.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self._held.append(connection)
            self.site.count_connection(self.listener)

    def shutdown(self):
        self._stopped.set()

    def server_close(self):
        self.socket.close()
        for connection in self._held:
            connection.close()


class _RequestReader(io.RawIOBase):
    """The connection as the handler reads it: every read ends by the
    request's deadline, so that a client that trickles is dropped as
    surely as one that stalls."""

    def __init__(self, handler):
        self.handler = handler

    def readable(self):
        return True

    def readinto(self, buffer):
        left = self.handler.deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("the request did not arrive whole within the client time-out")
        self.handler.connection.settimeout(left)
        return self.handler.connection.recv_into(buffer)


class Handler(BaseHTTPRequestHandler):
    answered = False
    keep_alive = False

    def setup(self):
        # Writes too: an answer that the client does not take within this
        # long is given up, rather than holding its thread.
        self.timeout = self.server.client_timeout
        super().setup()
        self.rfile = io.BufferedReader(_RequestReader(self))

    def handle_one_request(self):
        self.deadline = time.monotonic() + self.server.client_timeout
        with self.site.lock:
            self.site.idle.add(self.connection)
        try:
            super().handle_one_request()
        finally:
            with self.site.lock:
                self.site.idle.discard(self.connection)

    def parse_request(self):
        with self.site.lock:
            self.site.idle.discard(self.connection)
        words = self.raw_requestline.decode("iso-8859-1").split()
        if len(words) == 2:
            # HTTP/0.9: no headers follow, and none would ever come.
            self.command, self.request_version = words[0], "HTTP/1.0"
            self.requestline = " ".join(words)
            self.send_error(400, "HTTP/0.9 requests are not served")
            return False
        return super().parse_request()

    def version_string(self):
        return "QuorvaneSite/1"

    def log_message(self, format, *args):
        if self.server.verbose:
            sys.stderr.write("%s %s\n" % (self.server.listener, format % args))

    @property
    def site(self):
        return self.server.site

    def do_GET(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    def do_HEAD(self):
        self.handle_request()

    def keeps_connection(self):
        """Whether the request asks for its connection to stay open: an
        HTTP/1.0 request by saying so, an HTTP/1.1 one by not refusing."""
        if not self.site.keep_connections:
            return False
        tokens = {token.strip().lower() for value in self.headers.get_all("Connection", [])
                  for token in value.split(",")}
        if self.request_version == "HTTP/1.0":
            return "keep-alive" in tokens
        return self.request_version == "HTTP/1.1" and "close" not in tokens

    def body_length(self):
        """The request body's length, when it is known and small enough to
        read; else None."""
        if "Transfer-Encoding" in self.headers:
            return None
        length = self.headers.get("Content-Length", "0").strip()
        if not re.fullmatch(r"[0-9]{1,8}", length) or int(length) > MOST_SKIPPED:
            return None
        return int(length)

    def skip_request_body(self):
        """Reads past a body that nobody reads, so that the next request on
        the connection starts where it should; a body too big to skip, or
        of unknown length, closes the connection instead."""
        remaining = self.body_length()
        if remaining is None:
            self.keep_alive = False
            return
        while remaining > 0:
            piece = self.rfile.read(min(remaining, 65536))
            if not piece:
                self.keep_alive = False
                return
            remaining -= len(piece)

    def handle_request(self):
        self.connection.settimeout(self.server.client_timeout)
        self.answered = False
        self.keep_alive = self.keeps_connection()
        self.protocol_version = "HTTP/1.1" if self.request_version == "HTTP/1.1" else "HTTP/1.0"
        if self.keep_alive and not (self.path.startswith("/__control/") and self.command == "POST"):
            self.skip_request_body()
        if self.path.startswith("/__control/"):
            self.control()
            return
        self.site.record({
            "listener": self.server.listener,
            "connection": self.client_address.connection,
            "method": self.command,
            "path": self.path,
            "version": self.request_version,
            "request_line": self.requestline,
            "headers": [[name, value] for name, value in self.headers.items()],
        })
        try:
            route = self.site.route_for(self.path)
            if route is not None:
                self.answer_route(route)
                return
            file_path = self.site.file_for(self.path)
            if file_path is None:
                self.send_body(404, NOT_FOUND_PAGE, "text/html")
                return
            with open(file_path, "rb") as f:
                body = f.read()
            self.send_body(200, body, self.guess_type(file_path))
        except BadPath as error:
            self.send_body(400, ("%s\n" % error).encode("utf-8"), "text/plain")
        except Exception as error:
            if self.answered:
                raise
            self.log_message("cannot answer %s: %s", self.path, error)
            self.send_body(500, ("cannot answer %s: %s\n" % (self.path, error)).encode("utf-8"), "text/plain")

    def guess_type(self, path):
        ext = os.path.splitext(path)[1].lower()
        return {".json": "application/json", ".html": "text/html", ".txt": "text/plain",
                ".ini": "text/plain", ".exe": "application/vnd.microsoft.portable-executable"}.get(
                    ext, "application/octet-stream")

    def send_body(self, status, body, content_type, length="present", headers=None, cut=None, trickle=None,
                  stall_after_cut=False):
        chunked = length == "chunked"
        if chunked:
            self.protocol_version = "HTTP/1.1"
        self.answered = True
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if length == "present":
            self.send_header("Content-Length", str(len(body)))
        elif chunked:
            self.send_header("Transfer-Encoding", "chunked")
        # Only a whole body of the length announced leaves the connection
        # fit for another request.
        keep = self.keep_alive and length == "present" and cut is None
        if keep and self.request_version == "HTTP/1.0":
            self.send_header("Connection", "keep-alive")
        elif not keep:
            self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = not keep
        if self.command == "HEAD":
            return
        if chunked:
            step = 65536
            sent = body if cut is None else body[:cut]
            for start in range(0, len(sent), step):
                piece = sent[start:start + step]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            if cut is None:
                self.wfile.write(b"0\r\n\r\n")
        elif trickle:
            for start in range(0, len(body), trickle):
                if self.site.stopping.wait(1.0):
                    self.close_connection = True
                    return
                self.wfile.write(body[start:start + trickle])
                self.wfile.flush()
        else:
            self.wfile.write(body if cut is None else body[:cut])
        if cut is not None and stall_after_cut:
            self.wfile.flush()
            self.site.stopping.wait(600)

    def send_endless_headers(self, interval):
        self.close_connection = True
        try:
            self.wfile.write(b"HTTP/1.1 200 OK\r\n")
            line = 0
            while not self.site.stopping.wait(interval):
                self.wfile.write(b"X-Line-%d: and more to come\r\n" % line)
                self.wfile.flush()
                line += 1
        except OSError:
            pass  # the client gave up

    def answer_route(self, route):
        if route.get("stall"):
            self.site.stopping.wait(600)
            self.close_connection = True
            return
        if "endless_headers" in route:
            self.send_endless_headers(float(route["endless_headers"]))
            return
        if "generated" in route:
            body = generated_bytes(int(route["generated"]))
        elif "body_base64" in route:
            body = base64.b64decode(route["body_base64"])
        else:
            body = route.get("body", b"")
            body = body if isinstance(body, bytes) else str(body).encode("utf-8")
        delay = float(route.get("delay", 0))
        if delay > 0:
            self.site.stopping.wait(delay)
        status, headers = int(route.get("status", 200)), dict(route.get("headers") or {})
        if "redirect" in route:
            status = int(route.get("status", 302))
            headers["Location"] = route["redirect"].format_map(self.site.ports) + "a" * int(route.get("redirect_filler", 0))
        self.send_body(status, body, route.get("content_type", "application/octet-stream"),
                       route.get("length", "present"), headers,
                       int(route["cut"]) if "cut" in route else None,
                       int(route["trickle"]) if "trickle" in route else None,
                       route.get("cut_by", "close") == "stall")

    def control_refusal(self):
        """Why this control request is not taken, or None."""
        if self.server.listener != "https":
            return "control requests are taken on the HTTPS listener only"
        if "Origin" in self.headers or self.headers.get("Sec-Fetch-Site", "none") not in ("none", "same-origin"):
            return "control requests are not taken from web pages"
        if self.command == "POST" and \
                self.headers.get("Content-Type", "").split(";")[0].strip().lower() != "application/json":
            return "a control request's body is application/json"
        return None

    def control(self):
        parsed = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parsed.query)
        refusal = self.control_refusal()
        if refusal:
            self.keep_alive = False
            self.send_body(403, (refusal + "\n").encode("utf-8"), "text/plain")
            return
        try:
            if parsed.path == "/__control/route" and self.command == "POST":
                routes = json.loads(self.read_request_body() or b"null")
                for route in routes if isinstance(routes, list) else [routes]:
                    self.site.add_route(route)
                self.send_json({"ok": True})
            elif parsed.path == "/__control/reset" and self.command == "POST":
                self.site.reset()
                self.send_json({"ok": True})
            elif parsed.path == "/__control/requests":
                found = self.site.recorded(query["path"][0] if "path" in query else None)
                if query.get("format") == ["connections"]:
                    self.send_body(200, "".join("%d\n" % r["connection"] for r in found).encode("ascii"), "text/plain")
                elif query.get("format") == ["raw"]:
                    heads = "".join(r["request_line"] + "\r\n" +
                                    "".join("%s: %s\r\n" % (n, v) for n, v in r["headers"]) + "\r\n"
                                    for r in found)
                    self.send_body(200, heads.encode("latin-1"), "text/plain")
                else:
                    self.send_json(found)
            elif parsed.path == "/__control/ports":
                self.send_json(self.site.ports)
            else:
                self.send_body(404, NOT_FOUND_PAGE, "text/html")
        except (ValueError, KeyError, TypeError) as error:
            self.send_body(400, ("%s\n" % error).encode("utf-8"), "text/plain")

    def read_request_body(self):
        length = self.body_length()
        if length is None:
            self.keep_alive = False
            raise ValueError("a control request's body has a Content-Length of at most %d bytes" % MOST_SKIPPED)
        return self.rfile.read(length)

    def send_json(self, value):
        self.send_body(200, json.dumps(value).encode("utf-8"), "application/json")


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    try:
        context.load_cert_chain(cert, key)
    except OSError as error:  # ssl.SSLError among them
        raise ValueError("cannot serve HTTPS with %s and %s: %s"
                         % (command.shown(cert), command.shown(key), error.strerror or error)) from None
    return context


class PortTaken(RuntimeError):
    pass


def free_port(hosts=("127.0.0.1", "::1"), low=20000, high=32767):
    """A port that every host has free now, below the range the system hands
    out to outgoing connections, so that one of those cannot take it later."""
    import random
    candidates = list(range(low, high + 1))
    random.shuffle(candidates)
    for port in candidates[:500]:
        try:
            SiteServer(listeners=[("http", port)], hosts=hosts).stop()
        except PortTaken:
            continue
        return port
    raise PortTaken("no free port between %d and %d" % (low, high))


class SiteServer:
    """The site on loopback. Each listener is one of "http", "https" (the
    test CA's certificate, or `certificate`), "untrusted_https" (a CA
    nobody trusts) and "silent" (never a byte), with its port (0: a free
    one); `hosts` are the loopback addresses it listens on, all on the same
    port. Ports are in .ports."""

    def __init__(self, root=None, routes=(), tls_dir=None, listeners=(("https", 0),),
                 hosts=("127.0.0.1", "::1"), certificate=None, verbose=False, client_timeout=CLIENT_TIMEOUT,
                 rtt_ms=0, keep_connections=True):
        if not 0 <= rtt_ms <= MOST_RTT_MS:
            raise ValueError("the round-trip time is 0 to %d ms, not %s" % (MOST_RTT_MS, rtt_ms))
        if not 0 < client_timeout <= MOST_CLIENT_TIMEOUT:
            raise ValueError("the client time-out is more than 0 and at most %d seconds, not %s"
                             % (MOST_CLIENT_TIMEOUT, client_timeout))
        self.site = Site(root, list(routes))
        self.site.keep_connections = keep_connections
        self.site.stopping = threading.Event()
        self.ports = self.site.ports
        self._servers = []
        self._serving = False
        self._contexts = []
        self._certificate = certificate
        try:
            for name, port in listeners:
                context = None
                if name not in ("http", "silent"):
                    cert, key = self._certificate_for(name, tls_dir)
                    context = tls_context(cert, key)
                    self._contexts.append((context, cert, key))
                port = self._listen(name, port, hosts, context, verbose, client_timeout, rtt_ms / 1000)
                self.ports[name] = port
        except BaseException:
            self.stop()
            raise
        for server in self._servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()
        self._serving = True

    def _certificate_for(self, name, tls_dir):
        if name == "https" and self._certificate:
            return self._certificate
        if not tls_dir:
            raise ValueError("HTTPS needs a folder of test certificates (tls_dir)")
        make_test_ca(tls_dir)
        prefix = "server" if name == "https" else "untrusted"
        return os.path.join(tls_dir, prefix + ".crt"), os.path.join(tls_dir, prefix + ".key")

    def _listen(self, name, port, hosts, context, verbose, client_timeout, rtt):
        for host in hosts:
            kind = _Listener6 if ":" in host else _Listener
            try:
                if name == "silent":
                    self._servers.append(_SilentListener(host, port, self.site))
                    port = self._servers[-1].server_address[1]
                    continue
                server = kind((host, port), Handler)
            except OSError as error:
                raise PortTaken("cannot listen on %s port %d (%s): %s" % (host, port, name, error.strerror)) from None
            # Every host shares the first one's port, so that "localhost" is
            # the same site whichever loopback address it resolves to.
            port = server.server_address[1]
            server.site, server.listener, server.verbose = self.site, name, verbose
            server.client_timeout, server.rtt, server.context = client_timeout, rtt, context
            self._servers.append(server)
        return port

    def url(self, path, listener="https", host="localhost"):
        scheme = "http" if listener == "http" else "https"
        return "%s://%s:%d%s" % (scheme, host, self.ports[listener], path)

    def set(self, path, body, status=200, **options):
        self.site.add_route(dict(options, path=path, body=body, status=status))

    def remove(self, path):
        self.site.remove_route(path)

    def reset(self, bodies=None):
        """Back to the routes set at start, or to exactly these bodies (path:
        bytes, each with status 200); and no record."""
        self.site.reset(None if bodies is None else [{"path": p, "body": b} for p, b in bodies.items()])

    def requested(self, path=None):
        return [Request(entry) for entry in self.site.recorded(path)]

    @contextlib.contextmanager
    def keeping_no_connections(self):
        """Meanwhile the site closes after every answer, as some servers do."""
        self.site.keep_connections = False
        try:
            yield
        finally:
            self.site.keep_connections = True

    def drop_idle_connections(self):
        """Closes every kept connection that waits for its next request, as
        a server does with those idle for too long; a request under way is
        answered as usual."""
        with self.site.lock:
            idle = list(self.site.idle)
        for connection in idle:
            with contextlib.suppress(OSError):
                connection.shutdown(socket.SHUT_RDWR)

    def connections(self, listener=None):
        """How many connections the listener (or all of them) accepted."""
        with self.site.lock:
            return self.site.connections[listener] if listener else sum(self.site.connections.values())

    @contextlib.contextmanager
    def presenting(self, cert, key):
        """Every new HTTPS connection gets this certificate meanwhile; a
        connection takes it from the listener's context when it is accepted."""
        for context, _, _ in self._contexts:
            context.load_cert_chain(str(cert), str(key))
        try:
            yield
        finally:
            for context, usual_cert, usual_key in self._contexts:
                context.load_cert_chain(usual_cert, usual_key)

    def stop(self):
        self.site.stopping.set()
        for server in self._servers:
            if self._serving:
                server.shutdown()
            server.server_close()
        for line in list(self.site.lines):
            line.tear_down()
        self._servers = []
        self._serving = False


def _port(text):
    port = int(text)
    if not -1 <= port <= 65535:
        raise ValueError(text)
    return port


def _finite(text):
    value = float(text)
    if not math.isfinite(value):
        raise ValueError(text)
    return value


def read_routes(path):
    """The routes in the JSON file at PATH; ValueError saying what is wrong."""
    try:
        with open(path, encoding="utf-8") as f:
            routes = json.load(f)
    except OSError as error:
        raise ValueError("cannot read --routes %s: %s" % (path, error.strerror)) from None
    except ValueError as error:
        raise ValueError("--routes %s is not JSON: %s" % (path, error)) from None
    if not isinstance(routes, list):
        raise ValueError("--routes %s holds no list of routes" % path)
    for index, route in enumerate(routes):
        if not isinstance(route, dict) or not str(route.get("path", "")).startswith("/"):
            raise ValueError("--routes %s: route %d is not an object with a path that starts with /" % (path, index))
    return routes


def write_ports(path, ports):
    temp = path + ".part"
    with open(temp, "w", encoding="utf-8") as f:
        json.dump(ports, f)
    os.replace(temp, path)


def main():
    parser = command.Parser(prog=NAME, description=__doc__.split("\n")[0])
    parser.add_argument("--root", help="folder to serve (optional)")
    parser.add_argument("--routes", help="JSON file with a list of routes set at start")
    parser.add_argument("--bind", action="append", choices=["127.0.0.1", "::1"],
                        help="loopback address to listen on (repeat for both; default: both)")
    parser.add_argument("--http-port", type=_port, default=0, help="0 picks a free port; -1 turns HTTP off")
    parser.add_argument("--https-port", type=_port, default=0, help="0 picks a free port; -1 turns HTTPS off")
    parser.add_argument("--untrusted-https-port", type=_port, default=-1,
                        help="HTTPS with a certificate from a CA nobody trusts; 0 picks a port; -1 (default) off")
    parser.add_argument("--silent-port", type=_port, default=-1,
                        help="accepts connections and never answers, not even a TLS handshake; 0 picks a port; "
                             "-1 (default) off")
    parser.add_argument("--tls-dir", help="folder of test certificates (tools/development_ca.py; made there when "
                                          "missing or empty)")
    parser.add_argument("--ports-file", help="write the chosen ports here as JSON once listening")
    parser.add_argument("--client-timeout", type=_finite, default=CLIENT_TIMEOUT,
                        help="seconds within which a request must arrive whole, or its connection is dropped "
                             "(default %(default)s)")
    parser.add_argument("--rtt-ms", type=_finite, default=0,
                        help="round-trip time added to every connection, in milliseconds (default 0)")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    parser.add_argument("--print-free-port", action="store_true",
                        help="print a port that is free on both loopback addresses, and exit")
    args = parser.parse_args()
    if args.print_free_port:
        try:
            port = free_port()
        except PortTaken as error:
            command.tell(NAME, str(error))
            return 1
        # The port is all it was asked for.
        return 0 if command.report(NAME, [str(port)], "port %d is free" % port) else 1

    listeners = [(name, port) for name, port in (("http", args.http_port), ("https", args.https_port),
                                                 ("untrusted_https", args.untrusted_https_port),
                                                 ("silent", args.silent_port)) if port >= 0]
    if not listeners:
        parser.error("nothing to serve: every listener is off")
    if args.root is not None and not os.path.isdir(args.root):
        parser.error("--root %s is not a folder" % args.root)
    if args.ports_file is not None and not os.path.isdir(os.path.dirname(os.path.abspath(args.ports_file))):
        parser.error("--ports-file %s: its folder does not exist" % args.ports_file)
    try:
        start_routes = read_routes(args.routes) if args.routes else []
        server = SiteServer(args.root, start_routes, args.tls_dir, listeners, tuple(args.bind or ("127.0.0.1", "::1")),
                            verbose=args.verbose, client_timeout=args.client_timeout, rtt_ms=args.rtt_ms)
    except (PortTaken, ValueError) as error:
        command.tell(NAME, str(error))
        return 1
    try:
        # The ports file comes last: whoever waits for it may take the
        # server as started.
        listening = ["%s %d" % (name, port) for name, port in server.ports.items()]
        try:
            for line in listening:
                print(line)
        except command.Unwritten as error:
            command.tell(NAME, "stopped, as it cannot tell its ports (%s): %s"
                         % (", ".join(listening), error.strerror))
            return 1
        if args.ports_file:
            try:
                write_ports(args.ports_file, server.ports)
            except OSError as error:
                command.tell(NAME, "cannot write --ports-file %s: %s" % (args.ports_file, error.strerror or error))
                return 1
        while True:
            time.sleep(3600)
    finally:
        server.stop()
