"""The publishing step: it makes the site for a program and its site root,
replaces its own earlier output whole, and refuses, in one line and
touching nothing, any folder that holds what it did not make. A stand-in
program file is enough here: publishing copies it and takes its SHA-256
(tests/site/check_test.py publishes the built one)."""

import errno
import os
import shutil
import subprocess
import sys

import pytest

import output_folder
import publish
from repository import SITE_TOOLS
from trees import tree, write
from unprivileged import Unprivileged

VERSION = "2.2025.6.15"
SITE = "https://maker.example"


@pytest.fixture
def work(tmp_path, monkeypatch):
    """A folder to work in (the current folder), with a program file and a
    copy of the bundled site's source. Its parent is this test's own, for
    the tests that watch what a command does beside it: pytest's session
    folder holds other tests' files, FIFOs among them, which block a
    reader."""
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    with open(work / "quorvane.exe", "wb") as f:
        f.write(b"MZ stand-in program")
    shutil.copytree(SITE_TOOLS / "www", work / "www")
    return work


def run(*arguments):
    return subprocess.run([sys.executable, str(SITE_TOOLS / "publish.py"), *map(str, arguments)],
                          capture_output=True, text=True, timeout=60)


def publish_into(work, out, *options):
    return run(out, "--exe", work / "quorvane.exe", "--version", VERSION, "--site", SITE, "--source", work / "www",
               *options)


def test_the_site_carries_the_program_its_version_and_hash_and_the_marker(work):
    result = publish_into(work, "site")
    assert result.returncode == 0 and result.stdout == str(work / "site") + "\n", result.stderr
    site = work / "site"
    assert (site / "quorvane" / "quorvane.exe").read_bytes() == b"MZ stand-in program"
    assert (site / "Quorvane" / "versioninfo.json").read_bytes() == VERSION.encode()
    page = (site / "quorvane" / "index.html").read_text(encoding="utf-8")
    assert VERSION in page and publish.sha256_of(work / "quorvane.exe") in page and "@" not in page
    assert (site / "Quorvane" / "bcl.ini").read_bytes() == SITE.encode() + b"/Quorvane/bclserver.txt"
    assert output_folder.listed_files(str(site), publish.MARKER) == {
        relative: publish.sha256_of(site / relative) for relative in tree(site) if relative != publish.MARKER and
        not relative.endswith("/")}
    assert sorted(os.listdir(work)) == ["quorvane.exe", "site", "www"]


# name, how OUT is named (from the work folder)
SPELLINGS = [
    ("plain", "site"),
    ("trailing_slash", "site/"),
    ("dot_and_dot_dot", "./www/../site"),
    ("symbolic_link", "link"),
]


@pytest.mark.parametrize("spelling", [case[1] for case in SPELLINGS], ids=[case[0] for case in SPELLINGS])
def test_publishing_again_replaces_the_earlier_output_whole_and_leaves_nothing_beside_it(work, spelling):
    assert publish_into(work, "site").returncode == 0
    os.symlink("site", work / "link")
    # A file the source no longer has goes with the earlier site.
    os.remove(work / "www" / "Quorvane" / "scrbase" / "2.json")
    result = publish_into(work, spelling)
    assert result.returncode == 0, result.stderr
    assert not (work / "site" / "Quorvane" / "scrbase" / "2.json").exists()
    assert (work / "site" / "quorvane" / "quorvane.exe").exists()
    assert sorted(os.listdir(work)) == ["link", "quorvane.exe", "site", "www"]


def earlier_site_with(change):
    def prepare(work):
        assert publish_into(work, "site").returncode == 0
        change(work / "site")
    return prepare


def copied_into_a_web_root(work):
    """The README's upload step, as it once read: the site copied over a
    web root that holds the maker's other pages."""
    assert publish_into(work, "site").returncode == 0
    write(str(work / "webroot" / "blog" / "index.html"), "the maker's blog")
    shutil.copytree(work / "site", work / "webroot", dirs_exist_ok=True)


def program_in(folder):
    """The program file kept in FOLDER, where the work folder's
    quorvane.exe leads."""
    def prepare(work):
        os.makedirs(work / folder)
        os.rename(work / "quorvane.exe", work / folder / "quorvane.exe")
        os.symlink(os.path.join(folder, "quorvane.exe"), work / "quorvane.exe")
    return prepare


def link_in_source(target):
    return lambda work: os.symlink(target, work / "www" / "Quorvane" / "extra.txt")


# name, how OUT is set up (from the work folder), OUT as given, what the refusal says
REFUSED = [
    ("unrelated_files", lambda work: write(str(work / "photos" / "holiday.jpg")), "photos",
     "holds files and no .quorvane-site"),
    ("earlier_marker_of_another_kind", lambda work: write(str(work / "old" / ".published"), "Made by site/publish.py"),
     "old", "holds files and no .quorvane-site"),
    ("web_root_with_a_copied_manifest", copied_into_a_web_root, "webroot", "blog/"),
    ("earlier_site_with_the_makers_note", earlier_site_with(lambda site: write(str(site / "note.txt"))), "site",
     "note.txt"),
    ("earlier_site_with_an_edited_list", earlier_site_with(
        lambda site: write(str(site / "Quorvane" / "srclist.json"), "edited")), "site",
     "Quorvane/srclist.json (changed)"),
    ("holding_the_program_file", program_in("dist"), "dist", "dist/quorvane.exe (--exe), which must stay"),
    ("under_a_file", lambda work: None, "quorvane.exe/site", "is a file"),
    ("name_too_long", lambda work: None, "s" * 240, "longer than 200 bytes"),
    ("a_file", lambda work: write(str(work / "notes.txt")), "notes.txt", "is not a folder"),
    ("the_program_file", lambda work: None, "quorvane.exe", "quorvane.exe (--exe), which must stay"),
    ("the_current_folder", lambda work: None, ".", "which must stay"),
    ("a_parent_of_the_current_folder", lambda work: None, "..", "which must stay"),
    ("the_source_folder", lambda work: None, "www", "which must stay"),
    ("inside_the_source_folder", lambda work: None, "www/out", "(the site source)"),
    ("empty_inside_the_source_folder", lambda work: os.makedirs(work / "www" / "out"), "www/out",
     "(the site source)"),
    ("source_link_out_of_the_source", link_in_source("/etc/hostname"), "site", "leads out of the source"),
    ("source_link_loop", lambda work: os.symlink("extra.txt", work / "www" / "Quorvane" / "extra.txt"), "site",
     "leads nowhere"),
    ("source_link_to_nothing", link_in_source("gone.txt"), "site", "leads nowhere"),
]


@pytest.mark.parametrize("prepare, out, said", [case[1:] for case in REFUSED], ids=[case[0] for case in REFUSED])
def test_a_folder_it_did_not_make_is_refused_and_left_as_it_was(work, prepare, out, said):
    prepare(work)
    before = tree(work.parent)
    result = publish_into(work, out)
    assert result.returncode == 1 and result.stderr.startswith("publish.py: ") and said in result.stderr, \
        result.stderr
    assert result.stderr.count("\n") == 1 and len(result.stderr) < 500, result.stderr
    assert tree(work.parent) == before


def test_a_failure_after_staging_keeps_the_earlier_output_and_leaves_nothing_beside_it(work):
    assert publish_into(work, "site").returncode == 0
    before = tree(work / "site")
    # The source still has its page, so the failure comes once the copy is made.
    shutil.rmtree(work / "www" / "Quorvane")
    result = publish_into(work, "site")
    assert result.returncode == 1 and "versioninfo.json" in result.stderr, result.stderr
    assert tree(work / "site") == before
    assert sorted(os.listdir(work)) == ["quorvane.exe", "site", "www"]
    # Nor a parent made for a new site.
    result = publish_into(work, "new/parents/site")
    assert result.returncode == 1 and sorted(os.listdir(work)) == ["quorvane.exe", "site", "www"]


def test_a_source_link_inside_the_source_is_published_as_the_file(work):
    os.symlink("bclserver.txt", work / "www" / "Quorvane" / "extra.txt")
    assert publish_into(work, "site").returncode == 0
    extra = work / "site" / "Quorvane" / "extra.txt"
    assert not extra.is_symlink() and extra.read_bytes() == (work / "www" / "Quorvane" / "bclserver.txt").read_bytes()


def test_a_run_killed_between_the_renames_is_put_right_by_the_next(work):
    assert publish_into(work, "site").returncode == 0
    before = tree(work / "site")
    # Owned by a process id above Linux's highest: a run that has ended.
    staging = output_folder.stage(str(work / "site"), publish.MARKER, 2 ** 22 + 1, ["new"])
    os.rename(work / "site", os.path.join(staging, output_folder.EARLIER))
    # Another folder's run leaves it alone.
    result = publish_into(work, "elsewhere")
    assert result.returncode == 0 and not (work / "site").exists() and os.path.isdir(staging)
    result = publish_into(work, "site")
    assert result.returncode == 0 and "it is back in place" in result.stderr, result.stderr
    assert tree(work / "site") == before
    assert sorted(os.listdir(work)) == ["elsewhere", "quorvane.exe", "site", "www"]


@pytest.mark.parametrize("arguments, said", [
    (["site", "--exe", "quorvane.exe", "--site", SITE], "the following arguments are required: --version"),
    (["site", "--exe", "quorvane.exe", "--version", VERSION], "the following arguments are required: --site"),
    (["site", "--exe", "missing.exe", "--version", VERSION, "--site", SITE], "no program file at missing.exe"),
    (["site", "--exe", "quorvane.exe", "--version", "", "--site", SITE], "a version is one line"),
    (["site", "--exe", "quorvane.exe", "--version", VERSION + "\n", "--site", SITE], "a version is one line"),
    (["site", "--exe", "quorvane.exe", "--version", "2.2025\u00b76", "--site", SITE], "printable ASCII"),
    (["site", "--exe", "quorvane.exe", "--version", VERSION, "--site", SITE, "--source", "nowhere"],
     "no source folder"),
    (["site", "--exe", "quorvane.exe", "--version", VERSION, "--site", SITE + "/"], "--site: "),
], ids=["no_version", "no_site", "no_program", "empty_version", "version_with_line_break", "non_ascii_version",
        "no_source", "bad_site"])
def test_bad_arguments_are_answered_in_one_line(work, arguments, said):
    result = run(*arguments)
    assert result.returncode in (1, 2) and said in result.stderr and result.stderr.count("\n") == 1, result.stderr
    assert not (work / "site").exists()


def test_the_version_is_escaped_in_the_page(work):
    publish.publish(str(work / "site"), str(work / "quorvane.exe"), '1.0 <b>"&"</b>', SITE, str(work / "www"))
    page = (work / "site" / "quorvane" / "index.html").read_text(encoding="utf-8")
    assert "1.0 &lt;b&gt;&quot;&amp;&quot;&lt;/b&gt;" in page and "<b>" not in page
    assert (work / "site" / "Quorvane" / "versioninfo.json").read_bytes() == b'1.0 <b>"&"</b>'


def test_a_version_that_looks_like_a_placeholder_stays_as_it_is(work):
    publish.publish(str(work / "site"), str(work / "quorvane.exe"), "@SHA256@", SITE, str(work / "www"))
    page = (work / "site" / "quorvane" / "index.html").read_text(encoding="utf-8")
    assert page.count(publish.sha256_of(work / "quorvane.exe")) == 1 and "@SHA256@" in page


def test_a_source_without_placeholders_is_refused_before_anything_is_made(work):
    page = work / "www" / "quorvane" / "index.html"
    page.write_text(page.read_text(encoding="utf-8").replace("@SHA256@", ""), encoding="utf-8")
    with pytest.raises(ValueError, match="has no @SHA256@"):
        publish.publish(str(work / "site"), str(work / "quorvane.exe"), VERSION, SITE, str(work / "www"))
    assert not (work / "site").exists()


def test_the_source_folder_keeps_its_placeholders_when_given_as_out(work):
    with pytest.raises(output_folder.Refused):
        publish.publish(str(work / "www"), str(work / "quorvane.exe"), VERSION, SITE, str(work / "www"))
    assert "@VERSION@" in (work / "www" / "quorvane" / "index.html").read_text(encoding="utf-8")


def test_a_parent_that_cannot_be_written_to_is_named_not_the_staging_folder():
    with Unprivileged() as user:
        program = user.own(user.folder / "mine") / "quorvane.exe"
        program.write_bytes(b"MZ stand-in program")
        locked = user.folder / "locked"
        locked.mkdir()
        user.lock(locked)
        result = user.run([sys.executable, user.site_tools / "publish.py", locked / "site", "--exe", program,
                           "--version", VERSION, "--site", SITE])
        assert (result.returncode, result.stderr) == (
            1, "publish.py: cannot make %s/site: %s cannot be written to (Permission denied)\n" % (locked, locked))
        assert os.listdir(locked) == []


def test_a_write_that_fails_inside_the_new_site_names_the_file_in_out(work, monkeypatch):
    real = shutil.copyfileobj

    def full_disk(reader, writer):
        if writer.name.endswith("quorvane.exe"):
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC), writer.name)
        real(reader, writer)
    monkeypatch.setattr(shutil, "copyfileobj", full_disk)
    with pytest.raises(output_folder.Refused) as refusal:
        publish.publish(str(work / "site"), str(work / "quorvane.exe"), VERSION, SITE, str(work / "www"))
    assert str(refusal.value) == "cannot make %s/site: quorvane/quorvane.exe: No space left on device" % work
    assert sorted(os.listdir(work)) == ["quorvane.exe", "www"]


def test_a_source_page_that_is_not_utf8_is_named(work):
    page = work / "www" / "quorvane" / "index.html"
    page.write_bytes(page.read_bytes().replace("下载".encode("utf-8"), "下载".encode("gbk"), 1))
    result = publish_into(work, "site")
    assert result.returncode == 1 and result.stderr.startswith(
        "publish.py: quorvane/index.html in %s is not UTF-8 text (at byte " % (work / "www")), result.stderr
    assert result.stderr.count("\n") == 1 and not (work / "site").exists()
