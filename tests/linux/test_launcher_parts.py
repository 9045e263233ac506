"""The launcher's pure parts, loaded as a module: Valve's text format, build
names and versions, the choice of build, and how values are quoted. The
subprocess suite beside this one runs the whole launcher."""

import os
import subprocess

import pytest

from launcher_module import load

ql = load()
APP = ql.APP_ID
DEFAULT = ql.DEFAULT_ENTRY


# --- Valve KeyValues text ----------------------------------------------------------------------------

@pytest.mark.parametrize("text, patterns, expected", [
    pytest.param('"a" { "b" "1" }', [("a", "b")], [(("a", "b"), "1")], id="a quoted pair in a block"),
    pytest.param('"A" { "B" "1" "b" "2" }', [("a", "b")], [(("a", "b"), "1"), (("a", "b"), "2")],
                 id="keys in any case, every value in order"),
    pytest.param('a { b 1 }', [("a", "b")], [(("a", "b"), "1")], id="bare words"),
    pytest.param('"a" { "b" "say \\"hi\\"\\n\\tC:\\\\x\\q" }', [("a", "b")],
                 [(("a", "b"), 'say "hi"\n\tC:\\x\\q')], id="escapes, an unknown one kept as written"),
    pytest.param('// top\n"a" // after a key\n{ "b" "1" // after a value\n}', [("a", "b")],
                 [(("a", "b"), "1")], id="comments"),
    pytest.param('\ufeff"a" { "b" "1" }', [("a", "b")], [(("a", "b"), "1")], id="a byte order mark"),
    pytest.param('"a" { "1" { "path" "/x" } "2" { "path" "/y" } "t" "9" }', [("a", "*", "path")],
                 [(("a", "1", "path"), "/x"), (("a", "2", "path"), "/y")], id="a pattern with *"),
    pytest.param('"a" { "b" { "c" { "d" "deep" } } "e" "1" }', [("a", "e")], [(("a", "e"), "1")],
                 id="blocks deeper than any pattern"),
    pytest.param('"a" { "b" { } }', [("a", "b")], [], id="a block where a value was looked for"),
])
def test_vdf_values(text, patterns, expected):
    assert ql.vdf_values(text, patterns) == expected


@pytest.mark.parametrize("text, error", [
    ('"a" { "b" "1"', "unexpected end of file: a '}' is missing"),
    ('"a" { }\n}', "line 2: '}' without a matching '{'"),
    ('"a"\n{\n{ }\n}', "line 3: '{' where a key was expected"),
    ('"a" { "b" }', 'line 1: key "b" has no value'),
    ('"a"', 'line 1: key "a" has no value'),
    ('"a" { "b" "1\n}', "line 1: a quoted string is not closed"),
    ('"a" { "b" "1\\', "line 1: a quoted string is not closed"),
])
def test_vdf_errors(text, error):
    with pytest.raises(ql.VdfError) as raised:
        ql.vdf_values(text, [("a", "b")])
    assert str(raised.value) == error


# --- Build names and versions ------------------------------------------------------------------------

@pytest.mark.parametrize("tool, folder, expected", [
    ("proton_9", "Proton 9.0", True),
    ("proton_9", "Proton 9.1", False),
    ("proton_10", "Proton 10.0", True),
    ("proton_10", "Proton 10.1", False),
    ("proton_513", "Proton 5.13", True),
    ("proton_513", "Proton 5.0", False),
    ("proton_63", "Proton 6.3", True),
    ("proton_10", "Proton 10.0 (Beta)", True),
    ("Proton_9", "Proton 9.0", True),
    ("proton_experimental", "Proton - Experimental", True),
    ("proton_hotfix", "Proton Hotfix", True),
    ("proton_hotfix", "Proton - Experimental", False),
    ("GE-Proton9-20", "Proton 9.0", False),
    ("proton_9", "Proton 9.0\nx", False),
    ("proton_", "Proton 9.0", False),
])
def test_official_build_names(tool, folder, expected):
    assert ql.is_official_build(tool, folder) is expected


@pytest.mark.parametrize("folders, newest", [
    (["Proton 8.0", "Proton 10.0", "Proton 9.0"], "Proton 10.0"),
    (["Proton 10.0 (Beta)", "Proton 10.0"], "Proton 10.0"),
    (["Proton 10.0", "Proton 10.0 (Beta)"], "Proton 10.0"),
    (["Proton 9.0", "Proton 10.0 (Beta)"], "Proton 10.0 (Beta)"),
    (["Proton 9.0 (Beta 3)", "Proton 9.0"], "Proton 9.0"),
    (["Proton 5.13", "Proton 5.0"], "Proton 5.13"),
    (["Proton - Experimental", "Proton 7.0"], "Proton 7.0"),
    (["Proton - Experimental", "Proton Hotfix"], "Proton Hotfix"),
])
def test_newest_build(folders, newest):
    assert os.path.basename(max((f"/lib/{name}" for name in folders), key=ql.version_key)) == newest


@pytest.mark.parametrize("prefix_version, expected", [
    ("9.0-203", True),
    ("5.13-1", True),
    ("5.0-10", False),
    ("4.11-13", False),
    ("GE-Proton9-20", True),
    ("GE-Proton5-0", False),
    ("experimental-10.0-20250101", True),
    ("", False),
    ("no version", False),
    ("9" * 5000, True),
])
def test_builds_made_for_a_container(prefix_version, expected):
    assert ql.container_era(prefix_version) is expected


@pytest.mark.parametrize("from_os, for_windows", [
    ("windows", True), ("", True), ("Windows", True), ("linux,windows", True), ("linux", False),
    ("linux, macos", False),
])
def test_tools_declared_for_windows_games(from_os, for_windows):
    assert ql.Declared("/tools/x", from_os).for_windows is for_windows


# --- The choice of build --------------------------------------------------------------------------------

def not_asked():
    raise AssertionError("the prefix's record was read although a mapped build is installed")


LINUX_ONLY = 'is declared for "linux" games, not Windows ones'
CHOICE_CASES = [
    # id, Steam's mapping, {tool name: its folder, or why there is none}, the prefix's record (or
    # not_asked), Valve's builds, the build, what the note says ("" for none)
    ("the game's entry", {APP: "proton_9", DEFAULT: "proton_8"}, {"proton_9": "/p9", "proton_8": "/p8"},
     not_asked, ["/p8", "/p9"], "/p9", ""),
    ("the default without an entry for the game", {DEFAULT: "proton_8"}, {"proton_8": "/p8"}, not_asked,
     ["/p8"], "/p8", ""),
    ("no mapping: the prefix's record, without a note", {}, {}, lambda: "/ge", ["/p8"], "/ge", ""),
    ("the game's entry not installed: the record before the default",
     {APP: "proton_9", DEFAULT: "proton_8"}, {"proton_8": "/p8"}, lambda: "/p7", ["/p7", "/p8"], "/p7",
     'Steam\'s settings for Among Us name "proton_9", which is not installed; using "/p7", '
     "the build that last ran the game's prefix"),
    ("the game's entry not installed, no record: the default",
     {APP: "proton_9", DEFAULT: "proton_8"}, {"proton_8": "/p8"}, lambda: None, ["/p8"], "/p8",
     'Steam\'s settings for Among Us name "proton_9", which is not installed; using "/p8", '
     "Steam's default for all games"),
    ("the default not installed: the record",
     {DEFAULT: "proton_7"}, {}, lambda: "/p8", ["/p8"], "/p8",
     'Steam\'s default for all games is "proton_7", which is not installed; using "/p8", '
     "the build that last ran the game's prefix"),
    ("a tool for Linux games passed over",
     {APP: "SteamLinuxRuntime"}, {"SteamLinuxRuntime": LINUX_ONLY}, lambda: "/p8", ["/p8"], "/p8",
     f'Steam\'s settings for Among Us name "SteamLinuxRuntime", which {LINUX_ONLY}; using "/p8"'),
    ("nothing named: Valve's newest", {}, {}, lambda: None, ["/lib/Proton 9.0", "/lib/Proton 10.0"],
     "/lib/Proton 10.0", "neither Steam's settings nor the game's prefix name an installed Proton build; "
                         'using the newest of Valve\'s, "/lib/Proton 10.0"'),
    ("both entries gone: Valve's newest, both named in the note",
     {APP: "proton_9", DEFAULT: "proton_7"}, {}, lambda: None, ["/lib/Proton 8.0"], "/lib/Proton 8.0",
     'name "proton_9", which is not installed; Steam\'s default for all games is "proton_7", which is not '
     'installed; using the newest of Valve\'s, "/lib/Proton 8.0"'),
    ("nothing installed", {}, {}, lambda: None, [], None, ""),
    ("nothing installed, a removed build named", {APP: "proton_9"}, {}, lambda: None, [], None,
     'name "proton_9", which is not installed; no other Proton build is named or installed'),
]


@pytest.mark.parametrize("mapped, installed, recorded, official, expected, expected_note",
                         [pytest.param(*case[1:], id=case[0]) for case in CHOICE_CASES])
def test_choice_of_build(mapped, installed, recorded, official, expected, expected_note):
    def find(name):
        found = installed.get(name, "is not installed")
        return (found, "") if found.startswith("/") else (None, found)
    build, why = ql.choose_tool(mapped, find, recorded, official)
    assert build == expected
    assert (why == "") if expected_note == "" else (expected_note in why), why


# --- Quoting what was read --------------------------------------------------------------------------------

QUOTING_CASES = [
    # id, the value, how --dry-run writes it
    ("a plain path", "/home/deck/.steam/steam", "/home/deck/.steam/steam"),
    ("a space", "/media/Proton 9.0", "'/media/Proton 9.0'"),
    ("a single quote", "/media/it's", "'/media/it'\"'\"'s'"),
    ("Chinese text stays as it is", "/home/玩家/Steam", "'/home/玩家/Steam'"),
    ("a newline", "/media/a\nprefix: /x", "$'/media/a\\nprefix: /x'"),
    ("a newline beside a quote and a backslash", "a'\n\\", "$'a\\'\\n\\\\'"),
    ("an escape sequence", "/media/\x1b[2J", "$'/media/\\x1b[2J'"),
    ("a carriage return, a tab and DEL", "\r\t\x7f", "$'\\r\\t\\x7f'"),
    ("a C1 control and a line separator, by their UTF-8 bytes", "a\x85b\u2028",
     "$'a\\xc2\\x85b\\xe2\\x80\\xa8'"),
    ("a byte that is not UTF-8", os.fsdecode(b"/media/SD-\xff"), "$'/media/SD-\\xff'"),
    ("empty", "", "''"),
]


@pytest.mark.parametrize("value, quoted", [pytest.param(*case[1:], id=case[0]) for case in QUOTING_CASES])
def test_shell_quoting_reads_back_in_bash(value, quoted):
    assert ql.shell_quoted(value) == quoted
    done = subprocess.run(["bash", "-c", f"printf %s {quoted}"], capture_output=True, timeout=30)
    assert (done.returncode, done.stdout) == (0, os.fsencode(value))


@pytest.mark.parametrize("text, expected", [
    ("/media/sd", '"/media/sd"'),
    ('a "b" \\c', '"a \\"b\\" \\\\c"'),
    ("line\nbreak\x1b\x85\u2028", '"line\\x0abreak\\x1b\\x85\\u2028"'),
    (os.fsdecode(b"SD-\xff"), '"SD-\\xff"'),
    ("x" * 201, '"' + "x" * 200 + '"...'),
])
def test_shown_keeps_a_message_on_one_line(text, expected):
    assert ql.shown(text) == expected
