#!/usr/bin/python3
"""Throw-away certificates for serving the maker site locally over HTTPS,
and for signing a test release.

    tools/development_ca.py OUTDIR [--code-signing]
                               makes the set below in OUTDIR (once)

  ca.crt, ca.key, ca.der     the test CA, to be trusted in a Wine prefix
  server.crt, server.key     for the name localhost only, signed by the test CA
  untrusted-ca.crt, .key     an independent CA that nobody trusts
  untrusted.crt, .key        localhost too, signed by that CA
with --code-signing, also:
  signing.crt, .key          a code-signing certificate from the test CA
  signing.p12, .pass         both with the CA's certificate as osslsigncode
                             takes them (scripts/release --sign), and the
                             PKCS#12 file's password

server_certificate() signs more certificates with the test CA: for other
names, or already expired; code_signing_certificate() makes the signing set.
Nothing here is a secret: the keys live only in build trees and test folders.
"""

import ipaddress
import os
import subprocess
import sys
import tempfile
import time


def _openssl(*arguments):
    subprocess.run(["openssl", *[str(a) for a in arguments]], check=True, capture_output=True, timeout=60)


def _make_ca(folder, name, common_name):
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "3650",
             "-keyout", os.path.join(folder, name + ".key"), "-out", os.path.join(folder, name + ".crt"),
             "-subj", "/CN=" + common_name, "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def _subject_names(hosts):
    """An address goes in both as a name and as an address: WinINet under
    Wine matches the one, Windows the other."""
    names = []
    for host in hosts:
        try:
            ipaddress.ip_address(host)
        except ValueError:
            names.append("DNS:" + host)
            continue
        names += ["DNS:" + host, "IP:" + host]
    return ",".join(names)


def _issue(ca_folder, ca_name, folder, name, subject, extensions, days=825, expired=False):
    """A certificate for SUBJECT with EXTENSIONS (openssl's extension
    file lines), signed by the CA in ca_folder (CA_NAME.crt and .key); an
    expired one ended a day ago. Returns (certificate path, key path)."""
    os.makedirs(folder, exist_ok=True)
    key, cert = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".crt")
    ca_cert, ca_key = os.path.join(ca_folder, ca_name + ".crt"), os.path.join(ca_folder, ca_name + ".key")
    with tempfile.TemporaryDirectory() as work:
        request, extension_file = os.path.join(work, "request.csr"), os.path.join(work, "extensions")
        with open(extension_file, "w", encoding="ascii") as f:
            f.write(extensions)
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-keyout", key, "-out", request,
                 "-subj", "/CN=" + subject)
        if not expired:
            _openssl("x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key,
                     "-set_serial", "0x" + os.urandom(8).hex(), "-sha256", "-days", str(days),
                     "-extfile", extension_file, "-out", cert)
            return cert, key
        # "openssl x509" cannot date a certificate in the past; "openssl ca" can.
        with open(os.path.join(work, "index.txt"), "w"):
            pass
        with open(os.path.join(work, "serial"), "w") as f:
            f.write(os.urandom(8).hex() + "\n")
        config = os.path.join(work, "ca.cnf")
        with open(config, "w", encoding="ascii") as f:
            f.write("[ca]\ndefault_ca = test\n[test]\n"
                    "dir = %s\ndatabase = $dir/index.txt\nserial = $dir/serial\nnew_certs_dir = $dir\n"
                    "certificate = %s\nprivate_key = %s\ndefault_md = sha256\npolicy = anything\n"
                    "unique_subject = no\ncopy_extensions = none\n[anything]\ncommonName = supplied\n"
                    % (work, ca_cert, ca_key))
        now = time.time()
        stamp = lambda seconds: time.strftime("%Y%m%d%H%M%SZ", time.gmtime(now - seconds))  # noqa: E731
        _openssl("ca", "-batch", "-config", config, "-in", request, "-out", cert, "-notext",
                 "-startdate", stamp(30 * 86400), "-enddate", stamp(86400), "-extfile", extension_file)
    return cert, key


def server_certificate(ca_folder, folder, name, hosts, expired=False, ca_name="ca"):
    """A server certificate for the hosts, signed by the CA in ca_folder
    (CA_NAME.crt and .key); an expired one ended a day ago.
    Returns (certificate path, key path)."""
    extensions = ("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\nsubjectAltName=%s\n" % _subject_names(hosts))
    return _issue(ca_folder, ca_name, folder, name, hosts[0], extensions, expired=expired)


def code_signing_certificate(ca_folder, folder, name="signing", password="quorvane test signing",
                             ca_name="ca"):
    """A code-signing certificate signed by the CA in ca_folder, and the
    PKCS#12 file that osslsigncode signs with: NAME.crt and .key, NAME.p12
    (the key, the certificate and the CA's certificate, encrypted with
    PASSWORD) and NAME.pass (the password, as a password file holds it).
    Returns {"certificate", "key", "pkcs12", "password_file"}."""
    cert, key = _issue(ca_folder, ca_name, folder, name, "Kestrimo",
                       "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                       "extendedKeyUsage=codeSigning\n", days=30)
    password_file, pkcs12 = os.path.join(folder, name + ".pass"), os.path.join(folder, name + ".p12")
    with open(password_file, "w", encoding="utf-8") as f:
        f.write(password + "\n")
    _openssl("pkcs12", "-export", "-in", cert, "-inkey", key, "-certfile", os.path.join(ca_folder, ca_name + ".crt"),
             "-out", pkcs12, "-passout", "file:" + password_file)
    return {"certificate": cert, "key": key, "pkcs12": pkcs12, "password_file": password_file}


def make_test_ca(folder):
    """The full set in folder, made once; returns the folder."""
    if os.path.isfile(os.path.join(folder, "untrusted.crt")):
        return folder
    os.makedirs(folder, exist_ok=True)
    _make_ca(folder, "ca", "Quorvane Test CA")
    _openssl("x509", "-in", os.path.join(folder, "ca.crt"), "-outform", "DER", "-out", os.path.join(folder, "ca.der"))
    # The name alone, so that a client that checks names refuses the bare
    # address (https://127.0.0.1:PORT).
    server_certificate(folder, folder, "server", ["localhost"])
    _make_ca(folder, "untrusted-ca", "Quorvane Untrusted CA")
    # Written last: its presence says the set is whole.
    server_certificate(folder, folder, "untrusted", ["localhost"], ca_name="untrusted-ca")
    return folder


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3) or sys.argv[2:] not in ([], ["--code-signing"]):
        sys.exit("usage: tools/development_ca.py OUTDIR [--code-signing]")
    folder = make_test_ca(sys.argv[1])
    if sys.argv[2:] and not os.path.isfile(os.path.join(folder, "signing.p12")):
        code_signing_certificate(folder, folder)
    print(folder)
