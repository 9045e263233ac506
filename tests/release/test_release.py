"""The release command: two clean clones in different folders give the same
bytes, the program carries the commit's time and no symbols, the folder to
publish is complete and checked, and a signature can be added and taken off
again without touching the reproducible bytes. It replaces only an earlier
release that holds nothing but what its manifest lists, keeps that one
whole when it fails or is stopped, and leaves nothing beside it.
Builds run with --here (this machine's toolchain); scripts/fresh-debian is
what makes that toolchain the same everywhere."""

import os
import shutil
import signal
import struct
import subprocess
import time
from pathlib import Path

import pytest

import output_folder
from repository import REPOSITORY
from development_ca import code_signing_certificate, make_test_ca
from trees import tree

SITE = "https://maker.example"
MANIFEST = ".quorvane-release"
RELEASE_FILES = [MANIFEST, "BUILDINFO", "SHA256SUMS", "quorvane-linux", "quorvane.exe", "site"]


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
    """Two releases of HEAD, from clones in two differently named folders:
    the first made by the README's own command, trailing slash included."""
    work = tmp_path_factory.mktemp("releases")
    first = clone(work / "one" / "quorvane")
    second = clone(work / "two" / "another-name")
    run(first / "scripts" / "release", "--site", "https://maker.example", "--out", "release/", "--here", cwd=first)
    release(second, work / "out-two")
    return {"clone": first, "one": first / "release", "two": work / "out-two"}


def test_the_readme_command_makes_the_release_in_the_folder_it_names(releases):
    assert sorted(os.listdir(releases["one"])) == RELEASE_FILES
    # Nothing beside it: no staging folder, in the clone or inside the release.
    assert not [name for name in os.listdir(releases["clone"]) if name.startswith(".release")]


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
    """The test CA and a code-signing certificate it issued, as a
    password-protected PKCS#12 file; and a wrong password."""
    folder = tmp_path_factory.mktemp("signing")
    make_test_ca(str(folder))
    files = {name: Path(path) for name, path in code_signing_certificate(str(folder), str(folder)).items()}
    files["ca"] = folder / "ca.crt"
    files["wrong_password_file"] = folder / "wrong.pass"
    files["wrong_password_file"].write_text("battery staple\n")
    return files


@pytest.fixture(scope="module")
def signed(releases, signing, tmp_path_factory):
    """A signed release, made over a copy of the unsigned one."""
    out = tmp_path_factory.mktemp("signed") / "release"
    shutil.copytree(releases["one"], out)
    release(releases["clone"], out, "--sign", signing["pkcs12"], "--sign-pass-file", signing["password_file"])
    return out


def test_the_signed_program_verifies_against_its_ca(signed, signing):
    result = run("osslsigncode", "verify", "-CAfile", signing["ca"], "-in", signed / "quorvane.exe", check=False)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Number of verified signatures: 1" in result.stdout


def test_an_earlier_release_is_replaced_whole(signed):
    assert sorted(os.listdir(signed)) == sorted(RELEASE_FILES + ["quorvane-unsigned.exe"])
    assert os.listdir(signed.parent) == ["release"]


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


def earlier_release(releases, out):
    shutil.copytree(releases["one"], out)


@pytest.mark.parametrize("before", [None, earlier_release], ids=["no_earlier_release", "earlier_release"])
def test_a_failed_release_keeps_the_earlier_one_whole_and_leaves_nothing_beside_it(releases, signing, tmp_path,
                                                                                    before):
    out = tmp_path / "release"
    if before:
        before(releases, out)
    was = tree(tmp_path)
    result = release(releases["clone"], out, "--sign", signing["pkcs12"],
                     "--sign-pass-file", signing["wrong_password_file"], check=False)
    assert result.returncode == 1
    assert "signing failed" in result.stderr and "password" in result.stderr.lower()
    assert tree(tmp_path) == was


def unrelated_files(folder):
    (folder / "out").mkdir()
    (folder / "out" / "notes.txt").write_text("the maker's own notes")


def foreign_buildinfo(folder):
    (folder / "out" / "src").mkdir(parents=True)
    (folder / "out" / "BUILDINFO").write_text("commit: of another project\n")
    (folder / "out" / "src" / "main.c").write_text("int main(void) { return 0; }\n")


def earlier_release_with(addition):
    """A folder as a release leaves it, with ADDITION (name, text) put in
    by the maker since."""
    def prepare(folder):
        for name in ("BUILDINFO", "quorvane.exe", "site/index.html"):
            (folder / "out" / name).parent.mkdir(parents=True, exist_ok=True)
            (folder / "out" / name).write_text(name)
        output_folder.write_manifest(str(folder / "out"), MANIFEST)
        (folder / "out" / addition[0]).write_text(addition[1])
    return prepare


def key_in_out(folder):
    (folder / "out").mkdir()
    (folder / "out" / "maker.p12").write_text("key")
    (folder / "out" / "maker.pass").write_text("password\n")


def signing_key(folder):
    (folder / "maker.p12").write_text("key")


def a_file(folder):
    (folder / "out").write_text("a file")


BAD_SITES = ["http://maker.example", SITE + "/", SITE + " ", SITE + "?x", SITE + "#x", "https://user@maker.example",
             SITE + ":99999", 'https://maker"example', "https://maker\\example", SITE + "\nx"]

# name, how the work folder is prepared, the arguments after --here, what
# the one-line refusal says
REFUSED = [
    *[("site_%d" % index, None, ["--site", site, "--out", "{work}/out"], "--site: ")
      for index, site in enumerate(BAD_SITES)],
    ("out_without_a_value", None, ["--site", SITE, "--out"], "--out needs a value"),
    ("site_without_a_value", None, ["--out", "{work}/out", "--site"], "--site needs a value"),
    ("site_followed_by_an_option", None, ["--site", "--out", "{work}/out"], "--site needs a value"),
    ("sign_without_a_value", None, ["--site", SITE, "--out", "{work}/out", "--sign"], "--sign needs a value"),
    ("pass_file_without_sign", None, ["--site", SITE, "--out", "{work}/out", "--sign-pass-file", "/dev/null"],
     "--sign-pass-file is for --sign"),
    ("timestamp_without_sign", None, ["--site", SITE, "--out", "{work}/out", "--timestamp-url", "http://ts.example"],
     "--timestamp-url is for --sign"),
    ("missing_key_file", None, ["--site", SITE, "--out", "{work}/out", "--sign", "/nonexistent.p12",
                                "--sign-pass-file", "/dev/null"], "no PKCS#12 file"),
    ("missing_pass_file", signing_key, ["--site", SITE, "--out", "{work}/out", "--sign", "{work}/maker.p12",
                                        "--sign-pass-file", "{work}/maker.pass"], "no password file at {work}/maker.pass"),
    ("sign_without_a_pass_file", signing_key, ["--site", SITE, "--out", "{work}/out", "--sign", "{work}/maker.p12"],
     "--sign needs --sign-pass-file"),
    # Not even root makes a folder there.
    ("out_where_nothing_can_be_made", None, ["--site", SITE, "--out", "/sys/quorvane-release"],
     "cannot make /sys/quorvane-release: /sys cannot be written to ("),
    ("out_of_unrelated_files", unrelated_files, ["--site", SITE, "--out", "{work}/out"], "no .quorvane-release"),
    ("out_with_another_tools_buildinfo", foreign_buildinfo, ["--site", SITE, "--out", "{work}/out/"],
     "no .quorvane-release"),
    ("earlier_release_with_the_makers_note", earlier_release_with(("note.txt", "mine")),
     ["--site", SITE, "--out", "{work}/out"], "note.txt; nothing is deleted (choose another --out"),
    ("earlier_release_with_an_edited_file", earlier_release_with(("BUILDINFO", "edited")),
     ["--site", SITE, "--out", "{work}/out"], "BUILDINFO (changed)"),
    ("signing_key_in_out", key_in_out, ["--site", SITE, "--out", "{work}/out", "--sign", "{work}/out/maker.p12",
                                        "--sign-pass-file", "{work}/out/maker.pass"], "maker.p12 (--sign), which must stay"),
    ("out_is_a_file", a_file, ["--site", SITE, "--out", "{work}/out"], "is not a folder"),
    ("out_under_a_file", a_file, ["--site", SITE, "--out", "{work}/out/release"], "{work}/out is a file"),
    ("out_inside_the_site_source", None, ["--site", SITE, "--out", str(REPOSITORY / "site" / "www" / "rel")],
     "(the site source)"),
    ("out_with_a_final_line_break", None, ["--site", SITE, "--out", "{work}/out\n"], "holds a control character"),
    ("out_is_the_repository", None, ["--site", SITE, "--out", str(REPOSITORY) + "/./"], "which must stay"),
    ("out_holds_the_current_folder", None, ["--site", SITE, "--out", "{work}/.."], "which must stay"),
]


@pytest.mark.parametrize("prepare, arguments, said", [case[1:] for case in REFUSED], ids=[case[0] for case in REFUSED])
def test_bad_arguments_are_refused_in_one_line_before_anything_is_built(tmp_path, prepare, arguments, said):
    work = tmp_path / "work"
    work.mkdir()
    if prepare:
        prepare(work)
    was = tree(tmp_path)
    result = run(REPOSITORY / "scripts" / "release", "--here", *[a.format(work=work) for a in arguments],
                 cwd=work, check=False)
    assert result.returncode == 1 and result.stderr.startswith("release: ") and said.format(work=work) in result.stderr, \
        result.stderr
    assert result.stderr.count("\n") == 1, result.stderr
    assert tree(tmp_path) == was


def test_a_stop_ends_the_build_at_once_and_leaves_nothing_behind(releases, tmp_path):
    out = tmp_path / "parents" / "release"
    stopped = subprocess.Popen([str(releases["clone"] / "scripts" / "release"), "--here", "--site", SITE, "--out",
                                str(out)], cwd=releases["clone"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True)
    try:
        # Stopped once the compiler runs: the build's log is there.
        deadline = time.monotonic() + 600
        while not list(tmp_path.glob("parents/.release.*.part/build/build.log")):
            assert stopped.poll() is None and time.monotonic() < deadline, "the build never started"
            time.sleep(0.2)
        stopped.send_signal(signal.SIGTERM)
        said = stopped.communicate(timeout=120)[1]
    finally:
        if stopped.poll() is None:
            stopped.kill()
            stopped.wait()
    assert stopped.returncode == 143 and "release: stopped by SIGTERM" in said, said
    assert os.listdir(tmp_path) == []


def program_of_version(version):
    """The smallest PE file whose version resource carries VERSION (a.b.c.d),
    as site/check.py reads it: a stand-in for a build."""
    a, b, c, d = map(int, version.split("."))
    pe, optional_size, section_address = 0x40, 240, 0x1000
    table = pe + 24 + optional_size
    raw = table + 40

    def directory(name, target):
        return struct.pack("<IIHHHHII", 0, 0, 0, 0, 0, 1, name, target)
    # Type (RT_VERSION), name and language levels, then the data entry and
    # the fixed file information that it points to.
    resources = b"".join([directory(16, 0x80000000 | 24), directory(1, 0x80000000 | 48), directory(0x409, 72),
                          struct.pack("<II", section_address + 80, 16),
                          struct.pack("<IIII", 0xFEEF04BD, 0x10000, a << 16 | b, c << 16 | d)])
    data = bytearray(raw + len(resources))
    data[0:2] = b"MZ"
    struct.pack_into("<I", data, 0x3C, pe)
    data[pe:pe + 4] = b"PE\0\0"
    struct.pack_into("<HH", data, pe + 4, 0x8664, 1)
    struct.pack_into("<H", data, pe + 20, optional_size)
    struct.pack_into("<H", data, pe + 24, 0x20B)
    struct.pack_into("<II", data, pe + 24 + 112 + 2 * 8, section_address, len(resources))
    struct.pack_into("<IIII", data, table + 8, len(resources), section_address, len(resources), raw)
    data[raw:] = resources
    return bytes(data)


# A run that is stopped as a terminal's Ctrl-C stops a job, with the signal
# to each of its processes, here right after the swap has moved the earlier
# release aside, when a release cut short would leave neither in place.
STOP_IN_THE_SWAP = """import os, signal
rename = os.rename


def rename_then_interrupt(source, target):
    rename(source, target)
    if os.path.basename(target) == "earlier" and os.path.exists(os.path.join(target, ".quorvane-release")):
        os.killpg(os.getpgrp(), getattr(signal, os.environ["QV_TEST_SIGNAL"]))


os.rename = rename_then_interrupt
"""

# scripts/release's two cmake steps, for a build that takes no time.
FAKE_CMAKE = """#!/bin/sh
case $1 in
  --build) mkdir -p "$2/app" && cp "{program}" "$2/app/quorvane.exe" ;;
  *) while [ "$1" != -B ]; do shift; done
     mkdir -p "$2" && echo "CMAKE_PROJECT_VERSION:STATIC={version}" >"$2/CMakeCache.txt" ;;
esac
"""


@pytest.mark.parametrize("stop, status", [("SIGINT", 130), ("SIGTERM", 143)], ids=["ctrl_c", "sigterm"])
def test_a_stop_while_the_release_takes_its_place_waits_until_it_is_there(tmp_path, stop, status):
    version = "1.2.3.4"
    checkout = clone(tmp_path / "quorvane")
    (checkout / "scripts" / "bootstrap").write_text("#!/bin/sh\n")
    tools = tmp_path / "tools"
    tools.mkdir()
    (tools / "quorvane.exe").write_bytes(program_of_version(version))
    (tools / "cmake").write_text(FAKE_CMAKE.format(program=tools / "quorvane.exe", version=version))
    (tools / "cmake").chmod(0o755)
    (tools / "sitecustomize.py").write_text(STOP_IN_THE_SWAP)
    out = tmp_path / "parent" / "release"
    (out / "site").mkdir(parents=True)
    (out / "BUILDINFO").write_text("the earlier release\n")
    (out / "site" / "index.html").write_text("the earlier site")
    output_folder.write_manifest(str(out), MANIFEST)
    result = subprocess.run([checkout / "scripts" / "release", "--here", "--site", SITE, "--out", out],
                            cwd=checkout, capture_output=True, text=True, timeout=300, start_new_session=True,
                            env=dict(os.environ, PATH="%s:%s" % (tools, os.environ["PATH"]), PYTHONPATH=str(tools),
                                     QV_TEST_SIGNAL=stop))
    assert result.returncode == status, result.stderr
    assert result.stderr.endswith("release: stopped by %s once release %s was in place in %s\n"
                                  % (stop, version, out)), result.stderr
    assert sorted(os.listdir(out)) == RELEASE_FILES and "commit: " in (out / "BUILDINFO").read_text()
    assert run("sha256sum", "-c", "SHA256SUMS", cwd=out).stdout.count(": OK") == 3
    assert os.listdir(out.parent) == ["release"]


@pytest.mark.skipif(os.geteuid() != 0, reason="scripts/fresh-debian runs as root, and asks anyone else for sudo")
def test_fresh_debian_gives_the_shared_folders_back_to_the_user_who_ran_it_through_sudo(tmp_path):
    user, group = 4242, 4243
    made = tmp_path / "made" / "build"
    theirs = tmp_path / "theirs"
    theirs.mkdir()
    os.chown(theirs, user, group)
    (theirs / "root's").write_text("written by the command, as root")
    roots = tmp_path / "roots"
    roots.mkdir()
    # As sudo starts it for that user; a repository without a commit ends
    # the run once the shared folders are made.
    result = subprocess.run([REPOSITORY / "scripts" / "fresh-debian", "--share", made, "--share", theirs,
                             "--share", roots, "true"], capture_output=True, text=True, timeout=60,
                            env=dict(os.environ, SUDO_UID=str(user), SUDO_GID=str(group),
                                     GIT_DIR=str(tmp_path / "no-repository")))
    assert result.returncode == 1 and "has no commit to clone" in result.stderr, result.stderr

    def owner(path):
        return (path.stat().st_uid, path.stat().st_gid)
    assert owner(tmp_path / "made") == owner(made) == owner(theirs / "root's") == (user, group)
    # A folder that was root's before the run is not given away.
    assert owner(roots) == (0, 0)
