"""The release command: two clean clones in different folders give the same
bytes, the program carries the commit's time and no symbols, the folder to
publish is complete and checked, and a signature can be added and taken off
again without touching the reproducible bytes. Builds run with --here (this
machine's toolchain); scripts/fresh-debian is what makes that toolchain the
same everywhere."""

import shutil
import struct
import subprocess
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
SITE = "https://maker.example"


def run(*command, cwd=None, check=True):
    result = subprocess.run([str(part) for part in command], cwd=cwd, capture_output=True, text=True, timeout=1200)
    if check and result.returncode != 0:
        raise AssertionError(f"{command} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result


def clone(folder):
    run("git", "clone", "-q", REPOSITORY, folder)
    return folder


def release(clone_folder, out, *options, check=True):
    return run(clone_folder / "scripts" / "release", "--here", "--site", SITE, "--out", out, *options,
               cwd=clone_folder, check=check)


def pe_time_stamp(program):
    data = program.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    return struct.unpack_from("<I", data, pe + 8)[0]


@pytest.fixture(scope="module")
def releases(tmp_path_factory):
    """Two releases of HEAD, from clones in two differently named folders."""
    work = tmp_path_factory.mktemp("releases")
    first = clone(work / "one" / "quorvane")
    second = clone(work / "two" / "another-name")
    release(first, work / "out-one")
    release(second, work / "out-two")
    return {"clone": first, "one": work / "out-one", "two": work / "out-two"}


def test_two_clones_in_different_folders_give_the_same_bytes(releases):
    for name in ("quorvane.exe", "quorvane-linux", "BUILDINFO", "SHA256SUMS"):
        assert (releases["one"] / name).read_bytes() == (releases["two"] / name).read_bytes(), name


def test_the_program_has_no_symbols_and_the_commits_time(releases):
    program = releases["one"] / "quorvane.exe"
    sections = run("x86_64-w64-mingw32-objdump", "-h", program).stdout
    assert ".debug" not in sections and ".stab" not in sections
    commit_time = int(run("git", "log", "-1", "--format=%ct", cwd=releases["clone"]).stdout)
    assert pe_time_stamp(program) == commit_time


def test_buildinfo_names_the_commit_the_toolchain_and_libiconv(releases):
    info = (releases["one"] / "BUILDINFO").read_text()
    commit = run("git", "rev-parse", "HEAD", cwd=releases["clone"]).stdout.strip()
    assert f"commit: {commit}\n" in info
    assert "g++-mingw-w64-x86-64-posix\t" in info and "binutils-mingw-w64-x86-64\t" in info
    assert "mingw-w64-x86-64-dev\t" in info
    integrity = run("awk", '/QV_ICONV_INTEGRITY/ { getline; print }', REPOSITORY / "cmake" / "libiconv.cmake").stdout
    assert integrity.split('"')[1] in info


def test_the_sums_check_out(releases):
    result = run("sha256sum", "-c", "SHA256SUMS", cwd=releases["one"])
    assert result.stdout.count(": OK") == 3


def test_the_site_offers_this_program_at_this_version(releases):
    site = releases["one"] / "site"
    version = next(line.split(": ", 1)[1] for line in (releases["one"] / "BUILDINFO").read_text().splitlines()
                   if line.startswith("version: "))
    assert (site / "Quorvane" / "versioninfo.json").read_bytes() == version.encode("ascii")
    assert (site / "quorvane" / "quorvane.exe").read_bytes() == (releases["one"] / "quorvane.exe").read_bytes()
    page = (site / "quorvane" / "index.html").read_text(encoding="utf-8")
    digest = run("sha256sum", releases["one"] / "quorvane.exe").stdout.split()[0]
    assert version in page and digest in page and 'href="/quorvane/quorvane.exe"' in page
    assert run("python3", REPOSITORY / "site" / "check.py", site, "--version", version).returncode == 0


@pytest.fixture(scope="module")
def signing(tmp_path_factory):
    """A throw-away CA and a code-signing certificate it issued, as a
    password-protected PKCS#12 file."""
    folder = tmp_path_factory.mktemp("signing")

    def openssl(*arguments):
        run("openssl", *arguments, cwd=folder)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "30",
            "-subj", "/CN=Quorvane Test Code Signing CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "maker.key", "-out", "maker.csr", "-subj", "/CN=Kestrimo")
    (folder / "extensions").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                       "extendedKeyUsage=codeSigning\n")
    openssl("x509", "-req", "-in", "maker.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-set_serial", "7", "-days", "30",
            "-extfile", "extensions", "-out", "maker.crt")
    (folder / "password").write_text("correct horse\n")
    (folder / "wrong-password").write_text("battery staple\n")
    openssl("pkcs12", "-export", "-in", "maker.crt", "-inkey", "maker.key", "-certfile", "ca.crt",
            "-out", "maker.p12", "-passout", "file:password")
    return folder


@pytest.fixture(scope="module")
def signed(releases, signing, tmp_path_factory):
    out = tmp_path_factory.mktemp("signed") / "release"
    release(releases["clone"], out, "--sign", signing / "maker.p12", "--sign-pass-file", signing / "password")
    return out


def test_the_signed_program_verifies_against_its_ca(signed, signing):
    result = run("osslsigncode", "verify", "-CAfile", signing / "ca.crt", "-in", signed / "quorvane.exe", check=False)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Number of verified signatures: 1" in result.stdout


def test_removing_the_signature_gives_back_the_reproducible_bytes(signed, releases, tmp_path):
    unsigned = tmp_path / "unsigned.exe"
    run("osslsigncode", "remove-signature", "-in", signed / "quorvane.exe", "-out", unsigned)
    assert unsigned.read_bytes() == (signed / "quorvane-unsigned.exe").read_bytes()
    assert unsigned.read_bytes() == (releases["one"] / "quorvane.exe").read_bytes()


def test_the_sums_list_both_programs_and_the_site_offers_the_signed_one(signed):
    sums = (signed / "SHA256SUMS").read_text()
    assert "  quorvane.exe\n" in sums and "  quorvane-unsigned.exe\n" in sums
    assert run("sha256sum", "-c", "SHA256SUMS", cwd=signed).stdout.count(": OK") == 4
    assert (signed / "site" / "quorvane" / "quorvane.exe").read_bytes() == (signed / "quorvane.exe").read_bytes()


def test_a_wrong_password_is_said_and_nothing_is_written(releases, signing, tmp_path):
    out = tmp_path / "release"
    result = release(releases["clone"], out, "--sign", signing / "maker.p12",
                     "--sign-pass-file", signing / "wrong-password", check=False)
    assert result.returncode == 1
    assert "signing failed" in result.stderr and "password" in result.stderr.lower()
    assert not out.exists()
    assert not (tmp_path / "release.part").exists()


def test_an_earlier_release_in_the_folder_is_kept_when_signing_fails(releases, signing, tmp_path):
    out = tmp_path / "release"
    shutil.copytree(releases["one"], out)
    before = {path.name: path.read_bytes() for path in out.iterdir() if path.is_file()}
    release(releases["clone"], out, "--sign", signing / "maker.p12", "--sign-pass-file",
            signing / "wrong-password", check=False)
    assert {path.name: path.read_bytes() for path in out.iterdir() if path.is_file()} == before


@pytest.mark.parametrize("arguments, message", [
    (["--site", "http://maker.example"], "https://host"),
    (["--site", SITE + "/"], "https://host"),
    (["--site", SITE, "--sign", "/nonexistent.p12", "--sign-pass-file", "/dev/null"], "no PKCS#12 file"),
], ids=["plain_http_site", "site_with_a_slash", "missing_key_file"])
def test_bad_arguments_are_refused_before_anything_is_built(tmp_path, arguments, message):
    result = run(REPOSITORY / "scripts" / "release", "--here", "--out", tmp_path / "out", *arguments, check=False)
    assert result.returncode == 1 and message in result.stderr
    assert not (tmp_path / "out").exists() and not (tmp_path / "out.part").exists()

