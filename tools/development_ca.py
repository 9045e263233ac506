#!/usr/bin/python3
"""Throw-away certificates for serving the maker site locally over HTTPS,
and for signing a test release.

    tools/development_ca.py OUTDIR [--code-signing]
                               makes the set below in OUTDIR (once)

OUTDIR may be missing, empty, or a whole set that this tool made, which
is then used as it is (with --code-signing, the signing set is added to
one that lacks it); anything else is refused, and nothing in it touched.
The set is made in a folder beside OUTDIR and moved into place whole, so
that a run stopped half-way leaves no half set behind; what a run that was
killed outright left beside it, the next run removes, and says so.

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

import errno
import ipaddress
import os
import subprocess
import sys
import tempfile
import time

sys.path.append(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "site"))
import command  # noqa: E402
import output_folder  # noqa: E402

NAME = "development_ca.py"
# What the staging folders of this tool's runs say they are for, and the
# set's entry in them.
STAGING_FOR = "test certificates"
NEW = "new"
TEST_CA_FILES = {"ca.crt", "ca.key", "ca.der", "server.crt", "server.key",
                 "untrusted-ca.crt", "untrusted-ca.key", "untrusted.crt", "untrusted.key"}
SIGNING_FILES = {"signing.crt", "signing.key", "signing.p12", "signing.pass"}


class Unmade(ValueError):
    """The set cannot be made, or used, where asked; the text says why."""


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


def _make_set(folder):
    _make_ca(folder, "ca", "Quorvane Test CA")
    _openssl("x509", "-in", os.path.join(folder, "ca.crt"), "-outform", "DER", "-out", os.path.join(folder, "ca.der"))
    # The name alone, so that a client that checks names refuses the bare
    # address (https://127.0.0.1:PORT).
    server_certificate(folder, folder, "server", ["localhost"])
    _make_ca(folder, "untrusted-ca", "Quorvane Untrusted CA")
    server_certificate(folder, folder, "untrusted", ["localhost"], ca_name="untrusted-ca")


def _held(folder):
    """The names in folder; None when it is missing."""
    try:
        return set(os.listdir(folder))
    except FileNotFoundError:
        return None


def _whole(folder, held):
    return held in (TEST_CA_FILES, TEST_CA_FILES | SIGNING_FILES) and \
        all(os.path.isfile(os.path.join(folder, name)) for name in held)


def _link_into(made, folder, names):
    """Links the files NAMES from MADE into FOLDER, never over a file that
    is there; stopped half-way, Ctrl-C included, it takes back what it
    linked, so FOLDER is left as it was."""
    linked = []
    try:
        for name in sorted(names):
            os.link(os.path.join(made, name), os.path.join(folder, name))
            linked.append(name)
    except BaseException:
        for name in linked:
            os.unlink(os.path.join(folder, name))
        raise


def _make_test_ca(folder, code_signing, say):
    real = os.path.realpath(folder)
    for line in output_folder.recover(real, STAGING_FOR):
        say(line)
    held = _held(real)
    if held and not _whole(real, held):
        names = sorted(held)
        raise Unmade("%s holds files that are not a whole set made by tools/development_ca.py (%s): "
                     "name a missing or empty folder, or move its files away"
                     % (command.shown(folder), command.shown(", ".join(names[:4]) + (", ..." if names[4:] else ""))))
    if held and (not code_signing or SIGNING_FILES <= held):
        return
    # Made beside the folder's real place, on its file system, so that it
    # moves there whole; what a killed run left there, the next one
    # removes (output_folder.recover()).
    staging = output_folder.stage(real, STAGING_FOR, os.getpid(), [NEW])
    made = os.path.join(staging, NEW)
    try:
        os.mkdir(made)
        if held:
            code_signing_certificate(real, made)
        else:
            _make_set(made)
            if code_signing:
                code_signing_certificate(made, made)
        if held is not None:
            # A folder that is there is filled, not replaced: its place,
            # owner and mode stay as they were.
            _link_into(made, real, os.listdir(made))
            return
        try:
            os.rename(made, real)
        except OSError as error:
            if error.errno not in (errno.EEXIST, errno.ENOTEMPTY):
                raise
            # Another run put something there meanwhile: a whole set is used.
            _make_test_ca(folder, code_signing, say)
    finally:
        output_folder.discard(staging)


def make_test_ca(folder, code_signing=False, say=lambda line: command.tell(NAME, line)):
    """The full set in folder, made once, and the signing set too when
    code_signing; returns the folder. Unmade says why it cannot be; SAY
    is told what it cleared up after a run that was killed."""
    folder = os.fspath(folder)
    try:
        _make_test_ca(folder, code_signing, say)
    except output_folder.Refused as refusal:
        raise Unmade(str(refusal)) from None
    except OSError as error:
        raise Unmade("cannot make the test certificates in %s: %s" % (command.shown(folder), error.strerror or error)) \
            from None
    except subprocess.SubprocessError as error:
        raise Unmade("cannot make the test certificates in %s: openssl failed (%s)" % (command.shown(folder), error)) \
            from None
    return folder


def main():
    parser = command.Parser(prog=NAME, description=__doc__.split("\n")[0])
    parser.add_argument("outdir", help="the folder of the set")
    parser.add_argument("--code-signing", action="store_true", help="add the code-signing set")
    options = parser.parse_args()
    try:
        folder = make_test_ca(options.outdir, options.code_signing)
    except Unmade as error:
        command.tell(NAME, str(error))
        return 1
    # Whoever asked named the folder: it is in place however this ends.
    command.report(NAME, [folder], "the test certificates are in %s" % command.shown(folder))
    return 0


if __name__ == "__main__":
    command.run(NAME, main)
