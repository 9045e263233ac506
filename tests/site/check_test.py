"""The site checker: the bundled site published with the built program
passes, copies of it with one fault each do not, and no file, however
hostile, gets a traceback or a pass it should not. The built quorvane.exe
and its version come from QV_QUORVANE_EXE and QV_PROGRAM_VERSION (ctest
sets both)."""

import json
import os
import shutil
import subprocess
import sys

import pytest

import check
import publish
import site_root
from repository import SITE_TOOLS

EXE = os.environ.get("QV_QUORVANE_EXE", "")
VERSION = os.environ.get("QV_PROGRAM_VERSION", "")
if not (os.path.isfile(EXE) and VERSION):
    pytest.skip("the checker is tested against the built program: set QV_QUORVANE_EXE to the built quorvane.exe "
                "and QV_PROGRAM_VERSION to its version (ctest sets both)", allow_module_level=True)
PREVIOUS = VERSION[:-1] + ("9" if VERSION.endswith("0") else chr(ord(VERSION[-1]) - 1))
# The root the bundled site's own addresses (its bcl.ini) point into.
SITE_ROOT = "https://localhost:8443"
SITE = site_root.parse(SITE_ROOT)


def check_site(root):
    return check.check_site(root, VERSION, SITE)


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


def replace_path(relative, make):
    """Puts what MAKE(path) makes where the file was."""
    def apply(root):
        path = os.path.join(root, relative)
        os.remove(path)
        make(path)
    return apply


def voice_server(address):
    return lambda root: write(root, "Quorvane/bcl.ini", address.encode("ascii"))


def voice_server_file(name, address):
    """bcl.ini pointing at ADDRESS, and the voice server's address in NAME."""
    def apply(root):
        write(root, "Quorvane/bcl.ini", address.encode("ascii"))
        write(root, name, b"https://voice.quorvane.example")
    return apply


def linked_voice_server(target):
    def apply(root):
        os.symlink(target, os.path.join(root, "Quorvane/link.txt"))
        write(root, "Quorvane/bcl.ini", (SITE_ROOT + "/Quorvane/link.txt").encode("ascii"))
    return apply


def folder_index_out_of_the_site(root):
    """A folder whose index.html is a link to a file outside the site, and
    bcl.ini naming that folder."""
    os.makedirs(os.path.join(root, "Quorvane", "voice"))
    os.symlink("/etc/hostname", os.path.join(root, "Quorvane", "voice", "index.html"))
    write(root, "Quorvane/bcl.ini", (SITE_ROOT + "/Quorvane/voice").encode("ascii"))


DIGEST = publish.sha256_of(EXE).encode("ascii")
SHOWN_DIGEST = b"<code>" + DIGEST + b"</code>"
OFFER = b'<a class="button" href="/quorvane/quorvane.exe" download>'
NOT_OFFERED = "quorvane/index.html: does not offer quorvane/quorvane.exe in a link that a visitor sees"
HASH_NOT_SHOWN = "quorvane/index.html: does not show the SHA-256"
VERSION_NOT_SHOWN = "quorvane/index.html: does not name the published version %s" % VERSION


# Elements whose content a browser does not draw as text.
NOT_DRAWN = ["object", "canvas", "video", "audio", "meter", "progress", "datalist"]


def hash_moved(to):
    """The page with the hash taken out of its text and put in TO."""
    return replace_in("quorvane/index.html", SHOWN_DIGEST, to.replace(b"{}", DIGEST))


def offer_changed(to):
    return replace_in("quorvane/index.html", OFFER, to)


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
    ("version_with_line_break", lambda root: write(root, "Quorvane/versioninfo.json", VERSION.encode() + b"\r\n"),
     "versioninfo.json: holds a line break"),
    ("version_of_another_program", lambda root: write(root, "Quorvane/versioninfo.json", PREVIOUS.encode()),
     "versioninfo.json: says %s, the program is %s" % (PREVIOUS, VERSION)),
    ("program_of_another_version", lambda root: write(root, "Quorvane/versioninfo.json", PREVIOUS.encode()),
     "quorvane/quorvane.exe: the program is version %s, Quorvane/versioninfo.json says %s" % (VERSION, PREVIOUS)),
    ("page_with_another_hash", lambda root: write(root, "quorvane/quorvane.exe", open(EXE, "rb").read() + b"\0"),
     "quorvane/index.html: does not show the SHA-256 of quorvane/quorvane.exe"),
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
    # Hostile files: each gets its line, never a traceback.
    ("region_list_nested_1000_deep",
     lambda root: write(root, "Quorvane/scrbase/1.json", b'{"Regions": ' + b"[" * 1000 + b"]" * 1000 + b"}"),
     "Quorvane/scrbase/1.json: nested 1001 deep"),
    ("numbered_file_is_a_folder", replace_path("Quorvane/scrbase/2.json", os.makedirs),
     "Quorvane/scrbase/2.json: missing (a folder is not a file)"),
    ("numbered_file_is_a_link_to_nothing", replace_path("Quorvane/scrbase/2.json", lambda path: os.symlink("gone", path)),
     "Quorvane/scrbase/2.json: missing (a link that leads nowhere"),
    ("numbered_name_with_final_line_break", copy("Quorvane/scrbase/0.json", "Quorvane/scrbase/2.json\n"),
     "Quorvane/scrbase/2.json\\n: not a numbered region list"),
    ("ip_with_final_line_break", set_server("Ip", "https://gz.quorvane.example\n"), "Servers[0].Ip: "),
    ("duplicate_member_among_60000",
     lambda root: write(root, "Quorvane/serverlist.json",
                        ("{%s, \"k7\": 0}" % ", ".join('"k%d": 0' % i for i in range(60000))).encode("ascii")),
     "member \"k7\" appears twice"),
    ("page_that_breaks_the_html_parser",
     lambda root: write(root, "index.html", b'<meta charset="utf-8"><title>Quorvane</title><![foo[ x ]]>'),
     "index.html: cannot be read as HTML"),
    # Whole tokens, where a player reads them.
    ("page_with_a_longer_version", replace_in("quorvane/index.html", VERSION.encode(), VERSION.encode() + b"0"),
     "quorvane/index.html: does not name the published version %s" % VERSION),
    ("page_with_the_version_in_a_longer_one", replace_in("quorvane/index.html", VERSION.encode(), b"1" + VERSION.encode()),
     "quorvane/index.html: does not name the published version %s" % VERSION),
    ("page_with_the_version_only_in_a_comment",
     replace_in("quorvane/index.html", VERSION.encode(), b"<!-- " + VERSION.encode() + b" -->"),
     "quorvane/index.html: does not name the published version %s" % VERSION),
    ("hash_only_in_a_comment", replace_in("quorvane/index.html", SHOWN_DIGEST, b"<code></code><!-- " + DIGEST + b" -->"),
     "quorvane/index.html: does not show the SHA-256"),
    ("hash_only_in_a_script",
     replace_in("quorvane/index.html", SHOWN_DIGEST, b'<script>var sha256 = "' + DIGEST + b'";</script>'),
     "quorvane/index.html: does not show the SHA-256"),
    ("hash_inside_a_longer_one", replace_in("quorvane/index.html", SHOWN_DIGEST, b"<code>" + DIGEST + b"0</code>"),
     "quorvane/index.html: does not show the SHA-256"),
    # The voice server's address, read as the server reads it, inside the site.
    ("voice_server_leaves_the_site", voice_server(SITE_ROOT + "/Quorvane/../../../etc/hostname"),
     "Quorvane/bcl.ini: '%s/Quorvane/../../../etc/hostname' leaves the site's root" % SITE_ROOT),
    ("voice_server_leaves_the_site_escaped", voice_server(SITE_ROOT + "/Quorvane/%2e%2e/%2E%2E/etc/hostname"),
     "leaves the site's root"),
    ("voice_server_escape_not_utf8", voice_server(SITE_ROOT + "/Quorvane/%ff.txt"), "has an escape that is not UTF-8"),
    ("voice_server_escaped_zero_byte", voice_server(SITE_ROOT + "/Quorvane/a%00.txt"), "has an escaped zero byte"),
    ("voice_server_link_out_of_the_site", linked_voice_server("/etc/hostname"), "leads out of the site's folder"),
    ("voice_server_file_missing_after_escapes", voice_server(SITE_ROOT + "/Quorvane/bcl%20server.txt?v=2"),
     "Quorvane/bcl server.txt: missing"),
    ("voice_server_folder_whose_index_leads_out", folder_index_out_of_the_site,
     "Quorvane/voice/index.html: leads out of the site's folder"),
    ("voice_server_not_filled_in", voice_server("@SITE@/Quorvane/bclserver.txt"),
     "bcl.ini: '@SITE@/Quorvane/bclserver.txt' holds @SITE@, which site/publish.py fills"),
    # Spellings that a browser reads as a loopback address, and others as names.
    *[("voice_server_at_%s" % name, voice_server("https://%s/x" % host),
       "bcl.ini: 'https://%s/x' has a host that ends in a number but is not an IPv4 address" % host)
      for name, host in [("a_short_ipv4", "127.1"), ("a_decimal_number", "2130706433"),
                         ("a_hexadecimal_number", "0x7f000001"), ("zero", "0"),
                         ("a_name_ending_in_a_number", "voice.1")]],
    ("numbered_folder_link_out_of_the_site", lambda root: (shutil.rmtree(os.path.join(root, "Quorvane/scrbase")),
                                                           os.symlink("/etc", os.path.join(root, "Quorvane/scrbase"))),
     "Quorvane/scrbase: leads out of the site's folder"),
    # A path decoded from an address is shown as the tools show paths: no
    # forged line, no terminal escape, no endless line.
    ("voice_server_path_with_an_escaped_line_break", voice_server(SITE_ROOT + "/x%0Aquorvane/index.html:%20forged"),
     "x\\nquorvane/index.html: forged: missing"),
    ("voice_server_path_with_an_escaped_terminal_escape", voice_server(SITE_ROOT + "/x%1b[31mred"),
     "x\\x1b[31mred: missing"),
    ("voice_server_path_of_a_long_name", voice_server(SITE_ROOT + "/" + "%41" * 5000),
     "A" * 78 + "..." + "A" * 79 + ": missing"),
    ("region_list_link_out_of_the_site", replace_path("Quorvane/scrbase/0.json",
                                                      lambda path: os.symlink("/etc/hostname", path)),
     "Quorvane/scrbase/0.json: leads out of the site's folder"),
    ("region_list_unterminated_string_of_escapes",
     lambda root: write(root, "Quorvane/serverlist.json", b'{"Name": "' + b'\\"' * 40000),
     "Quorvane/serverlist.json: not JSON"),
    # The download page's offer, as a visitor sees it.
    ("page_without_a_link_to_the_program", offer_changed(b'<a class="button" href="/quorvane/other.exe">'),
     NOT_OFFERED),
    ("page_offering_the_program_on_another_host",
     offer_changed(b'<a class="button" href="https://elsewhere.example/quorvane/quorvane.exe">'), NOT_OFFERED),
    ("page_offering_the_program_on_another_port",
     offer_changed(b'<a class="button" href="https://localhost:9443/quorvane/quorvane.exe">'), NOT_OFFERED),
    ("page_offering_the_program_in_a_hidden_element",
     offer_changed(b'<a hidden class="button" href="/quorvane/quorvane.exe">'), NOT_OFFERED),
    ("page_offering_the_program_under_display_none",
     replace_in("quorvane/index.html", b"<p>" + OFFER, b'<p style="color: red; DISPLAY : none">' + OFFER), NOT_OFFERED),
    ("page_offering_the_program_in_a_template",
     replace_in("quorvane/index.html", b"<p>" + OFFER, b"<template><p>" + OFFER),
     NOT_OFFERED),
    ("page_offering_the_program_in_a_link_without_text",
     replace_in("quorvane/index.html", "下载 quorvane.exe</a>".encode("utf-8"), b"</a>"), NOT_OFFERED),
    ("page_offering_the_program_by_a_relative_link_that_depends_on_the_slash",
     offer_changed(b'<a class="button" href="quorvane.exe">'), NOT_OFFERED),
    ("hash_only_in_another_link", hash_moved(b'<a href="/?sha256={}">check</a>'), HASH_NOT_SHOWN),
    ("hash_only_in_a_template", hash_moved(b"<template><code>{}</code></template>"), HASH_NOT_SHOWN),
    ("hash_only_in_a_hidden_element", hash_moved(b"<span hidden>{}</span>"), HASH_NOT_SHOWN),
    ("hash_only_under_visibility_hidden", hash_moved(b'<div style="visibility:hidden"><div>x</div>{}</div>'),
     HASH_NOT_SHOWN),
    ("hash_only_in_the_title",
     lambda root: (hash_moved(b"")(root), replace_in("quorvane/index.html", b"<title>", b"<title>" + DIGEST)(root)),
     HASH_NOT_SHOWN),
    ("version_only_in_the_title",
     lambda root: (replace_in("quorvane/index.html", VERSION.encode(), b"")(root),
                   replace_in("quorvane/index.html", b"<title>", b"<title>" + VERSION.encode() + b" ")(root)),
     VERSION_NOT_SHOWN),
    ("version_only_in_a_hidden_element",
     replace_in("quorvane/index.html", VERSION.encode(), b"<span hidden>" + VERSION.encode() + b"</span>"),
     VERSION_NOT_SHOWN),
    ("hash_only_in_a_closed_dialog", hash_moved(b"<dialog><code>{}</code></dialog>"), HASH_NOT_SHOWN),
    ("page_offering_the_program_in_a_closed_dialog",
     replace_in("quorvane/index.html", b"<p>" + OFFER, b"<dialog><p>" + OFFER), NOT_OFFERED),
    ("hash_only_in_an_iframe", hash_moved(b"<iframe><code>{}</code></iframe>"), HASH_NOT_SHOWN),
    ("hash_only_in_noembed", hash_moved(b"<noembed>{}</noembed>"), HASH_NOT_SHOWN),
    ("hash_only_in_noframes", hash_moved(b"<noframes>{}</noframes>"), HASH_NOT_SHOWN),
    *[("hash_only_in_%s" % tag, hash_moved(("<%s><code>{}</code></%s>" % (tag, tag)).encode()), HASH_NOT_SHOWN)
      for tag in NOT_DRAWN],
    *[("page_offering_the_program_in_%s" % tag,
       replace_in("quorvane/index.html", b"<p>" + OFFER, ("<%s><p>" % tag).encode() + OFFER), NOT_OFFERED)
      for tag in NOT_DRAWN],
    ("hash_only_in_a_closed_details", hash_moved(b"<details><summary>SHA-256</summary><code>{}</code></details>"),
     HASH_NOT_SHOWN),
    ("hash_only_in_a_summary_that_is_not_the_details_own",
     hash_moved(b"<details><div><summary><code>{}</code></summary></div></details>"), HASH_NOT_SHOWN),
    ("hash_only_in_a_second_summary",
     hash_moved(b"<details><summary>SHA-256</summary><summary><code>{}</code></summary></details>"), HASH_NOT_SHOWN),
    ("version_only_in_a_closed_details",
     replace_in("quorvane/index.html", VERSION.encode(), b"<details>" + VERSION.encode() + b"</details>"),
     VERSION_NOT_SHOWN),
    ("page_offering_the_program_in_a_closed_details",
     replace_in("quorvane/index.html", b"<p>" + OFFER, b"<details><summary>more</summary><p>" + OFFER), NOT_OFFERED),
    ("hash_under_a_style_rule",
     lambda root: (hash_moved(b'<code class="sum">{}</code>')(root),
                   replace_in("quorvane/index.html", b"</style>", b".sum { display: none }</style>")(root)),
     "quorvane/index.html: its <style> hides elements"),
    ("offer_under_a_style_rule_behind_a_comment",
     replace_in("quorvane/index.html", b"</style>", b"p > a { visibility:/* x */hidden }</style>"),
     "quorvane/index.html: its <style> hides elements"),
    ("hash_only_under_an_inline_style_behind_a_comment", hash_moved(b'<code style="display:/**/none">{}</code>'),
     HASH_NOT_SHOWN),
    ("page_of_a_million_unclosed_hidden_elements_and_end_tags",
     replace_in("quorvane/index.html", b"<body>", b"<body>" + b"<div hidden>" * 100000 + b"</span>" * 100000),
     NOT_OFFERED),
]

# name, a change to a published copy that still passes
SOUND_SITES = [
    ("voice_server_with_a_query", voice_server(SITE_ROOT + "/Quorvane/bclserver.txt?v=2#top")),
    ("voice_server_with_an_escape", voice_server_file("Quorvane/bcl server.txt", SITE_ROOT + "/Quorvane/bcl%20server.txt")),
    ("voice_server_with_dot_segments", voice_server(SITE_ROOT + "/Quorvane/./scrbase/../bclserver.txt")),
    ("voice_server_on_another_host", voice_server("https://voice.quorvane.example/Quorvane/elsewhere.txt")),
    ("voice_server_on_another_port", voice_server("https://localhost:9443/Quorvane/elsewhere.txt")),
    ("voice_server_at_an_ipv4_address", voice_server("https://127.0.0.1:9443/Quorvane/elsewhere.txt")),
    ("voice_server_link_inside_the_site", linked_voice_server("bclserver.txt")),
    ("hash_only_in_the_download_link",
     lambda root: (replace_in("quorvane/index.html", SHOWN_DIGEST, b"<code></code>")(root),
                   replace_in("quorvane/index.html", b'href="/quorvane/quorvane.exe"',
                              b'href="/quorvane/quorvane.exe#sha256=' + DIGEST + b'"')(root))),
    ("hash_in_capitals", replace_in("quorvane/index.html", DIGEST, DIGEST.upper())),
    ("region_name_outside_gb2312", edit_region_list("Quorvane/scrbase/0.json",
                                                    lambda d: d["Regions"][0].__setitem__("Name", "社区服 — \U0001f680"))),
    ("version_at_the_end_of_a_sentence", replace_in("quorvane/index.html", VERSION.encode(), VERSION.encode() + b".")),
    ("program_offered_by_its_whole_address",
     offer_changed(b'<a class="button" href="' + SITE_ROOT.encode() + b'/quorvane/quorvane.exe">')),
    ("program_offered_without_the_scheme", offer_changed(b'<a class="button" href="//localhost:8443/quorvane/quorvane.exe">')),
    ("program_offered_by_an_image", replace_in("quorvane/index.html", "下载 quorvane.exe</a>".encode("utf-8"),
                                               b'<img src="/download.png" alt=""></a>')),
    ("hash_in_an_open_details", hash_moved(b"<details open><summary>SHA-256</summary><code>{}</code></details>")),
    ("hash_in_a_closed_details_summary", hash_moved(b"<details>\n<summary>SHA-256: <code>{}</code></summary>x</details>")),
    ("hash_in_an_open_dialog", hash_moved(b"<dialog open><code>{}</code></dialog>")),
    ("closed_details_before_the_offer",
     replace_in("quorvane/index.html", b"<p>" + OFFER, b"<details><summary>old</summary><p>old</p></details><p>" + OFFER)),
    ("video_closed_before_the_offer",
     replace_in("quorvane/index.html", b"<p>" + OFFER, b'<video src="/intro.webm"><p>old</p></video><p>' + OFFER)),
    ("hidden_element_closed_before_the_offer",
     replace_in("quorvane/index.html", b"<p>" + OFFER, b"<div hidden><div>old</div></div><p>" + OFFER)),
    ("page_whose_head_is_not_closed", replace_in("quorvane/index.html", b"</head>", b"")),
]


@pytest.fixture
def site_copy(tmp_path):
    """The bundled site, published with the built program."""
    return publish.publish(str(tmp_path / "www"), EXE, VERSION, SITE_ROOT)[0]


def test_published_site_has_no_problems_and_no_warnings(site_copy):
    problems = check_site(site_copy)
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


def test_plain_http_server_is_a_warning_not_a_problem(site_copy):
    set_server("Ip", "http://play.quorvane.example")(site_copy)
    problems = check_site(site_copy)
    assert problems == []
    assert any("Servers[0].Ip" in warning and "plain HTTP" in warning and "16.0.5" in warning
               for warning in problems.warnings), problems.warnings


@pytest.mark.parametrize("fault, expected", [case[1:] for case in BROKEN_SITES], ids=[case[0] for case in BROKEN_SITES])
def test_fault_is_reported(site_copy, fault, expected):
    fault(site_copy)
    problems = check_site(site_copy)
    assert any(expected in problem for problem in problems), problems


@pytest.mark.parametrize("change", [case[1] for case in SOUND_SITES], ids=[case[0] for case in SOUND_SITES])
def test_sound_variant_passes(site_copy, change):
    change(site_copy)
    problems = check_site(site_copy)
    assert problems == [], problems


def test_a_file_outside_the_site_is_never_read(tmp_path, site_copy):
    with open(tmp_path / "secret.txt", "w") as f:
        f.write("not for the report")
    for address in ("/Quorvane/../../secret.txt", "/%2e%2e/secret.txt"):
        voice_server(SITE_ROOT + address)(site_copy)
        problems = check_site(site_copy)
        assert any("leaves the site's root" in problem for problem in problems), problems
        assert not any("not for the report" in problem for problem in problems)


def test_a_voice_server_on_the_players_machine_fails_a_site_that_is_elsewhere(site_copy):
    problems = check.check_site(site_copy, VERSION, site_root.parse("https://maker.example"))
    assert any(problem.startswith("Quorvane/bcl.ini: 'https://localhost:8443/Quorvane/bclserver.txt' is a server on "
                                  "the player's own machine") for problem in problems), problems
    for address in ("https://127.0.0.2/x", "http://0.0.0.0/x", "https://voice.localhost/x"):
        voice_server(address)(site_copy)
        assert any("own machine" in problem for problem in
                   check.check_site(site_copy, VERSION, site_root.parse("https://maker.example"))), address


# The voice server the site names, which BetterCrewLink connects to: the
# same rules as the address that names it. Body, and what is said of it.
VOICE_SERVER_BODIES = [
    ("elsewhere", b"https://voice.quorvane.example", None),
    ("on_a_loopback_address", b"https://127.0.0.1:9443", "is a server on the player's own machine"),
    ("on_localhost", b"http://localhost", "is a server on the player's own machine"),
    ("at_a_short_ipv4", b"https://127.1", "has a host that ends in a number but is not an IPv4 address"),
]


@pytest.mark.parametrize("body, said", [case[1:] for case in VOICE_SERVER_BODIES],
                         ids=[case[0] for case in VOICE_SERVER_BODIES])
def test_the_voice_server_named_by_the_site_is_held_to_the_same_rules(site_copy, body, said):
    voice_server_file("Quorvane/bclserver.txt", "https://maker.example/Quorvane/bclserver.txt")(site_copy)
    write(site_copy, "Quorvane/bclserver.txt", body)
    problems = check.check_site(site_copy, VERSION, site_root.parse("https://maker.example"))
    about_the_body = [problem for problem in problems if problem.startswith("Quorvane/bclserver.txt:")]
    if said is None:
        assert about_the_body == [], problems
    else:
        assert len(about_the_body) == 1 and said in about_the_body[0], problems


class Steps:
    """The steps of the one-pass reader: every match of its pattern, by
    where it starts and ends."""

    def __init__(self, pattern):
        self.pattern, self.spans = pattern, []

    def finditer(self, text):
        for match in self.pattern.finditer(text):
            self.spans.append(match.span())
            yield match


@pytest.mark.parametrize("text, depth", [
    ('{"a": "' + '\\"' * 20000, 1),
    ('{"a": [["\\"]", {"b": "[[["}]], "c": "\\\\"}', 4),
], ids=["unterminated_string_of_escapes", "strings_holding_brackets_and_escapes"])
def test_the_json_structure_is_read_in_one_pass(monkeypatch, text, depth):
    """An unterminated string of escaped quotes once took quadratic time:
    a pattern that matched whole strings was tried again from every
    quote. Each step now takes one character that the structure depends
    on, in order, and every such character is one step: a pass, whatever
    the text."""
    steps = Steps(check.JSON_STRUCTURE)
    monkeypatch.setattr(check, "JSON_STRUCTURE", steps)
    assert check.nesting(text) == depth
    structural = [(at, at + 1) for at, character in enumerate(text) if character in '[]{}"\\']
    assert steps.spans == structural


def test_final_delimiter_adds_no_source(site_copy):
    # Three names and a delimiter at the end still ask for exactly 0..2.json.
    write(site_copy, "Quorvane/srclist.json", gbk("华东社区服§华南社区服§海外加速服§"))
    assert check_site(site_copy) == []


def run_check(*arguments):
    return subprocess.run([sys.executable, str(SITE_TOOLS / "check.py"), *arguments],
                          capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("fault, status, expected", [
    (None, 0, "site is complete and well-formed"),
    (remove("Quorvane/scrbase/0.json"), 1, "Quorvane/scrbase/0.json: missing"),
    (set_server("Ip", "http://play.quorvane.example"), 0, "warning: Quorvane/scrbase/1.json: Regions[0].Servers[0].Ip"),
], ids=["published", "broken", "warned"])
def test_command_line(site_copy, fault, status, expected):
    if fault:
        fault(site_copy)
    result = run_check(site_copy, "--version", VERSION, "--site", SITE_ROOT)
    assert result.returncode == status
    assert expected in result.stdout


@pytest.mark.parametrize("arguments, said", [
    (["--version", "2.2025.6.15\u00e9"], "check.py: --version '2.2025.6.15\\xe9' is not a version"),
    (["--version", "2.2025.6.15\n"], "check.py: --version '2.2025.6.15\\n' is not a version"),
    (["--site", "https://localhost:8443/"], "check.py: --site: 'https://localhost:8443/' has a path"),
], ids=["non_ascii_version", "version_with_line_break", "site_with_a_slash"])
def test_bad_arguments_are_answered_in_one_line(site_copy, arguments, said):
    result = run_check(site_copy, *arguments)
    assert result.returncode == 2 and result.stderr.startswith(said) and result.stderr.count("\n") == 1, result.stderr


# name, what FOLDER is, what the command says on standard output and error
FOLDERS = [
    ("missing", None, "{shown}: not a folder\n", "1 problem(s) in {shown}\n"),
    ("complete", "site", "{shown}: site is complete and well-formed\n", ""),
]


@pytest.mark.parametrize("made, stdout, stderr", [case[1:] for case in FOLDERS], ids=[case[0] for case in FOLDERS])
def test_the_folder_is_named_as_the_tools_name_paths(tmp_path, site_copy, made, stdout, stderr):
    # A line break would forge a line; the escape would colour the terminal.
    folder = tmp_path / "no\nsuch\x1b[31m"
    if made:
        os.rename(site_copy, folder)
    result = run_check(folder, "--version", VERSION)
    shown = ascii(str(folder))[1:-1]
    assert (result.stdout, result.stderr) == (stdout.format(shown=shown), stderr.format(shown=shown))


def test_problems_in_chinese_are_printed_on_a_terminal_that_cannot_show_them(site_copy):
    write(site_copy, "Quorvane/srclist.json", gbk("甲§自定义§乙"))
    result = subprocess.run([sys.executable, str(SITE_TOOLS / "check.py"), site_copy, "--version", VERSION],
                            capture_output=True, timeout=60, env=dict(os.environ, PYTHONIOENCODING="ascii"))
    assert result.returncode == 1 and b"Traceback" not in result.stderr
    assert b"name 1 is \\u81ea\\u5b9a\\u4e49" in result.stdout, result.stdout
