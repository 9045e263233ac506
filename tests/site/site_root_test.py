"""The maker site's root: what the parser takes and what it refuses, in one
line that names the fault; the build's configure step refuses the same."""

import subprocess
import sys

import pytest

import site_root
from repository import REPOSITORY, SITE_TOOLS

# root, host, port
GOOD = [
    ("https://maker.example", "maker.example", 443),
    ("https://Maker-1.Example:8443", "Maker-1.Example", 8443),
    ("https://localhost:1", "localhost", 1),
    ("https://localhost:65535", "localhost", 65535),
    ("https://203.0.113.7", "203.0.113.7", 443),
    ("https://[::1]:8443", "::1", 8443),
    ("https://[2001:db8::7]", "2001:db8::7", 443),
    ("https://example.com1", "example.com1", 443),
    ("https://123.example", "123.example", 443),
]

# name, root, a text the one-line refusal holds
BAD = [
    ("plain_http", "http://maker.example", "scheme 'http'"),
    ("no_scheme", "maker.example", "does not start with https://"),
    ("trailing_slash", "https://maker.example/", "a path or a trailing slash"),
    ("path", "https://maker.example/quorvane", "a path"),
    ("trailing_space", "https://maker.example ", "has ' ' in its host"),
    ("query", "https://maker.example?x", "a query (?x)"),
    ("fragment", "https://maker.example#x", "a fragment (#x)"),
    ("user", "https://user@maker.example", "a user name (user@)"),
    ("port_too_high", "https://maker.example:99999", "port '99999'"),
    ("port_zero", "https://maker.example:0", "port '0'"),
    ("port_empty", "https://maker.example:", "port ''"),
    ("port_leading_zero", "https://maker.example:0443", "port '0443'"),
    ("quote", 'https://maker"example', "has '\"' in its host"),
    ("backslash", "https://maker\\example", "has '\\\\' in its host"),
    ("line_break", "https://maker.example\nx", "has '\\n' in its host"),
    ("final_line_break", "https://maker.example\n", "has '\\n' in its host"),
    ("non_ascii_host", "https://例子.example", "has '\\u4f8b' in its host"),
    ("empty_label", "https://maker..example", "part ''"),
    ("hyphen_first", "https://-maker.example", "part '-maker'"),
    ("no_host", "https://", "has no host"),
    ("bad_ipv4", "https://256.0.0.1", "not an IPv4 address"),
    ("bad_ipv6", "https://[::g]", "not an IPv6 address"),
    ("open_bracket", "https://[::1", "never closes it"),
    ("ipv6_zone", "https://[fe80::1%eth0]", "IPv6 zone"),
    ("text_after_ipv6", "https://[::1]x", "has 'x' after the host"),
    # Hosts that some parsers read as IPv4 addresses and others as names.
    ("hexadecimal_ipv4", "https://0x7f.1", "ends in a number but is not an IPv4 address"),
    ("name_ending_in_a_number", "https://example.123", "ends in a number but is not an IPv4 address"),
    ("name_ending_in_a_hexadecimal_number", "https://example.0x1f", "ends in a number"),
    ("short_ipv4", "https://127.1", "ends in a number"),
    ("ipv4_with_a_leading_zero", "https://127.0.0.01", "ends in a number"),
    ("ipv4_with_a_final_dot", "https://127.0.0.1.", "ends in a number"),
    ("a_long_host", "https://" + "a" * 100000 + "!", "has '!' in its host"),
]


@pytest.mark.parametrize("root, host, port", GOOD, ids=[case[0] for case in GOOD])
def test_a_site_root_is_taken(root, host, port):
    parsed = site_root.parse(root)
    assert (parsed.host, parsed.port) == (host, port)


@pytest.mark.parametrize("root, expected", [case[1:] for case in BAD], ids=[case[0] for case in BAD])
def test_anything_else_is_refused_in_one_line(root, expected):
    with pytest.raises(ValueError) as refusal:
        site_root.parse(root)
    message = str(refusal.value)
    assert expected in message and "\n" not in message and message.isascii(), message
    assert len(message) < 400, "the refusal repeats a long input"


def test_the_command_says_the_fault_on_stderr_and_exits_1():
    good = subprocess.run([sys.executable, str(SITE_TOOLS / "site_root.py"), "https://maker.example"],
                          capture_output=True, text=True, timeout=60)
    bad = subprocess.run([sys.executable, str(SITE_TOOLS / "site_root.py"), "https://maker.example?x"],
                         capture_output=True, text=True, timeout=60)
    assert (good.returncode, good.stdout, good.stderr) == (0, "", "")
    assert bad.returncode == 1 and bad.stderr.count("\n") == 1 and "a query (?x)" in bad.stderr


# address, the path it has on https://maker.example:8443 (None: another site's)
ADDRESSES = [
    ("https://maker.example:8443/Quorvane/x.txt", "/Quorvane/x.txt"),
    ("https://MAKER.example:8443/a%20b?v=2#top", "/a%20b"),
    ("https://maker.example:8443", ""),
    ("https://maker.example/Quorvane/x.txt", None),
    ("http://maker.example:8443/Quorvane/x.txt", None),
    ("https://other.example:8443/Quorvane/x.txt", None),
    ("https://user@maker.example:8443/x", None),
    ("https://maker.example:99999/x", None),
    ("not an address", None),
]


@pytest.mark.parametrize("address, path", ADDRESSES)
def test_an_address_is_on_the_site_only_with_its_scheme_host_and_port(address, path):
    assert site_root.parse("https://maker.example:8443").path_of(address) == path


def test_ipv6_hosts_are_compared_by_value():
    assert site_root.parse("https://[::1]:8443").path_of("https://[0:0::1]:8443/x") == "/x"


@pytest.mark.parametrize("root, expected", [
    ("https://maker.example?x", "a query (?x)"),
    ('https://maker"example', "has '\"' in its host"),
    ("https://maker.example\nx", "has '\\n' in its host"),
], ids=["query", "quote", "line_break"])
def test_configure_refuses_what_the_parser_refuses_in_one_line(tmp_path, root, expected):
    result = subprocess.run(["cmake", "-S", str(REPOSITORY), "-B", str(tmp_path / "build"),
                             "-DQUORVANE_TESTS=OFF", "-DQUORVANE_SITE=" + root],
                            capture_output=True, text=True, timeout=300)
    assert result.returncode != 0
    lines = [line for line in result.stderr.splitlines() if "QUORVANE_SITE:" in line]
    assert len(lines) == 1 and expected in lines[0], result.stderr
    assert not (tmp_path / "build" / "Makefile").exists()
