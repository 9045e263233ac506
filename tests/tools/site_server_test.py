"""The local site server answers every request, broken ones included, and
drops a client that stalls instead of keeping a thread for it."""

import socket
import ssl
import time

import pytest

from site_server import SiteServer

# How long a test waits for the server before it calls the server stuck:
# far longer than the client time-out the tests set.
PATIENCE = 20


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    root = tmp_path_factory.mktemp("root")
    (root / "hello.txt").write_bytes(b"hello")
    routes = [
        {"path": "/status-not-a-number", "status": "two hundred", "body": "x"},
        {"path": "/body-not-base64", "body_base64": "abc"},
        {"path": "/fine", "status": 201, "body": "made"},
    ]
    server = SiteServer(root=str(root), routes=routes, listeners=[("http", 0)], hosts=("127.0.0.1",),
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


# name, request path, status
REQUESTS = [
    ("file", "/hello.txt", 200),
    ("missing_file", "/nothing.txt", 404),
    ("escaped_zero_byte", "/%00", 400),
    ("escape_that_is_not_utf8", "/%ff.txt", 400),
    ("escaped_zero_byte_with_a_query", "/a%00b?x=1", 400),
    ("out_of_the_root", "/../../etc/hostname", 404),
    ("route", "/fine", 201),
    ("route_whose_status_is_not_a_number", "/status-not-a-number", 500),
    ("route_whose_body_is_not_base64", "/body-not-base64", 500),
]


@pytest.mark.parametrize("path, status", [case[1:] for case in REQUESTS], ids=[case[0] for case in REQUESTS])
def test_every_request_gets_an_answer(server, path, status):
    assert status_of(server.ports["http"], b"GET %s HTTP/1.0\r\n\r\n" % path.encode("ascii")) == status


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


def test_a_half_sent_request_is_dropped(server):
    def connect():
        connection = socket.create_connection(("127.0.0.1", server.ports["http"]))
        connection.sendall(b"GET /hello.txt HTTP/1.0\r\nHost: loc")
        return connection
    seconds_until_dropped(connect)
