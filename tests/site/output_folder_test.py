"""The output folder rules that site/publish.py and scripts/release share:
a folder is replaced only while it holds nothing but the unchanged files
its manifest lists, nothing else is ever deleted, a swap keeps the earlier
output whole whatever step fails, and a killed run's leftovers are put
right by the next."""

import json
import os
import signal
import subprocess
import sys

import pytest

import output_folder
from repository import SITE_TOOLS
from trees import tree, write
from unprivileged import Unprivileged

MARKER = ".made-by-us"


def made_output(folder, files=None):
    """An output as the command makes it: files and their manifest."""
    for relative, text in (files or {"content": "old", "deep/er/file": "deep"}).items():
        write(os.path.join(folder, relative), text)
    output_folder.write_manifest(folder, MARKER)
    return folder


def then(*steps):
    def make(path):
        for step in steps:
            step(path)
    return make


def manifest_of_another_kind(path):
    made_output(path)
    os.rename(os.path.join(path, MARKER), os.path.join(path, ".someone-else"))
    write(os.path.join(path, MARKER), open(os.path.join(path, ".someone-else")).read().replace(MARKER, "other"))


def linked_manifest(path):
    made_output(path + "-elsewhere")
    os.makedirs(path)
    os.symlink(os.path.join(path + "-elsewhere", MARKER), os.path.join(path, MARKER))


# name, how the folder is made from its path, whether it may be replaced,
# what a refusal names
FOLDERS = [
    ("missing", lambda path: None, True, None),
    ("empty", os.makedirs, True, None),
    ("earlier_output", made_output, True, None),
    ("earlier_output_with_a_listed_file_gone", then(made_output, lambda p: os.remove(os.path.join(p, "content"))),
     True, None),
    ("unrelated_files", lambda path: write(os.path.join(path, "notes.txt")), False, "notes.txt"),
    ("a_file_added", then(made_output, lambda p: write(os.path.join(p, "deep", "notes.txt"))), False,
     "deep/notes.txt"),
    ("a_file_changed", then(made_output, lambda p: write(os.path.join(p, "content"), "edited")), False,
     "content (changed)"),
    ("an_empty_folder_added", then(made_output, lambda p: os.makedirs(os.path.join(p, "photos"))), False, "photos/"),
    ("a_listed_file_made_a_link", then(made_output, lambda p: (os.remove(os.path.join(p, "content")),
                                                                 os.symlink("/etc/hostname", os.path.join(p, "content")))),
     False, "content"),
    # A manifest copied into a web root makes nothing there deletable.
    ("manifest_copied_among_other_files", then(made_output, lambda p: write(os.path.join(p, "blog", "index.html"))),
     False, "blog/"),
    ("manifest_of_another_kind", manifest_of_another_kind, False, "no .made-by-us"),
    ("manifest_that_is_not_json", lambda path: write(os.path.join(path, MARKER), "content\n"), False,
     "no .made-by-us"),
    ("manifest_is_a_folder", lambda path: os.makedirs(os.path.join(path, MARKER)), False, "no .made-by-us"),
    ("manifest_is_a_link", linked_manifest, False, "no .made-by-us"),
    ("a_file", lambda path: write(path), False, "is not a folder"),
]


@pytest.mark.parametrize("make, allowed, named", [case[1:] for case in FOLDERS], ids=[case[0] for case in FOLDERS])
def test_only_a_folder_of_unchanged_listed_files_may_be_replaced(tmp_path, make, allowed, named):
    out = str(tmp_path / "out")
    make(out)
    if allowed:
        assert output_folder.check(out, MARKER) == out
        return
    before = tree(tmp_path)
    with pytest.raises(output_folder.Refused) as refusal:
        output_folder.check(out, MARKER)
    assert "\n" not in str(refusal.value) and out in str(refusal.value) and named in str(refusal.value)
    assert tree(tmp_path) == before


def test_a_refusal_names_the_first_few_strangers_only(tmp_path):
    out = made_output(str(tmp_path / "out"))
    for index in range(50):
        write(os.path.join(out, "added-%02d" % index))
    with pytest.raises(output_folder.Refused) as refusal:
        output_folder.check(out, MARKER)
    assert "added-00, added-01, added-02 and more" in str(refusal.value)


@pytest.mark.parametrize("spelling", ["out/", "out//", "./out", "other/../out", "link", "link/"])
def test_the_output_path_is_normalised(tmp_path, monkeypatch, spelling):
    os.makedirs(tmp_path / "other")
    made_output(str(tmp_path / "out"))
    os.symlink("out", tmp_path / "link")
    monkeypatch.chdir(tmp_path)
    assert output_folder.check(spelling, MARKER) == str(tmp_path / "out")


# name, OUT, the folders and files that must stay (label=path), the
# folders it must lie outside, what the refusal says
PLACES = [
    ("is_a_kept_folder", "project", ["project"], [], "is {tmp}/project (kept), which must stay"),
    ("holds_a_kept_folder", "project", ["project/here"], [], "holds {tmp}/project/here (kept)"),
    ("holds_an_input_file", "project", ["project/here/key.p12"], [], "holds {tmp}/project/here/key.p12 (kept)"),
    ("inside_a_folder_of_inputs", "project/here/out", [], ["project"], "lies inside {tmp}/project (outside)"),
    ("is_a_folder_of_inputs", "project", [], ["project"], "lies inside {tmp}/project (outside)"),
    ("under_a_file", "project/here/key.p12/out", [], [], "cannot be made: {tmp}/project/here/key.p12 is a file"),
    ("name_too_long", "x" * 250, [], [], "longer than 200 bytes"),
    ("empty_path", "", [], [], "empty path"),
]


@pytest.mark.parametrize("out, keep, outside, said", [case[1:] for case in PLACES], ids=[case[0] for case in PLACES])
def test_a_folder_that_must_stay_is_never_the_output(tmp_path, out, keep, outside, said):
    write(str(tmp_path / "project" / "here" / "key.p12"))
    with pytest.raises(output_folder.Refused) as refusal:
        output_folder.check(str(tmp_path / out) if out else "", MARKER,
                            keep=[("kept", str(tmp_path / path)) for path in keep],
                            outside=[("outside", str(tmp_path / path)) for path in outside])
    message = str(refusal.value)
    assert said.format(tmp=tmp_path) in message and "\n" not in message and len(message) < 400, message


def new_output(staging, text="new"):
    return made_output(os.path.join(staging, "new"), {"content": text})


@pytest.mark.parametrize("before", ["missing", "missing_parents", "empty", "earlier_output"])
def test_a_swap_puts_the_new_output_in_place_and_leaves_nothing_beside_it(tmp_path, before):
    out = str(tmp_path / "parent" / "out") if before == "missing_parents" else str(tmp_path / "out")
    {"missing": lambda: None, "missing_parents": lambda: None, "empty": lambda: os.makedirs(out),
     "earlier_output": lambda: made_output(out)}[before]()
    staging = output_folder.stage(out, MARKER, os.getpid(), ["new"])
    assert os.path.dirname(staging) == os.path.dirname(out)
    assert output_folder.swap(staging, new_output(staging), out, MARKER) is None
    assert tree(out)["content"] == b"new" and output_folder.listed_files(out, MARKER) == {
        "content": output_folder.sha256_of(os.path.join(out, "content"))}
    assert os.listdir(os.path.dirname(out)) == ["out"]


def failing_rename(fail_on):
    """os.rename that fails on the calls numbered in FAIL_ON (from 1)."""
    real, calls = os.rename, []

    def rename(source, target):
        calls.append((source, target))
        if len(calls) in fail_on:
            raise OSError(28, "No space left on device")
        real(source, target)
    return rename


# name, the renames that fail, a text of the refusal, whether OUT is left
# missing (for the next run to put back)
FAILURES = [
    ("moving_the_earlier_aside", {1}, "is unchanged", False),
    ("moving_the_new_in", {2}, "the earlier one is unchanged", False),
    ("moving_the_new_in_and_the_earlier_back", {2, 3}, "the next run puts it back", True),
]


@pytest.mark.parametrize("fail_on, said, missing", [case[1:] for case in FAILURES],
                         ids=[case[0] for case in FAILURES])
def test_a_failed_swap_keeps_the_earlier_output_whole(tmp_path, monkeypatch, fail_on, said, missing):
    out = made_output(str(tmp_path / "out"))
    before = tree(out)
    # As if the failed run had ended, so that the next one may put right what it left.
    staging = output_folder.stage(out, MARKER, dead_owner(), ["new"])
    new = new_output(staging)
    monkeypatch.setattr(os, "rename", failing_rename(fail_on))
    with pytest.raises(output_folder.Refused) as refusal:
        output_folder.swap(staging, new, out, MARKER)
    monkeypatch.undo()
    assert said in str(refusal.value) and "No space left on device" in str(refusal.value)
    kept = output_folder.discard(staging)
    if missing:
        assert not kept and not os.path.exists(out)
        # The next run puts it back.
        assert "back in place" in " ".join(output_folder.recover(out, MARKER))
    assert tree(out) == before and os.listdir(tmp_path) == ["out"]


class Stopped(Exception):
    """What the signal handler of these tests raises."""


def signalled_after_the_first(signum, rename):
    """RENAME that sends SIGNUM to this process right after its first call:
    OUT has just been moved aside."""
    calls = []

    def signalled(source, target):
        calls.append((source, target))
        rename(source, target)
        if len(calls) == 1:
            os.kill(os.getpid(), signum)
    return signalled


def raise_stopped(signum, frame):
    raise Stopped(signum)


# name, the signal, the renames that fail, which output OUT holds after
STOPS = [
    ("ctrl_c", signal.SIGINT, set(), "new"),
    ("sigterm", signal.SIGTERM, set(), "new"),
    ("ctrl_c_then_the_new_cannot_move_in", signal.SIGINT, {2}, "earlier"),
]


@pytest.mark.parametrize("signum, fail_on, holds", [case[1:] for case in STOPS], ids=[case[0] for case in STOPS])
def test_a_signal_between_the_renames_waits_until_out_is_whole(tmp_path, monkeypatch, signum, fail_on, holds):
    out = made_output(str(tmp_path / "out"))
    staging = output_folder.stage(out, MARKER, dead_owner(), ["new"])
    new = new_output(staging)
    expected = {"earlier": tree(out), "new": tree(new)}[holds]
    monkeypatch.setattr(os, "rename", signalled_after_the_first(signum, failing_rename(fail_on)))
    handler = signal.signal(signum, raise_stopped)
    try:
        # The signal still acts, once the swap is done or undone.
        with pytest.raises(Stopped):
            output_folder.swap(staging, new, out, MARKER)
    finally:
        signal.signal(signum, handler)
        monkeypatch.undo()
    assert tree(out) == expected
    # What the stopped run left beside OUT is for the next run to remove.
    output_folder.recover(out, MARKER)
    assert tree(out) == expected and os.listdir(tmp_path) == ["out"]


def test_a_folder_that_changed_while_the_output_was_made_is_not_replaced(tmp_path):
    out = str(tmp_path / "out")
    os.makedirs(out)
    staging = output_folder.stage(out, MARKER, os.getpid(), ["new"])
    new = new_output(staging)
    write(os.path.join(out, "added meanwhile.txt"))
    with pytest.raises(output_folder.Refused):
        output_folder.swap(staging, new, out, MARKER)
    output_folder.discard(staging)
    assert tree(out) == {"added meanwhile.txt": b"x"} and os.listdir(tmp_path) == ["out"]


def test_a_file_added_after_the_last_check_is_kept_not_deleted(tmp_path, monkeypatch):
    out = made_output(str(tmp_path / "out"))
    staging = output_folder.stage(out, MARKER, os.getpid(), ["new"])
    new = new_output(staging)
    real_check = output_folder.check

    def check_then_add(*arguments, **options):
        checked = real_check(*arguments, **options)
        write(os.path.join(out, "just now.txt"), "the maker's")
        return checked
    monkeypatch.setattr(output_folder, "check", check_then_add)
    warning = output_folder.swap(staging, new, out, MARKER)
    monkeypatch.undo()
    assert "kept in" in warning
    assert tree(os.path.join(staging, output_folder.EARLIER)) == {"just now.txt": b"the maker's"}


def dead_owner():
    """A process id that ran and has ended."""
    child = subprocess.Popen([sys.executable, "-c", ""])
    child.wait()
    return child.pid


def killed_while_building(out):
    staging = output_folder.stage(out, MARKER, dead_owner(), ["build", "new"])
    write(os.path.join(staging, "build", "objects", "a.o"))
    new_output(staging)
    return staging


def killed_between_the_renames(out):
    staging = output_folder.stage(out, MARKER, dead_owner(), ["new"])
    new_output(staging)
    os.rename(out, os.path.join(staging, output_folder.EARLIER))
    return staging


def killed_before_the_earlier_was_deleted(out):
    staging = killed_between_the_renames(out)
    os.rename(os.path.join(staging, "new"), out)
    return staging


def still_running(out):
    staging = output_folder.stage(out, MARKER, os.getpid(), ["new"])
    new_output(staging)
    return staging


def another_command(out):
    staging = output_folder.stage(out, ".made-by-others", dead_owner(), ["new"])
    new_output(staging)
    return staging


# name, how a run was left, what the next run says, OUT's content after,
# whether the staging folder stays
LEFTOVERS = [
    ("killed_while_building", killed_while_building, "removed what an interrupted run had left", b"old", False),
    ("killed_between_the_renames", killed_between_the_renames, "it is back in place", b"old", False),
    ("killed_before_the_earlier_was_deleted", killed_before_the_earlier_was_deleted,
     "removed what an interrupted run had left", b"new", False),
    ("a_run_still_going", still_running, None, b"old", True),
    ("another_commands_run", another_command, None, b"old", True),
]


@pytest.mark.parametrize("leave, said, content, stays", [case[1:] for case in LEFTOVERS],
                         ids=[case[0] for case in LEFTOVERS])
def test_the_next_run_puts_right_what_a_killed_run_left(tmp_path, leave, said, content, stays):
    out = made_output(str(tmp_path / "out"), {"content": "old"})
    staging = leave(out)
    lines = output_folder.recover(out, MARKER)
    if said:
        assert len(lines) == 1 and said in lines[0] and os.path.basename(staging) not in lines[0], lines
    else:
        assert lines == []
    assert tree(out)["content"] == content
    assert os.path.exists(staging) == stays
    assert sorted(os.listdir(tmp_path)) == sorted(["out"] + ([os.path.basename(staging)] if stays else []))


def test_a_killed_run_keeps_what_it_did_not_make(tmp_path):
    out = made_output(str(tmp_path / "out"), {"content": "old"})
    staging = killed_while_building(out)
    write(os.path.join(staging, "someone's notes.txt"))
    output_folder.recover(out, MARKER)
    assert tree(staging) == {"someone's notes.txt": b"x"}


def test_a_failure_after_staging_leaves_no_parent_it_made(tmp_path):
    out = str(tmp_path / "new" / "parents" / "out")
    staging = output_folder.stage(out, MARKER, os.getpid(), ["new"])
    new_output(staging)
    assert output_folder.discard(staging)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("arguments, status, said", [
    (["check", "{out}", MARKER], 0, ""),
    (["check", "{tmp}", MARKER], 1, "release: {tmp} holds files and no .made-by-us"),
    (["check", "{out}", MARKER, "--keep", "--sign={tmp}/out/key.p12"], 1, "release: {tmp}/out holds {tmp}/out/key.p12 (--sign)"),
    (["check", "{out}"], 2, "release: usage:"),
    (["check", "{out}", MARKER, "--keep"], 2, "release: usage:"),
    (["swap", "{tmp}/nothing", "{tmp}/nothing/new", "{out}", MARKER], 1, "release: cannot make {out}: "),
], ids=["check", "refusal", "input_inside", "usage", "option_without_value", "failed_swap"])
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


def test_the_manifest_lists_names_of_any_bytes(tmp_path):
    name = os.fsdecode(b"caf\xe9 \xff.txt")
    out = made_output(str(tmp_path / "out"), {name: "x"})
    with open(os.path.join(out, MARKER), encoding="utf-8") as f:
        json.load(f)
    assert output_folder.check(out, MARKER) == out


def test_a_build_another_user_left_keeps_its_staging_folder_known_until_it_can_go():
    with Unprivileged() as user:
        tool = [sys.executable, user.site_tools / "output_folder.py", "--as", "release"]
        out = user.own(user.folder / "parent") / "out"
        staged = user.run(tool + ["stage", out, MARKER, dead_owner(), "build"])
        assert staged.returncode == 0, staged.stderr
        staging = staged.stdout.strip()
        # The build, made by another user (root, through sudo) in the user's staging folder.
        write(os.path.join(staging, "build", "objects", "a.o"))
        user.lock(os.path.join(staging, "build", "objects"))
        discarded = user.run(tool + ["discard", staging])
        assert "could not all be removed" in discarded.stderr, discarded.stderr
        assert os.path.isfile(os.path.join(staging, output_folder.STAGING_MARKER))
        # The next run still knows it for its own, and says it cannot remove it.
        checked = user.run(tool + ["check", out, MARKER])
        assert checked.returncode == 0 and checked.stdout == "%s\n" % out, checked.stderr
        owner = ", owned by root" if user.as_root else ""
        assert checked.stderr == "release: %s, left beside %s by an interrupted run, cannot be removed " \
            "(build/objects/a.o: Permission denied%s); remove it by hand\n" % (staging, out, owner)
        # Once the build is the user's, the next run removes it.
        user.give_back(os.path.join(staging, "build"))
        checked = user.run(tool + ["check", out, MARKER])
        assert checked.stderr == "release: removed what an interrupted run had left beside %s\n" % out
        assert os.listdir(out.parent) == []
