"""The maker's tools as commands: when their output is closed or full, or
Ctrl-C stops them, one line says what became of the work, the exit code
is the one the work earned, and nothing they made is left half done.
A stand-in program file is enough: its site has one problem to report."""

import os
import subprocess
import sys

import pytest

import check
import publish
from repository import REPOSITORY, SITE_TOOLS

INTERRUPTED = REPOSITORY / "tests" / "support" / "interrupted.py"
VERSION = "2.2025.6.15"
SITE = "https://maker.example"
RELEASE_MARKER = ".quorvane-release"


@pytest.fixture
def work(tmp_path):
    """A program file and a site published for it."""
    (tmp_path / "quorvane.exe").write_bytes(b"MZ stand-in program")
    publish.publish(str(tmp_path / "site"), str(tmp_path / "quorvane.exe"), VERSION, SITE)
    return tmp_path


def publishing(work):
    return [SITE_TOOLS / "publish.py", work / "new", "--exe", work / "quorvane.exe", "--version", VERSION,
            "--site", SITE]


def checking(work):
    return [SITE_TOOLS / "check.py", work / "site", "--version", VERSION]


def checking_an_output(work):
    return [SITE_TOOLS / "output_folder.py", "--as", "release", "check", work / "release", RELEASE_MARKER]


def staging(work):
    return [SITE_TOOLS / "output_folder.py", "--as", "release", "stage", work / "release", RELEASE_MARKER,
            os.getpid(), "build"]


def problems(work):
    return len(check.check_site(str(work / "site"), VERSION))


PUBLISHED = ["new", "quorvane.exe", "site"]
AS_IT_WAS = ["quorvane.exe", "site"]

# name, the command, how its output ends or where Ctrl-C stops it, its
# exit code, its one line on standard error, the work folder's entries after
CASES = [
    ("publish_with_stdout_full", publishing, "stdout full", 0,
     "publish.py: {work}/new is in place; cannot write to standard output: No space left on device", PUBLISHED),
    ("publish_with_stdout_closed", publishing, "stdout closed", 0,
     "publish.py: {work}/new is in place; cannot write to standard output: it is closed", PUBLISHED),
    ("publish_with_stderr_closed", publishing, "stderr closed", 0, None, PUBLISHED),
    ("publish_stopped_by_ctrl_c", publishing, "Ctrl-C in _copy_source", 130, "publish.py: interrupted", AS_IT_WAS),
    ("check_with_stdout_full", checking, "stdout full", 1,
     "check.py: {problems} problem(s) in {work}/site; cannot write to standard output: No space left on device",
     AS_IT_WAS),
    ("check_with_stdout_closed", checking, "stdout closed", 1,
     "check.py: {problems} problem(s) in {work}/site; cannot write to standard output: it is closed", AS_IT_WAS),
    ("check_with_stderr_closed", checking, "stderr closed", 1, None, AS_IT_WAS),
    ("check_stopped_by_ctrl_c", checking, "Ctrl-C in check_site", 130, "check.py: interrupted", AS_IT_WAS),
    ("output_check_with_stdout_closed", checking_an_output, "stdout closed", 1,
     "release: cannot write to standard output: it is closed", AS_IT_WAS),
    ("output_check_stopped_by_ctrl_c", checking_an_output, "Ctrl-C in recover", 130, "release: interrupted",
     AS_IT_WAS),
    # Whoever asked for the staging folder would never learn its name.
    ("staging_with_stdout_full", staging, "stdout full", 1,
     "release: cannot write to standard output: No space left on device", AS_IT_WAS),
]


@pytest.mark.parametrize("command, ending, status, said, after", [case[1:] for case in CASES],
                         ids=[case[0] for case in CASES])
def test_a_command_whose_output_ends_or_that_is_stopped_says_so_in_one_line(work, command, ending, status, said,
                                                                            after):
    arguments = [str(part) for part in command(work)]
    streams = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
    closed = []
    if ending.startswith("Ctrl-C in "):
        arguments = [str(INTERRUPTED), ending[len("Ctrl-C in "):]] + arguments
    elif ending.endswith(" closed"):
        closed.append({"stdout": 1, "stderr": 2}[ending.split()[0]])
        del streams[ending.split()[0]]
    with open("/dev/full", "wb") as full:
        if ending == "stdout full":
            streams["stdout"] = full
        done = subprocess.run([sys.executable, *arguments], **streams, timeout=60,
                              preexec_fn=lambda: [os.close(fd) for fd in closed])
    assert done.returncode == status, done.stderr
    if said is not None:
        assert done.stderr.decode() == said.format(work=work, problems=problems(work)) + "\n"
    if ending == "stderr closed":
        assert done.stdout.decode().splitlines()[-1] == (str(work / "new") if command is publishing else
                                                         "quorvane/quorvane.exe: not a program file with a version "
                                                         "resource")
    assert sorted(os.listdir(work)) == after
