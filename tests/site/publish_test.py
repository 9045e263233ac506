"""The publishing step: it makes the site for a program, replaces its own
earlier output whole, and refuses, in one line and touching nothing, any
folder it did not make. A stand-in program file is enough here: publishing
copies it and takes its SHA-256 (site/check_test.py publishes the built one)."""

import os
import shutil
import subprocess
import sys

import pytest

import output_folder
import publish
from repository import SITE_TOOLS
from trees import tree, write

VERSION = "2.2025.6.15"


@pytest.fixture
def work(tmp_path, monkeypatch):
    """A folder to work in (the current folder), with a program file and a
    copy of the bundled site's source."""
    monkeypatch.chdir(tmp_path)
    with open(tmp_path / "quorvane.exe", "wb") as f:
        f.write(b"MZ stand-in program")
    shutil.copytree(SITE_TOOLS / "www", tmp_path / "www")
    return tmp_path


def run(*arguments):
    return subprocess.run([sys.executable, str(SITE_TOOLS / "publish.py"), *map(str, arguments)],
                          capture_output=True, text=True, timeout=60)


def publish_into(work, out):
    return run(out, "--exe", work / "quorvane.exe", "--version", VERSION, "--source", work / "www")


def test_the_site_carries_the_program_its_version_and_hash_and_the_marker(work):
    result = publish_into(work, "site")
    assert result.returncode == 0 and result.stdout == str(work / "site") + "\n", result.stderr
    site = work / "site"
    assert (site / "quorvane" / "quorvane.exe").read_bytes() == b"MZ stand-in program"
    assert (site / "Quorvane" / "versioninfo.json").read_bytes() == VERSION.encode()
    page = (site / "quorvane" / "index.html").read_text(encoding="utf-8")
    assert VERSION in page and publish.sha256_of(work / "quorvane.exe") in page and "@" not in page
    assert (site / publish.MARKER).read_text().startswith(publish.MARKER_START)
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
    write(str(work / "site" / "left-over.txt"), "from an earlier site")
    result = publish_into(work, spelling)
    assert result.returncode == 0, result.stderr
    assert not (work / "site" / "left-over.txt").exists() and (work / "site" / "quorvane" / "quorvane.exe").exists()
    assert sorted(os.listdir(work)) == ["link", "quorvane.exe", "site", "www"]


# name, how OUT is set up (from the work folder), OUT as given, what the refusal says
REFUSED = [
    ("unrelated_files", lambda work: write(str(work / "photos" / "holiday.jpg")), "photos",
     "holds files and no .published"),
    ("a_file", lambda work: None, "quorvane.exe", "is not a folder"),
    ("the_current_folder", lambda work: None, ".", "which must stay"),
    ("a_parent_of_the_current_folder", lambda work: None, "..", "which must stay"),
    ("the_source_folder", lambda work: None, "www", "which must stay"),
    ("inside_the_source_folder", lambda work: None, "www/out", "lies inside the source folder"),
    ("empty_inside_the_source_folder", lambda work: os.makedirs(work / "www" / "out"), "www/out",
     "lies inside the source folder"),
]


@pytest.mark.parametrize("prepare, out, said", [case[1:] for case in REFUSED], ids=[case[0] for case in REFUSED])
def test_a_folder_it_did_not_make_is_refused_and_left_as_it_was(work, prepare, out, said):
    prepare(work)
    before = tree(work.parent)
    result = publish_into(work, out)
    assert result.returncode == 1 and result.stderr.startswith("publish.py: ") and said in result.stderr
    assert result.stderr.count("\n") == 1, result.stderr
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


@pytest.mark.parametrize("arguments, said", [
    (["site", "--exe", "quorvane.exe"], "the following arguments are required: --version"),
    (["site", "--exe", "missing.exe", "--version", VERSION], "no program file at missing.exe"),
    (["site", "--exe", "quorvane.exe", "--version", ""], "a version is one line"),
    (["site", "--exe", "quorvane.exe", "--version", VERSION + "\n"], "a version is one line"),
    (["site", "--exe", "quorvane.exe", "--version", "2.2025\u00b76"], "printable ASCII"),
    (["site", "--exe", "quorvane.exe", "--version", VERSION, "--source", "nowhere"], "no source folder"),
], ids=["no_version", "no_program", "empty_version", "version_with_line_break", "non_ascii_version", "no_source"])
def test_bad_arguments_are_answered_in_one_line(work, arguments, said):
    result = run(*arguments)
    assert result.returncode in (1, 2) and said in result.stderr and result.stderr.count("\n") == 1, result.stderr
    assert not (work / "site").exists()


def test_the_version_is_escaped_in_the_page(work):
    publish.publish(str(work / "site"), str(work / "quorvane.exe"), '1.0 <b>"&"</b>', str(work / "www"))
    page = (work / "site" / "quorvane" / "index.html").read_text(encoding="utf-8")
    assert "1.0 &lt;b&gt;&quot;&amp;&quot;&lt;/b&gt;" in page and "<b>" not in page
    assert (work / "site" / "Quorvane" / "versioninfo.json").read_bytes() == b'1.0 <b>"&"</b>'


def test_a_source_without_placeholders_is_refused_before_anything_is_made(work):
    page = work / "www" / "quorvane" / "index.html"
    page.write_text(page.read_text(encoding="utf-8").replace("@SHA256@", ""), encoding="utf-8")
    with pytest.raises(ValueError, match="has no @SHA256@"):
        publish.publish(str(work / "site"), str(work / "quorvane.exe"), VERSION, str(work / "www"))
    assert not (work / "site").exists()


def test_the_source_folder_keeps_its_placeholders_when_given_as_out(work):
    with pytest.raises(output_folder.Refused):
        publish.publish(str(work / "www"), str(work / "quorvane.exe"), VERSION, str(work / "www"))
    assert "@VERSION@" in (work / "www" / "quorvane" / "index.html").read_text(encoding="utf-8")
