#!/usr/bin/python3
"""The maker site's root, which a program is built for:

    site/site_root.py URL     exits 0 when URL is a site root; otherwise
                              says what is wrong in one line and exits 1

A site root is https://, then a host name (ASCII letters, digits, hyphens
and dots), an IPv4 address or an IPv6 address in brackets, then an optional
port 1-65535, and nothing else: no user, path, trailing slash, query or
fragment. A host whose last part is a number (123, 0x7f) is read as an
IPv4 address by some parsers and as a name by others, so it must be a
dotted-quad IPv4 address. The program builds every remote address by appending a path to
it, and keeps it as a C string, so nothing less strict is safe. The build
(cmake) and scripts/release both ask this file.
"""

import ipaddress
import re
import sys
import urllib.parse

SCHEME = "https://"
DEFAULT_PORT = 443
LABEL = re.compile(r"[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?")
HOST_CHARACTERS = re.compile(r"[A-Za-z0-9.-]*")
PORT = re.compile(r"[1-9][0-9]{0,4}")
SHAPE = "a site root is https://host[:port] and nothing more"
# A last part that some parsers take for a number: decimal, or hexadecimal.
NUMBER = re.compile(r"[0-9]+|0[xX][0-9A-Fa-f]*")
# How much of the input a refusal shows.
SHOWN = 80
NUMERIC_HOST = ("has a host that ends in a number but is not an IPv4 address of four decimal numbers 0-255, which "
                "parsers would read in different ways")


def shown(text):
    """TEXT as a refusal shows it: ascii() keeps a line break or a
    non-ASCII character visible, on one line; and a long input is cut."""
    text = ascii(text)
    return text if len(text) <= SHOWN else text[:SHOWN - 4] + "...'"


def _refuse(text, problem):
    raise ValueError("%s %s; %s" % (shown(text), problem, SHAPE))


def numeric_but_not_ipv4(host):
    """Whether HOST ends in a number (123, 0x7f) without being an IPv4
    address of four decimal numbers: one that parsers read in different
    ways (127.1 is 127.0.0.1 to a browser, a name to others)."""
    if not NUMBER.fullmatch(host.rstrip(".").rpartition(".")[2]):
        return False
    try:
        ipaddress.IPv4Address(host)
    except ValueError:
        return True
    return False


def _host_key(host):
    """Hosts compared as a client compares them: names without regard to
    case, addresses by value."""
    try:
        return ipaddress.ip_address(host)
    except ValueError:
        return host.lower()


class SiteRoot:
    def __init__(self, text, host, port):
        self.text, self.host, self.port = text, host, port

    def path_of(self, address):
        """The path of ADDRESS, escapes as written and without query or
        fragment, when it is an address on this site; None when it is on
        another or is no address at all."""
        try:
            parts = urllib.parse.urlsplit(address)
            port = parts.port
        except ValueError:
            return None
        if parts.scheme.lower() != "https" or parts.username is not None or parts.hostname is None:
            return None
        if _host_key(parts.hostname) != _host_key(self.host) or (port or DEFAULT_PORT) != self.port:
            return None
        return parts.path


def parse(text):
    """The SiteRoot that TEXT names; ValueError saying what is wrong otherwise."""
    if not text.startswith(SCHEME):
        scheme = text.partition("://")[0] if "://" in text else None
        _refuse(text, "has the scheme %s, not https" % ascii(scheme) if scheme is not None
                else "does not start with https://")
    rest = text[len(SCHEME):]
    for mark, what in (("@", "a user name"), ("/", "a path or a trailing slash"), ("?", "a query"),
                       ("#", "a fragment")):
        if mark in rest:
            at = rest.index(mark)
            part = rest[:at + 1] if mark == "@" else rest[at:]
            _refuse(text, "has %s (%s)" % (what, shown(part)[1:-1]))
    if rest.startswith("["):
        address, bracket, after = rest[1:].partition("]")
        if not bracket:
            _refuse(text, "opens an IPv6 address with [ and never closes it")
        if "%" in address:
            _refuse(text, "names an IPv6 zone (%s), which only this machine knows" % shown(address)[1:-1])
        try:
            ipaddress.IPv6Address(address)
        except ValueError:
            _refuse(text, "has %s in brackets, which is not an IPv6 address" % shown(address))
        host = address
    else:
        host, colon, port_text = rest.partition(":")
        after = colon + port_text
        if not host:
            _refuse(text, "has no host")
        wrong = HOST_CHARACTERS.match(host).end()
        if wrong < len(host):
            _refuse(text, "has %s in its host, which takes only ASCII letters, digits, hyphens and dots"
                    % ascii(host[wrong]))
        if numeric_but_not_ipv4(host):
            _refuse(text, NUMERIC_HOST)
        else:
            # An IPv4 address passes these as well.
            for label in host.split("."):
                if not LABEL.fullmatch(label):
                    _refuse(text, "has a host whose part %s is not a host name's: 1 to 63 letters, digits or "
                            "hyphens, no hyphen first or last, no empty part" % shown(label))
            if len(host) > 253:
                _refuse(text, "has a host name longer than 253 characters")
    if not after:
        return SiteRoot(text, host, DEFAULT_PORT)
    if not after.startswith(":"):
        _refuse(text, "has %s after the host" % shown(after))
    port_text = after[1:]
    if not (PORT.fullmatch(port_text) and int(port_text) <= 65535):
        _refuse(text, "has the port %s, which is not a number 1-65535 without leading zeros" % shown(port_text))
    return SiteRoot(text, host, int(port_text))


def main(arguments):
    if len(arguments) != 1:
        print("usage: site/site_root.py URL", file=sys.stderr)
        return 2
    try:
        parse(arguments[0])
    except ValueError as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
