"""The output folder rules that site/publish.py and scripts/release share:
which folders may be replaced, and a swap that keeps the earlier output
whole whatever step fails, and leaves no staging folder behind."""

import os
import subprocess
import sys

import pytest

import output_folder
from repository import SITE_TOOLS
from trees import tree, write

MARKER, START = "MARK", "made by us"


def earlier_output(folder, extra="old"):
    os.makedirs(folder)
    with open(os.path.join(folder, MARKER), "w") as f:
        f.write(START + " before\n")
    with open(os.path.join(folder, "content"), "w") as f:
        f.write(extra)
    return folder


# name, how the folder is made from its path, whether it may be replaced
FOLDERS = [
    ("missing", lambda path: None, True),
    ("empty", os.makedirs, True),
    ("earlier_output", earlier_output, True),
    ("unrelated_files", lambda path: write(os.path.join(path, "notes.txt")), False),
    ("marker_of_another_tool", lambda path: write(os.path.join(path, MARKER), "someone else's\n"), False),
    ("marker_is_a_folder", lambda path: os.makedirs(os.path.join(path, MARKER)), False),
    ("marker_is_a_link", lambda path: (write(os.path.join(path + "-elsewhere", MARKER), START),
                                       os.makedirs(path),
                                       os.symlink(os.path.join(path + "-elsewhere", MARKER),
                                                  os.path.join(path, MARKER))), False),
    ("a_file", lambda path: write(path), False),
]


@pytest.mark.parametrize("make, allowed", [case[1:] for case in FOLDERS], ids=[case[0] for case in FOLDERS])
def test_only_a_missing_empty_or_earlier_output_folder_may_be_replaced(tmp_path, make, allowed):
    out = str(tmp_path / "out")
    make(out)
    if allowed:
        assert output_folder.check(out, MARKER, START) == out
    else:
        with pytest.raises(output_folder.Refused) as refusal:
            output_folder.check(out, MARKER, START)
        assert "\n" not in str(refusal.value) and out in str(refusal.value)


@pytest.mark.parametrize("spelling", ["out/", "out//", "./out", "other/../out", "link", "link/"])
def test_the_output_path_is_normalised(tmp_path, monkeypatch, spelling):
    os.makedirs(tmp_path / "other")
    earlier_output(str(tmp_path / "out"))
    os.symlink("out", tmp_path / "link")
    monkeypatch.chdir(tmp_path)
    assert output_folder.check(spelling, MARKER, START) == str(tmp_path / "out")


@pytest.mark.parametrize("out, keep, word", [
    ("project", "project", "is"),
    ("project", "project/here", "holds"),
    ("", "project", "empty path"),
], ids=["is_a_kept_folder", "holds_a_kept_folder", "empty_path"])
def test_a_folder_that_must_stay_is_never_the_output(tmp_path, out, keep, word):
    earlier_output(str(tmp_path / "project"))
    os.makedirs(tmp_path / "project" / "here")
    with pytest.raises(output_folder.Refused) as refusal:
        output_folder.check(str(tmp_path / out) if out else "", MARKER, START, keep=[str(tmp_path / keep)])
    assert word in str(refusal.value)


def make_new(staging, text="new"):
    new = os.path.join(staging, "new")
    earlier_output(new, text)
    return new


@pytest.mark.parametrize("before", ["missing", "empty", "earlier_output"])
def test_a_swap_puts_the_new_output_in_place_and_leaves_nothing_beside_it(tmp_path, before):
    out = str(tmp_path / "out")
    {"missing": lambda: None, "empty": lambda: os.makedirs(out), "earlier_output": lambda: earlier_output(out)}[before]()
    staging = output_folder.stage(out)
    assert os.path.dirname(staging) == str(tmp_path)
    assert output_folder.swap(staging, make_new(staging), out, MARKER, START) is None
    assert tree(out) == {MARKER: (START + " before\n").encode(), "content": b"new"}
    assert os.listdir(tmp_path) == ["out"]


def failing_rename(fail_on):
    """os.rename that fails on the calls numbered in FAIL_ON (from 1)."""
    real, calls = os.rename, []

    def rename(source, target):
        calls.append((source, target))
        if len(calls) in fail_on:
            raise OSError(28, "No space left on device")
        real(source, target)
    return rename


# name, the renames that fail, a text of the refusal, whether the staging
# folder is kept (with the earlier output in it)
FAILURES = [
    ("moving_the_earlier_aside", {1}, "is unchanged", False),
    ("moving_the_new_in", {2}, "the earlier one is unchanged", False),
    ("moving_the_new_in_and_the_earlier_back", {2, 3}, "the earlier one is kept in", True),
]


@pytest.mark.parametrize("fail_on, said, kept", [case[1:] for case in FAILURES], ids=[case[0] for case in FAILURES])
def test_a_failed_swap_keeps_the_earlier_output_whole(tmp_path, monkeypatch, fail_on, said, kept):
    out = earlier_output(str(tmp_path / "out"))
    before = tree(out)
    staging = output_folder.stage(out)
    new = make_new(staging)
    monkeypatch.setattr(os, "rename", failing_rename(fail_on))
    with pytest.raises(output_folder.Refused) as refusal:
        output_folder.swap(staging, new, out, MARKER, START)
    monkeypatch.undo()
    assert said in str(refusal.value) and "No space left on device" in str(refusal.value)
    if kept:
        earlier = os.path.join(staging, output_folder.EARLIER)
        assert earlier in str(refusal.value) and tree(earlier) == before
        assert not output_folder.discard(staging) and os.path.isdir(earlier)
    else:
        assert tree(out) == before and os.listdir(tmp_path) == ["out"]


def test_a_folder_that_changed_while_the_output_was_made_is_not_replaced(tmp_path):
    out = str(tmp_path / "out")
    os.makedirs(out)
    staging = output_folder.stage(out)
    new = make_new(staging)
    write(os.path.join(out, "added meanwhile.txt"))
    with pytest.raises(output_folder.Refused):
        output_folder.swap(staging, new, out, MARKER, START)
    assert tree(out) == {"added meanwhile.txt": b"x"} and os.listdir(tmp_path) == ["out"]


@pytest.mark.parametrize("arguments, status, said", [
    (["check", "{out}", MARKER, START], 0, ""),
    (["check", "{tmp}", MARKER, START], 1, "release: {tmp} holds files and no MARK"),
    (["check", "{out}"], 2, "release: usage:"),
    (["swap", "{tmp}/nothing", "{tmp}/nothing/new", "{out}", MARKER, START], 1, "release: cannot move"),
], ids=["check", "refusal", "usage", "failed_swap"])
def test_the_command_line_answers_in_one_line(tmp_path, arguments, status, said):
    values = {"tmp": str(tmp_path), "out": str(tmp_path / "out")}
    write(str(tmp_path / "notes.txt"))
    result = subprocess.run([sys.executable, str(SITE_TOOLS / "output_folder.py"), "--as", "release",
                             *[argument.format(**values) for argument in arguments]],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == status, result.stderr
    if said:
        assert result.stderr.startswith(said.format(**values)) and result.stderr.count("\n") == 1, result.stderr
    else:
        assert result.stdout == values["out"] + "\n"
