"""The site checker and the publishing step: the bundled site published with
the built program passes, and copies of it with one fault each do not. The
built quorvane.exe and its version come from QV_QUORVANE_EXE and
QV_PROGRAM_VERSION (ctest sets both)."""

import json
import os
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check  # noqa: E402
import publish  # noqa: E402

EXE = os.environ.get("QV_QUORVANE_EXE", "")
VERSION = os.environ.get("QV_PROGRAM_VERSION", "")
if not (os.path.isfile(EXE) and VERSION):
    raise RuntimeError("QV_QUORVANE_EXE and QV_PROGRAM_VERSION must name the built quorvane.exe and its version")
PREVIOUS = VERSION[:-1] + ("9" if VERSION.endswith("0") else chr(ord(VERSION[-1]) - 1))


def write(root, relative, data):
    with open(os.path.join(root, relative), "wb") as f:
        f.write(data)


def edit_region_list(relative, change):
    def apply(root):
        path = os.path.join(root, relative)
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        change(document)
        write(root, relative, json.dumps(document, ensure_ascii=False, indent=2).encode("utf-8"))
    return apply


def first_server(document):
    return document["Regions"][0]["Servers"][0]


def type_last(document):
    region = document["Regions"][0]
    region_type = region.pop("$type")
    region["$type"] = region_type


def prepend_bom(relative):
    def apply(root):
        path = os.path.join(root, relative)
        with open(path, "rb") as f:
            data = f.read()
        write(root, relative, b"\xef\xbb\xbf" + data)
    return apply


def replace_in(relative, old, new):
    def apply(root):
        with open(os.path.join(root, relative), "rb") as f:
            data = f.read()
        assert old in data
        write(root, relative, data.replace(old, new))
    return apply


def set_server(member, value):
    return edit_region_list("Quorvane/scrbase/1.json", lambda d: first_server(d).__setitem__(member, value))


def remove(relative):
    return lambda root: os.remove(os.path.join(root, relative))


def copy(source, target):
    return lambda root: shutil.copyfile(os.path.join(root, source), os.path.join(root, target))


def gbk(text):
    return text.encode("gbk")


# name, fault applied to a copy of the bundled site, a text the report must hold
BROKEN_SITES = [
    ("missing_numbered_file", remove("Quorvane/scrbase/2.json"), "Quorvane/scrbase/2.json: missing"),
    ("numbered_file_without_name", copy("Quorvane/scrbase/0.json", "Quorvane/scrbase/3.json"),
     "Quorvane/scrbase/3.json: no source name"),
    ("numbered_file_with_leading_zero", copy("Quorvane/scrbase/0.json", "Quorvane/scrbase/01.json"),
     "01.json: not a numbered region list"),
    ("type_not_first", edit_region_list("Quorvane/scrbase/0.json", type_last),
     "Quorvane/scrbase/0.json: Regions[0]: \"$type\" is not the first member"),
    ("wrong_type", edit_region_list("Quorvane/serverlist.json",
                                    lambda d: d["Regions"][0].__setitem__("$type", "DnsRegionInfo, Assembly-CSharp")),
     "Regions[0].$type: must be"),
    ("port_zero", set_server("Port", 0), "Servers[0].Port: 0 is not a port"),
    ("port_too_high", set_server("Port", 65536), "Servers[0].Port: 65536 is not a port"),
    ("port_as_text", set_server("Port", "443"), "Servers[0].Port: \"443\" is not a port"),
    ("ip_without_scheme", set_server("Ip", "gz.quorvane.example"), "Servers[0].Ip: \"gz.quorvane.example\""),
    ("ip_with_path", set_server("Ip", "https://gz.quorvane.example/game"), "Servers[0].Ip:"),
    ("dtls_on", set_server("UseDtls", True), "Servers[0].UseDtls: must be false"),
    ("no_translate_name", edit_region_list("Quorvane/scrbase/2.json", lambda d: d["Regions"][2].pop("TranslateName")),
     "Regions[2].TranslateName: must be 1003"),
    ("no_regions", edit_region_list("Quorvane/scrbase/0.json", lambda d: d.__setitem__("Regions", [])),
     "Regions: missing or not a non-empty array"),
    ("region_index_past_list", edit_region_list("Quorvane/scrbase/1.json", lambda d: d.__setitem__("CurrentRegionIdx", 4)),
     "CurrentRegionIdx: 4 is not an index"),
    ("region_list_with_bom", prepend_bom("Quorvane/scrbase/0.json"), "Quorvane/scrbase/0.json: starts with a byte-order mark"),
    ("region_list_not_json", lambda root: write(root, "Quorvane/scrbase/1.json", b'{"CurrentRegionIdx": 3, "Regions": [],}'),
     "Quorvane/scrbase/1.json: not JSON"),
    ("region_list_duplicate_member", lambda root: write(root, "Quorvane/serverlist.json",
                                                        b'{"CurrentRegionIdx": 3, "CurrentRegionIdx": 3, "Regions": []}'),
     "member \"CurrentRegionIdx\" appears twice"),
    ("region_name_outside_gb2312", edit_region_list("Quorvane/scrbase/0.json",
                                                    lambda d: d["Regions"][0].__setitem__("Name", "社区服 \U0001f680")),
     "has no GB2312 form"),
    ("version_with_line_break", lambda root: write(root, "Quorvane/versioninfo.json", VERSION.encode() + b"\r\n"),
     "versioninfo.json: holds a line break"),
    ("version_of_another_program", lambda root: write(root, "Quorvane/versioninfo.json", PREVIOUS.encode()),
     "versioninfo.json: says %s, the program is %s" % (PREVIOUS, VERSION)),
    ("program_of_another_version", lambda root: write(root, "Quorvane/versioninfo.json", PREVIOUS.encode()),
     "quorvane/quorvane.exe: the program is version %s, Quorvane/versioninfo.json says %s" % (VERSION, PREVIOUS)),
    ("page_with_another_hash", lambda root: write(root, "quorvane/quorvane.exe", open(EXE, "rb").read() + b"\0"),
     "quorvane/index.html: does not name the SHA-256 of quorvane/quorvane.exe"),
    ("program_missing", remove("quorvane/quorvane.exe"), "quorvane/quorvane.exe: missing"),
    ("program_without_version", lambda root: write(root, "quorvane/quorvane.exe", b"MZ" + b"\0" * 200),
     "quorvane/quorvane.exe: not a program file with a version resource"),
    ("announcement_invalid_gbk", lambda root: write(root, "Quorvane/announcer.txt", gbk("公告") + b"\xff\xfe"),
     "announcer.txt: not valid GBK at byte 4"),
    ("announcement_saved_as_utf8", lambda root: write(root, "Quorvane/announcer.txt", "本周维护公告".encode("utf-8")),
     "announcer.txt: is UTF-8 text"),
    ("source_list_invalid_gbk", lambda root: write(root, "Quorvane/srclist.json", gbk("甲§乙") + b"\x81"),
     "srclist.json: not valid GBK"),
    ("source_name_with_line_break", lambda root: write(root, "Quorvane/srclist.json", gbk("甲§乙§丙\r\n")),
     "srclist.json: name 2 '丙\\r\\n' holds a line break"),
    ("source_name_empty", lambda root: write(root, "Quorvane/srclist.json", gbk("甲§§乙")),
     "srclist.json: name 1 is empty"),
    ("source_name_is_custom_entry", lambda root: write(root, "Quorvane/srclist.json", gbk("甲§自定义§乙")),
     "name 1 is 自定义"),
    ("voice_server_with_line_break", lambda root: write(root, "Quorvane/bcl.ini", b"https://voice.quorvane.example\n"),
     "bcl.ini: holds a line break"),
    ("voice_server_not_an_address", lambda root: write(root, "Quorvane/bcl.ini", b"voice.quorvane.example"),
     "bcl.ini: 'voice.quorvane.example' is not an http or https address"),
    ("voice_server_body_not_an_address",
     lambda root: write(root, "Quorvane/bclserver.txt", b"<html>voice server</html>"),
     "bclserver.txt: '<html>voice server</html>' is not a single http or https address"),
    ("voice_server_body_missing", lambda root: os.remove(os.path.join(root, "Quorvane/bclserver.txt")),
     "bclserver.txt"),
    ("missing_download_page", remove("quorvane/index.html"), "quorvane/index.html: missing"),
    ("download_page_behind_version", replace_in("quorvane/index.html", VERSION.encode(), PREVIOUS.encode()),
     "quorvane/index.html: does not name the published version %s" % VERSION),
    ("page_without_charset", lambda root: write(root, "index.html", b"<html><title>Quorvane</title></html>"),
     "index.html: does not declare charset utf-8"),
]


@pytest.fixture
def site_copy(tmp_path):
    """The bundled site, published with the built program."""
    return publish.publish(str(tmp_path / "www"), EXE, VERSION)


def test_published_site_has_no_problems_and_no_warnings(site_copy):
    problems = check.check_site(site_copy, VERSION)
    assert problems == [] and problems.warnings == []


def test_published_site_carries_the_version_and_the_program(site_copy):
    with open(os.path.join(site_copy, "Quorvane/versioninfo.json"), "rb") as f:
        assert f.read() == VERSION.encode("ascii")
    with open(os.path.join(site_copy, "quorvane/quorvane.exe"), "rb") as f, open(EXE, "rb") as built:
        assert f.read() == built.read()
    with open(os.path.join(site_copy, "quorvane/index.html"), encoding="utf-8") as f:
        page = f.read()
    assert VERSION in page and publish.sha256_of(EXE) in page and "@" not in page


def test_program_version_is_read_from_the_built_program():
    with open(EXE, "rb") as f:
        assert check.program_version(f.read()) == VERSION


def test_publishing_again_replaces_the_whole_folder(site_copy):
    write(site_copy, "left-over.txt", b"from an earlier site")
    publish.publish(site_copy, EXE, VERSION)
    assert not os.path.exists(os.path.join(site_copy, "left-over.txt"))


@pytest.mark.parametrize("version", ["", VERSION + "\n"], ids=["empty", "line_break"])
def test_publishing_refuses_a_version_that_is_not_one_line(tmp_path, version):
    with pytest.raises(ValueError):
        publish.publish(str(tmp_path / "www"), EXE, version)
    assert not os.path.exists(tmp_path / "www")


def test_plain_http_server_is_a_warning_not_a_problem(site_copy):
    set_server("Ip", "http://play.quorvane.example")(site_copy)
    problems = check.check_site(site_copy, VERSION)
    assert problems == []
    assert any("Servers[0].Ip" in warning and "plain HTTP" in warning and "16.0.5" in warning
               for warning in problems.warnings), problems.warnings


@pytest.mark.parametrize("fault, expected", [case[1:] for case in BROKEN_SITES], ids=[case[0] for case in BROKEN_SITES])
def test_fault_is_reported(site_copy, fault, expected):
    fault(site_copy)
    problems = check.check_site(site_copy, VERSION)
    assert any(expected in problem for problem in problems), problems


def test_final_delimiter_adds_no_source(site_copy):
    # Three names and a delimiter at the end still ask for exactly 0..2.json.
    write(site_copy, "Quorvane/srclist.json", gbk("华东社区服§华南社区服§海外加速服§"))
    assert check.check_site(site_copy, VERSION) == []


@pytest.mark.parametrize("fault, status, expected", [
    (None, 0, "site is complete and well-formed"),
    (remove("Quorvane/scrbase/0.json"), 1, "Quorvane/scrbase/0.json: missing"),
    (set_server("Ip", "http://play.quorvane.example"), 0, "warning: Quorvane/scrbase/1.json: Regions[0].Servers[0].Ip"),
], ids=["published", "broken", "warned"])
def test_command_line(site_copy, fault, status, expected):
    if fault:
        fault(site_copy)
    result = subprocess.run([sys.executable, os.path.join(HERE, "check.py"), site_copy, "--version", VERSION],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == status
    assert expected in result.stdout
