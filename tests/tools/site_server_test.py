"""The local site server answers every request, broken ones included,
drops a client that stalls instead of keeping a thread for it, keeps
connections as a web server does, and puts itself as far away as asked."""

import contextlib
import json
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time

import pytest

import site_server
from repository import REPOSITORY
from site_server import SiteServer, generated_bytes
from trees import tree

TOOLS = REPOSITORY / "tools"
INTERRUPTED = REPOSITORY / "tests" / "support" / "interrupted.py"

# How long a test waits for the server before it calls the server stuck:
# far longer than the client time-out the tests set.
PATIENCE = 20


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    root = tmp_path_factory.mktemp("root")
    (root / "hello.txt").write_bytes(b"hello")
    (root / "out").mkdir()
    (root / "out" / "index.html").symlink_to("/etc/hostname")
    # Given through a symbolic link, as a maker's own site folder may be.
    link = tmp_path_factory.mktemp("link") / "site"
    link.symlink_to(root)
    routes = [
        {"path": "/status-not-a-number", "status": "two hundred", "body": "x"},
        {"path": "/body-not-base64", "body_base64": "abc"},
        {"path": "/fine", "status": 201, "body": "made"},
        {"path": "/moved", "redirect": "/hello.txt"},
        {"path": "/unsized", "body": "no length", "length": "absent"},
        {"path": "/chunked", "body": "in chunks", "length": "chunked"},
        {"path": "/cut", "body": "cut short", "cut": 3},
    ]
    server = SiteServer(root=str(link), routes=routes, listeners=[("http", 0)], hosts=("127.0.0.1",),
                        client_timeout=0.5)
    yield server
    server.stop()


def status_of(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE) as connection:
        connection.sendall(request)
        answer = b""
        while b"\r\n" not in answer:
            piece = connection.recv(4096)
            if not piece:
                break
            answer += piece
    assert answer.startswith(b"HTTP/"), "no answer to %r: %r" % (request, answer)
    return int(answer.split(b" ", 2)[1])


def get(path):
    return b"GET %s HTTP/1.0\r\n\r\n" % path.encode("ascii")


# name, request, status
REQUESTS = [
    ("file", get("/hello.txt"), 200),
    ("missing_file", get("/nothing.txt"), 404),
    ("escaped_zero_byte", get("/%00"), 400),
    ("escape_that_is_not_utf8", get("/%ff.txt"), 400),
    ("escaped_zero_byte_with_a_query", get("/a%00b?x=1"), 400),
    ("out_of_the_root", get("/../../etc/hostname"), 404),
    ("folder_whose_index_leads_out_of_the_root", get("/out/"), 404),
    ("route", get("/fine"), 201),
    ("route_whose_status_is_not_a_number", get("/status-not-a-number"), 500),
    ("route_whose_body_is_not_base64", get("/body-not-base64"), 500),
    # No headers follow an HTTP/0.9 request: it is answered at once.
    ("http09", b"GET /hello.txt\r\n", 400),
    ("unknown_method", b"BREW /hello.txt HTTP/1.0\r\n\r\n", 501),
]


@pytest.mark.parametrize("asked, status", [case[1:] for case in REQUESTS], ids=[case[0] for case in REQUESTS])
def test_every_request_gets_an_answer(server, asked, status):
    assert status_of(server.ports["http"], asked) == status


def seconds_until_dropped(connect):
    """How long the server keeps a connection that sends nothing; fails
    when it keeps it past PATIENCE."""
    start = time.monotonic()
    with connect() as connection:
        connection.settimeout(PATIENCE)
        try:
            leftover = connection.recv(1)
        except socket.timeout:
            pytest.fail("the server kept a silent client for %d s" % PATIENCE)
        except (ConnectionResetError, ssl.SSLError):
            leftover = b""
    assert leftover == b""
    return time.monotonic() - start


def test_a_silent_client_is_dropped(server):
    seconds_until_dropped(lambda: socket.create_connection(("127.0.0.1", server.ports["http"])))


def test_a_client_that_never_finishes_the_tls_handshake_is_dropped(tmp_path):
    server = SiteServer(tls_dir=str(tmp_path / "tls"), listeners=[("https", 0)], hosts=("127.0.0.1",),
                        client_timeout=0.5)
    try:
        # A TCP connection to the HTTPS listener that never says hello.
        seconds_until_dropped(lambda: socket.create_connection(("127.0.0.1", server.ports["https"])))
    finally:
        server.stop()


def test_a_client_that_trickles_its_request_is_dropped(server):
    """One byte now and then, each well inside the time-out: the request
    as a whole is not."""
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", server.ports["http"])) as connection:
        connection.settimeout(0.2)
        for byte in (b"GET /hello.txt HTTP/1.0\r\nX-Padding: " + b"x" * 1000):
            try:
                connection.sendall(bytes([byte]))
                if connection.recv(1) == b"":
                    break
            except socket.timeout:
                continue
            except OSError:
                break
            assert time.monotonic() - start < PATIENCE, "the server kept a trickling client"
        else:
            pytest.fail("the server kept a trickling client")


def test_a_half_sent_request_is_dropped(server):
    def connect():
        connection = socket.create_connection(("127.0.0.1", server.ports["http"]))
        connection.sendall(b"GET /hello.txt HTTP/1.0\r\nHost: loc")
        return connection
    seconds_until_dropped(connect)


# --- kept connections -------------------------------------------------------

class Connection:
    """A client's side of one connection, reading answers as HTTP does."""

    def __init__(self, sock):
        self.sock, self.buffer = sock, b""
        self.sock.settimeout(PATIENCE)

    def _more(self):
        piece = self.sock.recv(65536)
        if not piece:
            raise EOFError("the server closed the connection")
        self.buffer += piece

    def ask(self, request):
        self.sock.sendall(request)
        return self.answer(head_only=request.startswith(b"HEAD "))

    def answer(self, head_only=False):
        """(status line, headers with lower-case names, body)."""
        while b"\r\n\r\n" not in self.buffer:
            self._more()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = {name.strip().lower(): value.strip() for name, value in (line.split(":", 1) for line in lines[1:])}
        if head_only:
            return lines[0], headers, b""
        # A body ends at its length, or where the server closes.
        length = int(headers.get("content-length", -1))
        with contextlib.suppress(EOFError):
            while length < 0 or len(self.buffer) < length:
                self._more()
        length = len(self.buffer) if length < 0 else length
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return lines[0], headers, body

    def closed_by_the_server(self):
        try:
            self._more()
        except EOFError:
            return True
        except (ConnectionResetError, ssl.SSLError):
            return True
        return False

    def close(self):
        self.sock.close()


def plain(port):
    return Connection(socket.create_connection(("127.0.0.1", port)))


def request(path, version="HTTP/1.0", headers=(), method="GET", body=b""):
    return (b"%s %s %s\r\n" % (method.encode(), path.encode(), version.encode()) +
            b"".join(b"%s\r\n" % line.encode() for line in headers) + b"\r\n" + body)


KEEP_ALIVE = ("Connection: keep-alive",)

# name, request, whether the server keeps the connection, its Connection header
KEPT_OR_CLOSED = [
    ("http10_asking", request("/hello.txt", headers=KEEP_ALIVE), True, "keep-alive"),
    ("http10_asking_in_capitals", request("/hello.txt", headers=("Connection: KEEP-ALIVE",)), True, "keep-alive"),
    ("http10_asking_among_other_tokens", request("/hello.txt", headers=("Connection: TE, Keep-Alive",)), True,
     "keep-alive"),
    ("http10_not_asking", request("/hello.txt"), False, "close"),
    ("http10_asking_for_a_missing_file", request("/nothing.txt", headers=KEEP_ALIVE), True, "keep-alive"),
    ("http10_head", request("/hello.txt", method="HEAD", headers=KEEP_ALIVE), True, "keep-alive"),
    ("http10_redirect", request("/moved", headers=KEEP_ALIVE), True, "keep-alive"),
    ("http10_post_whose_body_nobody_reads", request("/fine", method="POST", body=b"abc",
                                                    headers=KEEP_ALIVE + ("Content-Length: 3",)), True, "keep-alive"),
    ("http11_by_default", request("/hello.txt", version="HTTP/1.1", headers=("Host: localhost",)), True, None),
    ("http11_closing", request("/hello.txt", version="HTTP/1.1", headers=("Host: localhost", "Connection: close")),
     False, "close"),
    # Answers that end by closing close, whatever was asked.
    ("length_absent", request("/unsized", headers=KEEP_ALIVE), False, "close"),
    ("chunked", request("/chunked", headers=KEEP_ALIVE), False, "close"),
    ("cut_body", request("/cut", headers=KEEP_ALIVE), False, "close"),
    ("body_of_unknown_length", request("/fine", method="POST", body=b"3\r\nabc\r\n0\r\n\r\n",
                                       headers=KEEP_ALIVE + ("Transfer-Encoding: chunked",)), False, "close"),
]


@pytest.mark.parametrize("asked, kept, connection_header", [case[1:] for case in KEPT_OR_CLOSED],
                         ids=[case[0] for case in KEPT_OR_CLOSED])
def test_a_connection_is_kept_when_asked_and_the_answer_allows(server, asked, kept, connection_header):
    accepted = server.connections("http")
    client = plain(server.ports["http"])
    try:
        status, headers, _ = client.ask(asked)
        assert headers.get("connection") == connection_header
        if not kept:
            assert client.closed_by_the_server()
            return
        assert status.startswith("HTTP/1.1 " if b" HTTP/1.1\r\n" in asked.split(b"\r\n", 1)[0] + b"\r\n"
                                 else "HTTP/1.0 ")
        assert "content-length" in headers
        # The next request is read on the same connection.
        assert client.ask(request("/hello.txt", headers=KEEP_ALIVE))[2] == b"hello"
    finally:
        client.close()
    assert server.connections("http") == accepted + 1
    last_two = server.requested()[-2:]
    if not asked.startswith(b"GET /__control/"):
        assert last_two[0].connection == last_two[1].connection


def test_a_kept_connection_that_stays_idle_is_dropped(server):
    def connect():
        client = plain(server.ports["http"])
        assert client.ask(request("/hello.txt", headers=KEEP_ALIVE))[2] == b"hello"
        return client.sock
    seconds_until_dropped(connect)


def test_a_site_that_keeps_no_connections_closes_after_every_answer(tmp_path):
    closing = SiteServer(routes=[{"path": "/x", "body": "x"}], listeners=[("http", 0)], hosts=("127.0.0.1",),
                         keep_connections=False)
    try:
        client = plain(closing.ports["http"])
        _, headers, body = client.ask(request("/x", headers=KEEP_ALIVE))
        assert (body, headers.get("connection")) == (b"x", "close")
        assert client.closed_by_the_server()
    finally:
        closing.stop()


def test_idle_kept_connections_are_dropped_when_asked_and_busy_ones_answered(server):
    idle = plain(server.ports["http"])
    assert idle.ask(request("/hello.txt", headers=KEEP_ALIVE))[2] == b"hello"
    server.set("/slow-enough", b"late", delay=1)
    busy = plain(server.ports["http"])
    busy.sock.sendall(request("/slow-enough", headers=KEEP_ALIVE))
    deadline = time.monotonic() + PATIENCE
    while not server.requested("/slow-enough") and time.monotonic() < deadline:
        time.sleep(0.01)
    server.drop_idle_connections()
    try:
        assert idle.closed_by_the_server()
        assert busy.answer()[2] == b"late"
    finally:
        idle.close()
        busy.close()


def test_connections_are_counted_and_named_per_listener(tmp_path):
    both = SiteServer(root=None, routes=[{"path": "/x", "body": "x"}], tls_dir=str(tmp_path / "tls"),
                      listeners=[("http", 0), ("https", 0)], hosts=("127.0.0.1",))
    try:
        kept = plain(both.ports["http"])
        for _ in range(3):
            kept.ask(request("/x", headers=KEEP_ALIVE))
        kept.close()
        plain(both.ports["http"]).ask(request("/x"))
        secure = tls(both.ports["https"], tmp_path / "tls")
        secure.ask(request("/x"))
        secure.close()
        assert (both.connections("http"), both.connections("https"), both.connections()) == (2, 1, 3)
        assert [r.connection for r in both.requested("/x")] == [1, 1, 1, 2, 3]
        listed = tls(both.ports["https"], tmp_path / "tls").ask(request("/__control/requests?path=/x"))[2]
        assert [entry["connection"] for entry in json.loads(listed)] == [1, 1, 1, 2, 3]
    finally:
        both.stop()


# --- a site far away --------------------------------------------------------

# The round trip the tests add: long beside the server's own time on any
# machine, short enough to measure often.
RTT = 0.2


def tls(port, tls_dir):
    context = ssl.create_default_context(cafile=str(tls_dir / "ca.crt"))
    sock = socket.create_connection(("127.0.0.1", port))
    return Connection(context.wrap_socket(sock, server_hostname="localhost"))


@pytest.fixture(scope="module")
def far(tmp_path_factory):
    """A site a round trip away."""
    tls_dir = tmp_path_factory.mktemp("tls")
    routes = [{"path": "/x", "body": "x"}, {"path": "/big", "generated": 3 << 20},
              {"path": "/unsized", "body": "gone", "length": "absent"}]
    server = SiteServer(routes=routes, tls_dir=str(tls_dir), listeners=[("http", 0), ("https", 0)],
                        hosts=("127.0.0.1",), client_timeout=PATIENCE, rtt_ms=RTT * 1000)
    yield server, tls_dir
    server.stop()


def seconds(action):
    start = time.monotonic()
    action()
    return time.monotonic() - start


def kept_request(server, tls_dir):
    client = plain(server.ports["http"])
    client.ask(request("/x", headers=KEEP_ALIVE))
    try:
        return seconds(lambda: client.ask(request("/x", headers=KEEP_ALIVE)))
    finally:
        client.close()


def request_on_a_new_connection(server, tls_dir):
    return seconds(lambda: plain(server.ports["http"]).ask(request("/x")))


def request_on_a_new_tls_connection(server, tls_dir):
    return seconds(lambda: tls(server.ports["https"], tls_dir).ask(request("/x")))


# name, what is timed, the round trips it takes at least
ROUND_TRIPS = [
    ("request_on_a_kept_connection", kept_request, 1),
    ("tcp_handshake_and_request", request_on_a_new_connection, 2),
    ("tcp_and_tls_handshakes_and_request", request_on_a_new_tls_connection, 3),
]


@pytest.mark.parametrize("timed, least", [case[1:] for case in ROUND_TRIPS], ids=[case[0] for case in ROUND_TRIPS])
def test_the_round_trip_is_added_where_a_network_adds_it(far, timed, least):
    server, tls_dir = far
    # Only the least time is held: the delay is never shorter than asked,
    # whatever the machine, while a busy machine may lengthen anything.
    took = timed(server, tls_dir)
    assert took >= (least - 0.1) * RTT, took


def threads_settle_at(count):
    deadline = time.monotonic() + PATIENCE
    while threading.active_count() > count and time.monotonic() < deadline:
        time.sleep(0.05)
    return threading.active_count()


def test_the_far_site_carries_every_byte_and_lets_go_of_closed_connections(far):
    far, tls_dir = far
    before = threading.active_count()
    client = tls(far.ports["https"], tls_dir)
    assert client.ask(request("/big", headers=KEEP_ALIVE))[2] == generated_bytes(3 << 20)
    assert client.ask(request("/x", headers=KEEP_ALIVE))[2] == b"x"
    # The client closes: its connection's handler and delay line end.
    client.close()
    assert threads_settle_at(before) <= before
    # The server closes while the client holds on: they end as well.
    held = plain(far.ports["http"])
    assert held.ask(request("/unsized", headers=KEEP_ALIVE))[2] == b"gone"
    assert threads_settle_at(before) <= before
    held.close()


# --- the server keeps to itself ---------------------------------------------

@pytest.fixture(scope="module")
def secure(tmp_path_factory):
    tls_dir = tmp_path_factory.mktemp("tls")
    server = SiteServer(tls_dir=str(tls_dir), listeners=[("http", 0), ("https", 0)], hosts=("127.0.0.1",))
    yield server, tls_dir
    server.stop()


ROUTE = json.dumps({"path": "/swapped", "body": "not the maker's"}).encode()
JSON = "Content-Type: application/json"


def post_route(headers, body=ROUTE, length=None):
    return request("/__control/route", method="POST", body=body,
                   headers=headers + ("Content-Length: %d" % (len(body) if length is None else length),))


# name, listener, request, status, whether the route is set
CONTROL = [
    ("on_the_https_listener", "https", post_route((JSON,)), 200, True),
    ("read_on_the_https_listener", "https", request("/__control/ports"), 200, False),
    ("on_the_plain_listener", "http", post_route((JSON,)), 403, False),
    ("read_on_the_plain_listener", "http", request("/__control/requests"), 403, False),
    ("cross_site_form", "https", post_route(("Content-Type: text/plain", "Origin: https://elsewhere.example")), 403,
     False),
    ("form_without_an_origin", "https", post_route(("Content-Type: text/plain",)), 403, False),
    ("from_a_page_elsewhere", "https", post_route((JSON, "Sec-Fetch-Site: cross-site")), 403, False),
    ("body_too_big", "https", post_route((JSON,), length=10 ** 15), 400, False),
]


@pytest.mark.parametrize("listener, asked, status, set_", [case[1:] for case in CONTROL],
                         ids=[case[0] for case in CONTROL])
def test_the_control_endpoint_takes_only_the_tests_requests(secure, listener, asked, status, set_):
    server, tls_dir = secure
    server.remove("/swapped")
    client = tls(server.ports["https"], tls_dir) if listener == "https" else plain(server.ports["http"])
    try:
        assert client.ask(asked)[0].split()[1] == str(status)
    finally:
        client.close()
    assert (server.site.route_for("/swapped") is not None) == set_


def test_the_record_keeps_the_last_requests_only(monkeypatch):
    monkeypatch.setattr(site_server, "MOST_RECORDED", 5)
    small = SiteServer(listeners=[("http", 0)], hosts=("127.0.0.1",))
    try:
        for index in range(8):
            plain(small.ports["http"]).ask(request("/%d" % index))
        assert [r.path for r in small.requested()] == ["/3", "/4", "/5", "/6", "/7"]
    finally:
        small.stop()


def test_the_record_keeps_the_last_requests_within_its_bytes():
    """Heads as big as a request may have fill the record's bytes long
    before its count."""
    small = SiteServer(listeners=[("http", 0)], hosts=("127.0.0.1",))
    big_headers = ["X-Big-%02d: %s" % (line, "b" * 65000) for line in range(99)]
    big_head_bytes = sum(len(line) for line in big_headers)
    try:
        plain(small.ports["http"]).ask(request("/first"))
        for index in range(site_server.MOST_RECORDED_BYTES // big_head_bytes + 2):
            plain(small.ports["http"]).ask(request("/big/%d" % index, headers=big_headers))
        plain(small.ports["http"]).ask(request("/last"))
        recorded = small.requested()
        held = sum(len(r.path) + len(r.request_line) + sum(len(n) + len(v) for n, v in r.headers.items())
                   for r in recorded)
        assert held <= site_server.MOST_RECORDED_BYTES
        assert "/first" not in [r.path for r in recorded] and recorded[-1].path == "/last"
        last_big = recorded[-2]
        assert last_big.path == "/big/%d" % (site_server.MOST_RECORDED_BYTES // big_head_bytes + 1)
        assert last_big.headers["X-Big-98"] == "b" * 65000
    finally:
        small.stop()


def run_server(*arguments, cwd=None):
    return subprocess.run([sys.executable, str(TOOLS / "site_server.py"), *arguments], capture_output=True,
                          text=True, timeout=PATIENCE * 3, cwd=cwd)


# name, how the work folder is prepared, the arguments, what the one line says
BAD_OPTIONS = [
    ("routes_missing", None, ["--routes", "nothing.json"], "cannot read --routes nothing.json"),
    ("routes_not_json", lambda work: (work / "r.json").write_text("[{"), ["--routes", "r.json"], "is not JSON"),
    ("routes_not_a_list", lambda work: (work / "r.json").write_text("{}"), ["--routes", "r.json"],
     "holds no list of routes"),
    ("route_without_a_path", lambda work: (work / "r.json").write_text('[{"body": "x"}]'), ["--routes", "r.json"],
     "route 0 is not an object with a path"),
    ("ports_file_in_a_missing_folder", None, ["--ports-file", "nowhere/ports.json"], "its folder does not exist"),
    ("tls_dir_under_a_file", lambda work: (work / "file").write_text(""), ["--tls-dir", "file/tls", "--https-port", "0"],
     "cannot make the test certificates in file/tls"),
    ("root_missing", None, ["--root", "nowhere"], "--root nowhere is not a folder"),
    ("negative_client_timeout", None, ["--client-timeout", "-1"], "client time-out"),
    ("client_timeout_not_a_number", None, ["--client-timeout", "nan"], "--client-timeout"),
    ("negative_rtt", None, ["--rtt-ms", "-5"], "round-trip time"),
    ("port_out_of_range", None, ["--http-port", "70000"], "--http-port"),
    ("every_listener_off", None, ["--http-port", "-1", "--https-port", "-1"], "every listener is off"),
    ("tls_dir_holding_the_makers_own_certificate", lambda work: own_certificate(work / "mine"),
     ["--tls-dir", "mine", "--https-port", "0"],
     "mine holds files that are not a whole set made by tools/development_ca.py (server.crt, server.key): "
     "name a missing or empty folder, or move its files away"),
    ("tls_dir_whose_set_is_damaged", lambda work: damaged_set(work / "damaged"),
     ["--tls-dir", "damaged", "--https-port", "0"],
     "cannot serve HTTPS with damaged/server.crt and damaged/server.key"),
]


def own_certificate(folder):
    folder.mkdir()
    (folder / "server.key").write_text("the maker's own key\n")
    (folder / "server.crt").write_text("the maker's own certificate\n")


def damaged_set(folder):
    folder.mkdir()
    for name in ("ca.crt", "ca.key", "ca.der", "server.crt", "server.key", "untrusted-ca.crt", "untrusted-ca.key",
                 "untrusted.crt", "untrusted.key"):
        (folder / name).write_text("cut off\n")


@pytest.mark.parametrize("prepare, arguments, said", [case[1:] for case in BAD_OPTIONS],
                         ids=[case[0] for case in BAD_OPTIONS])
def test_a_bad_option_is_answered_in_one_line(tmp_path, prepare, arguments, said):
    if prepare:
        prepare(tmp_path)
    before = tree(tmp_path)
    result = run_server("--bind", "127.0.0.1", "--https-port", "-1", *arguments, cwd=tmp_path)
    assert result.returncode != 0 and result.stderr.startswith("site_server.py: ") and said in result.stderr, \
        result.stderr
    assert result.stderr.count("\n") == 1, result.stderr
    assert tree(tmp_path) == before


def ended(arguments, ending, cwd):
    """The server run with ARGUMENTS, its output full or Ctrl-C at a chosen
    point (as tests/support/interrupted.py names it, or once it serves);
    (exit code, standard error)."""
    command = [sys.executable, str(TOOLS / "site_server.py"), "--bind", "127.0.0.1", *arguments]
    if ending.startswith("Ctrl-C in "):
        command[1:1] = [str(INTERRUPTED), ending[len("Ctrl-C in "):]]
    # Ctrl-C reaches it as from a terminal, even where the tests run with
    # SIGINT ignored.
    with open("/dev/full", "wb") as full, \
            subprocess.Popen(command, cwd=cwd, stdout=full if ending == "stdout full" else subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL)) as server:
        if ending == "Ctrl-C while it serves":
            deadline = time.monotonic() + PATIENCE
            while not (cwd / "ports.json").exists() and server.poll() is None and time.monotonic() < deadline:
                time.sleep(0.02)
            server.send_signal(signal.SIGINT)
        try:
            _, stderr = server.communicate(timeout=PATIENCE * 3)
        finally:
            server.kill()
    return server.returncode, stderr


SERVING = ["--https-port", "-1", "--ports-file", "ports.json"]
SERVING_HTTPS = ["--https-port", "0", "--tls-dir", "tls", "--ports-file", "ports.json"]
INTERRUPTED_LINE = "site_server.py: interrupted\n"

# name, arguments, how its output ends or where Ctrl-C stops it, its exit
# code, its one line on standard error (a pattern), the work folder's
# entries after
ENDINGS = [
    # Nobody would learn the ports, and a script waiting for the ports file
    # must not take the server as started.
    ("ports_to_a_full_output", SERVING, "stdout full", 1,
     r"site_server\.py: stopped, as it cannot tell its ports \(http \d+\): "
     r"cannot write to standard output: No space left on device\n", []),
    ("free_port_to_a_full_output", ["--print-free-port"], "stdout full", 1,
     r"site_server\.py: port \d+ is free; cannot write to standard output: No space left on device\n", []),
    ("ctrl_c_while_its_command_wrapper_loads", SERVING, "Ctrl-C in _Stream", 130, INTERRUPTED_LINE, []),
    ("ctrl_c_while_it_loads", SERVING, "Ctrl-C in DelayLine", 130, INTERRUPTED_LINE, []),
    # No half set is left for a later run to take or to refuse.
    ("ctrl_c_while_it_makes_the_ca", SERVING_HTTPS, "Ctrl-C in _issue", 130, INTERRUPTED_LINE, []),
    ("ctrl_c_while_it_opens_its_listeners", SERVING, "Ctrl-C in _listen", 130, INTERRUPTED_LINE, []),
    ("ctrl_c_while_it_looks_for_a_free_port", ["--print-free-port"], "Ctrl-C in free_port", 130, INTERRUPTED_LINE,
     []),
    ("ctrl_c_while_it_writes_the_ports_file", SERVING, "Ctrl-C in write_ports", 130, INTERRUPTED_LINE, []),
    ("ctrl_c_while_it_serves", SERVING, "Ctrl-C while it serves", 130, INTERRUPTED_LINE, ["ports.json"]),
]


@pytest.mark.parametrize("arguments, ending, status, said, after", [case[1:] for case in ENDINGS],
                         ids=[case[0] for case in ENDINGS])
def test_an_output_that_fails_or_ctrl_c_at_any_point_ends_it_in_one_line(tmp_path, arguments, ending, status, said,
                                                                          after):
    returncode, stderr = ended(arguments, ending, tmp_path)
    assert returncode == status and re.fullmatch(said, stderr), stderr
    assert sorted(os.listdir(tmp_path)) == after
