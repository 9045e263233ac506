"""The development CA makes its set only where nothing is, uses again a
set it made, and never leaves half a set behind, however it is stopped."""

import os
import shutil
import signal
import subprocess
import sys

import pytest

from development_ca import SIGNING_FILES, TEST_CA_FILES
from repository import REPOSITORY
from trees import tree

CA_TOOL = REPOSITORY / "tools" / "development_ca.py"
INTERRUPTED = REPOSITORY / "tests" / "support" / "interrupted.py"
# Run as SCRIPT ARGS..., it runs SCRIPT killed outright (no clean-up, as
# by a power cut) on its first call of a function named _issue: the test
# CA is made by then, its server certificate is not.
KILLED = """import os, runpy, signal, sys
sys.setprofile(lambda frame, event, arg: event == "call" and frame.f_code.co_name == "_issue"
               and os.kill(os.getpid(), signal.SIGKILL))
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")
"""


@pytest.fixture(scope="module")
def made(tmp_path_factory):
    """A set as the tool makes it, and one with the signing set too, to be
    copied where a test needs one."""
    folder = tmp_path_factory.mktemp("made")
    assert run(folder / "set").returncode == 0
    shutil.copytree(folder / "set", folder / "signed")
    assert run(folder / "signed", "--code-signing").returncode == 0
    return folder


def run(*arguments, prefix=()):
    return subprocess.run([sys.executable, *prefix, str(CA_TOOL), *[str(a) for a in arguments]], capture_output=True,
                          text=True, timeout=120)


def own_certificate(work, made):
    (work / "certs").mkdir()
    (work / "certs" / "server.key").write_text("the maker's own key\n")
    (work / "certs" / "server.crt").write_text("the maker's own certificate\n")


def a_set_and_a_stranger(work, made):
    shutil.copytree(made / "set", work / "certs")
    (work / "certs" / "notes.txt").write_text("the maker's\n")


def a_set_missing_a_file(work, made):
    shutil.copytree(made / "set", work / "certs")
    (work / "certs" / "untrusted.crt").unlink()


def a_set_with_half_the_signing_set(work, made):
    shutil.copytree(made / "set", work / "certs")
    shutil.copy(made / "signed" / "signing.key", work / "certs")


def a_folder_named_as_a_set_file(work, made):
    shutil.copytree(made / "set", work / "certs")
    (work / "certs" / "ca.der").unlink()
    (work / "certs" / "ca.der").mkdir()


# name, how the work folder is prepared (certs is the folder asked for),
# the options, the names the one line lists
REFUSED = [
    ("the_makers_own_certificate", own_certificate, [], "(server.crt, server.key)"),
    ("a_set_and_a_file_of_the_makers", a_set_and_a_stranger, [], "(ca.crt, ca.der, ca.key, notes.txt, ...)"),
    ("a_set_missing_a_file", a_set_missing_a_file, [], "(ca.crt, ca.der, ca.key, server.crt, ...)"),
    ("a_set_with_half_the_signing_set", a_set_with_half_the_signing_set, ["--code-signing"],
     "(ca.crt, ca.der, ca.key, server.crt, ...)"),
    ("a_folder_named_as_a_set_file", a_folder_named_as_a_set_file, [], "(ca.crt, ca.der, ca.key, server.crt, ...)"),
]


@pytest.mark.parametrize("prepare, options, names", [case[1:] for case in REFUSED], ids=[case[0] for case in REFUSED])
def test_a_folder_that_holds_anything_but_a_whole_set_is_refused_and_left_as_it_is(tmp_path, made, prepare, options,
                                                                                   names):
    prepare(tmp_path, made)
    before = tree(tmp_path)
    result = run(tmp_path / "certs", *options)
    assert result.returncode == 1
    assert result.stderr == "development_ca.py: %s holds files that are not a whole set made by " \
        "tools/development_ca.py %s: name a missing or empty folder, or move its files away\n" \
        % (tmp_path / "certs", names)
    assert tree(tmp_path) == before


def missing(work, made):
    pass


def empty(work, made):
    (work / "certs").mkdir()
    os.chmod(work / "certs", 0o750)


def a_link_to_an_empty_folder(work, made):
    (work / "elsewhere").mkdir()
    (work / "certs").symlink_to(work / "elsewhere")


def a_set(work, made):
    shutil.copytree(made / "set", work / "certs")


def a_signed_set(work, made):
    shutil.copytree(made / "signed", work / "certs")


# name, how the work folder is prepared, the options, the names in the
# folder after
USED = [
    ("missing", missing, [], TEST_CA_FILES),
    ("empty", empty, [], TEST_CA_FILES),
    ("a_link_to_an_empty_folder", a_link_to_an_empty_folder, [], TEST_CA_FILES),
    ("a_set_it_made", a_set, [], TEST_CA_FILES),
    ("missing_with_code_signing", missing, ["--code-signing"], TEST_CA_FILES | SIGNING_FILES),
    ("a_set_that_gets_the_signing_set", a_set, ["--code-signing"], TEST_CA_FILES | SIGNING_FILES),
    ("a_signed_set", a_signed_set, [], TEST_CA_FILES | SIGNING_FILES),
    ("a_signed_set_with_code_signing", a_signed_set, ["--code-signing"], TEST_CA_FILES | SIGNING_FILES),
]


@pytest.mark.parametrize("prepare, options, names", [case[1:] for case in USED], ids=[case[0] for case in USED])
def test_a_missing_or_empty_folder_gets_a_set_and_a_set_it_made_is_used_again(tmp_path, made, prepare, options, names):
    prepare(tmp_path, made)
    before = tree(tmp_path)
    mode = os.stat(tmp_path / "certs").st_mode if (tmp_path / "certs").exists() else None
    result = run(tmp_path / "certs", *options)
    assert (result.returncode, result.stdout, result.stderr) == (0, "%s\n" % (tmp_path / "certs"), "")
    assert set(os.listdir(tmp_path / "certs")) == names
    # What was there stays: the folder itself, its mode, the files in it.
    after = tree(tmp_path)
    assert {path: after[path] for path in before} == before
    if mode is not None:
        assert os.stat(tmp_path / "certs").st_mode == mode
    assert (tmp_path / "certs").is_symlink() == (prepare is a_link_to_an_empty_folder)
    # Nothing is left beside it.
    assert not [name for name in os.listdir(tmp_path) if name.startswith(".")]


# name, how the work folder is prepared, how the run is stopped
STOPPED = [
    ("ctrl_c_in_a_missing_folder", missing, "Ctrl-C"),
    ("ctrl_c_in_an_empty_folder", empty, "Ctrl-C"),
    ("killed_in_a_missing_folder", missing, "killed"),
    ("killed_in_an_empty_folder", empty, "killed"),
]


@pytest.mark.parametrize("prepare, stop", [case[1:] for case in STOPPED], ids=[case[0] for case in STOPPED])
def test_a_run_stopped_half_way_leaves_no_half_set_and_the_next_one_makes_it(tmp_path, made, prepare, stop):
    prepare(tmp_path, made)
    before = tree(tmp_path)
    if stop == "Ctrl-C":
        stopped = run(tmp_path / "certs", prefix=[INTERRUPTED, "_issue"])
        assert (stopped.returncode, stopped.stderr) == (130, "development_ca.py: interrupted\n")
        assert tree(tmp_path) == before
    else:
        stopped = run(tmp_path / "certs", prefix=["-c", KILLED])
        assert stopped.returncode == -signal.SIGKILL
        assert {path: content for path, content in tree(tmp_path).items() if not path.startswith(".")} == before
    again = run(tmp_path / "certs")
    assert (again.returncode, again.stderr) == (0, "" if stop == "Ctrl-C" else
                                                "development_ca.py: removed what an interrupted run had left beside "
                                                "%s\n" % (tmp_path / "certs"))
    assert set(os.listdir(tmp_path / "certs")) == TEST_CA_FILES
    assert sorted(os.listdir(tmp_path)) == ["certs"]
