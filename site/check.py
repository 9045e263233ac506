#!/usr/bin/python3
"""Checks a maker-site folder before it is published:

    check.py FOLDER [--version V] [--site URL]

FOLDER is the folder a static server maps onto the site's root URL, as
site/publish.py makes it: the site's files with the program file it offers.
Prints one line per problem, "path: what is wrong", and exits with 1 when
there is any, 0 otherwise. Warnings ("warning: path: ...") are things a
maker should look at that do not stop the tool; they do not fail the check.
With --site, an address in the site's files that points into the site is
read as the server would read it, and the file it names is checked too;
and the voice-server address, or the voice server its file names, on
this machine (localhost) is a problem when the site is elsewhere. Every file is read at its real path, and only inside the
folder. The download page is read as a browser shows it: the version and
the program's SHA-256 must be in its visible text (not a comment, a
script, a template, the title, a datalist, the fallback of an iframe,
noembed, noframes, object, canvas, video, audio, meter or progress
element, a dialog or details element that is not open (a closed details
element's summary, put first in it, shows), nor an element hidden by the
hidden attribute or its own style), and it must offer quorvane.exe on
the site itself in a link that a visitor sees, which may carry the hash
instead. Style rules are not matched to elements: a download page whose
<style> hides anything fails, and linked style sheets are not read. Any
input, however broken, gets these lines and never a traceback.
"""

import hashlib
import html.parser
import ipaddress
import json
import os
import re
import stat
import struct
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import site_root  # noqa: E402
import command  # noqa: E402
from command import Parser, shown as shown_path  # noqa: E402

VERSION_FILE = "Quorvane/versioninfo.json"
ANNOUNCEMENT_FILE = "Quorvane/announcer.txt"
VOICE_SERVER_FILE = "Quorvane/bcl.ini"
SOURCE_LIST_FILE = "Quorvane/srclist.json"
NUMBERED_FOLDER = "Quorvane/scrbase"
CUSTOM_LIST_FILE = "Quorvane/serverlist.json"
DOWNLOAD_PAGE = "quorvane/index.html"
PROGRAM_FILE = "quorvane/quorvane.exe"
PAGES = ("index.html", DOWNLOAD_PAGE)

DELIMITER = "§"
CUSTOM_ENTRY = "自定义"
REGION_TYPE = "StaticHttpRegionInfo, Assembly-CSharp"
TRANSLATE_NAME = 1003
# The game puts its own official regions in front of the list.
OFFICIAL_REGIONS = 3

# Whole-text patterns, used with fullmatch only ("$" would let a final
# line break through).
ADDRESS = re.compile(r"https?://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?")
VOICE_ADDRESS = re.compile(r"https?://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?(/[\x21-\x7e]*)?")
NUMBERED_NAME = re.compile(r"(0|[1-9][0-9]*)\.json")
VERSION = re.compile(r"[0-9]+(\.[0-9]+)*")
# The region lists the game reads are a few levels deep; far deeper is a
# hostile file, refused before the parser recurses into it.
MOST_NESTING = 64
# The characters that open and close strings, arrays and objects, and the
# escape character: all that the nesting depth depends on.
JSON_STRUCTURE = re.compile(r'[\[\]{}"\\]')
# How much of a value a problem line shows.
SHOWN = 80


class DuplicateKey(ValueError):
    pass


class JsonObject(list):
    """A JSON object's members as (name, value) pairs in file order, so that
    "$type first" can be seen."""


def keep_pairs(pairs):
    seen = set()
    for name, _ in pairs:
        if name in seen:
            raise DuplicateKey("member %s appears twice" % shown(name))
        seen.add(name)
    return JsonObject(pairs)


def shown(value):
    """A JSON value as a problem line shows it: on one line, and cut short."""
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= SHOWN else text[:SHOWN] + "..."


def shown_text(text):
    """A text from a file, as a problem line shows it."""
    text = repr(text)
    return text if len(text) <= SHOWN else text[:SHOWN] + "..."


def nesting(text):
    """How deep the arrays and objects of a JSON text go, in one pass over
    it (strings skipped), whatever the text: an unterminated string of
    escapes costs no more than any other text."""
    depth = deepest = 0
    in_string, escaped = False, -1
    for token in JSON_STRUCTURE.finditer(text):
        at, mark = token.start(), token.group()
        if at == escaped:
            continue
        if in_string:
            if mark == "\\":
                escaped = at + 1
            elif mark == '"':
                in_string = False
        elif mark == '"':
            in_string = True
        elif mark in "[{":
            depth += 1
            deepest = max(deepest, depth)
        elif mark in "]}":
            depth -= 1
    return deepest


def reject_constant(name):
    raise ValueError("%s is not JSON" % name)


def is_array(value):
    return isinstance(value, list) and not isinstance(value, JsonObject)


def is_integer(value):
    return isinstance(value, int) and not isinstance(value, bool)


def inside(root, relative):
    """RELATIVE's real path, when it lies inside the site's folder ROOT;
    None when it leads out (through a link, or "..")."""
    folder = os.path.realpath(root)
    real = os.path.realpath(os.path.join(folder, relative))
    return real if real.startswith(folder + os.sep) else None


def read_bytes(root, relative, problems):
    """The file's bytes; None, with the problem said, when there is no
    regular file to read inside the site's folder (a folder, a link to
    nothing or to outside the folder, a device...). RELATIVE is named in
    the problem as the tools show a path: it may come from an address."""
    name = shown_path(relative)
    path = os.path.join(os.path.realpath(root), relative)
    if inside(root, relative) is None:
        problems.append("%s: leads out of the site's folder" % name)
        return None
    try:
        mode = os.stat(path).st_mode
    except OSError as error:
        if os.path.lexists(path):
            problems.append("%s: missing (a link that leads nowhere: %s)" % (name, error.strerror))
        else:
            problems.append("%s: missing" % name)
        return None
    if not stat.S_ISREG(mode):
        problems.append("%s: missing (%s is not a file)" % (name, "a folder" if stat.S_ISDIR(mode) else "it"))
        return None
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as error:
        problems.append("%s: cannot be read: %s" % (name, error.strerror))
        return None


def decode_gbk(data, relative, problems):
    """The tool shows these files in code page 936 and stops at a zero byte."""
    if b"\0" in data:
        problems.append("%s: holds a zero byte; the tool cuts the text there" % relative)
    if data.startswith(b"\xef\xbb\xbf"):
        problems.append("%s: starts with a UTF-8 byte-order mark; it must be GBK" % relative)
        return None
    if not data.isascii():
        try:
            data.decode("utf-8")
            problems.append("%s: is UTF-8 text; it must be GBK" % relative)
            return None
        except UnicodeDecodeError:
            pass
    try:
        text = data.decode("gbk")
    except UnicodeDecodeError as error:
        problems.append("%s: not valid GBK at byte %d" % (relative, error.start))
        return None
    return text


def check_version(root, expected, problems):
    """Returns the published version, or None when the file is unusable;
    one that differs from the expected version is still returned."""
    data = read_bytes(root, VERSION_FILE, problems)
    if data is None:
        return None
    if b"\r" in data or b"\n" in data:
        problems.append("%s: holds a line break; the tool compares every byte" % VERSION_FILE)
    elif not VERSION.fullmatch(data.decode("latin-1")):
        problems.append("%s: %s is not a version of dot-separated numbers" % (VERSION_FILE, shown_text(data)))
    else:
        published = data.decode("ascii")
        if expected is not None and published != expected:
            problems.append("%s: says %s, the program is %s" % (VERSION_FILE, published, expected))
        return published
    return None


def check_announcement(root, problems):
    data = read_bytes(root, ANNOUNCEMENT_FILE, problems)
    if data is not None:
        decode_gbk(data, ANNOUNCEMENT_FILE, problems)


def check_voice_server(root, site, problems):
    data = read_bytes(root, VOICE_SERVER_FILE, problems)
    if data is None:
        return
    text = decode_gbk(data, VOICE_SERVER_FILE, problems)
    if text is None:
        return
    if "\r" in text or "\n" in text:
        problems.append("%s: holds a line break; the tool writes the text into the box untrimmed" % VOICE_SERVER_FILE)
    elif "@SITE@" in text:
        problems.append("%s: %s holds @SITE@, which site/publish.py fills with the site's root"
                        % (VOICE_SERVER_FILE, shown_text(text)))
    elif not VOICE_ADDRESS.fullmatch(text):
        problems.append("%s: %s is not an http or https address" % (VOICE_SERVER_FILE, shown_text(text)))
    else:
        # publish.py fills the site's root in, so a loopback host here is a
        # site published for this machine.
        problem = host_problem(text, site, "; publish the site for its root (site/publish.py --site)")
        if problem:
            problems.append("%s: %s %s" % (VOICE_SERVER_FILE, shown_text(text), problem))
        if site is not None:
            check_voice_server_body(root, site, text, problems)


def host_problem(address, site, advice=""):
    """What is wrong with the host of ADDRESS, an http or https address that
    the player's machine fetches or connects to, or None; ADVICE follows
    the problem of a host on the player's own machine."""
    host = urllib.parse.urlsplit(address).hostname
    if site_root.numeric_but_not_ipv4(host):
        # Refused rather than read as the address it means: which address
        # that is depends on who reads it (127.1, 2130706433 and 0x7f000001
        # are 127.0.0.1 to a browser and to Windows, 0 is 0.0.0.0, and some
        # parsers take them for names), and a spelling read one way here
        # and another on the player's machine would slip past the rule
        # below.
        return site_root.NUMERIC_HOST
    if site is not None and on_this_machine(host) and not on_this_machine(site.host):
        return "is a server on the player's own machine, and the site is %s%s" % (site.text, advice)
    return None


def on_this_machine(host):
    """Whether HOST names the machine a client runs on: localhost, a name
    under it, or a loopback or unspecified address."""
    host = (host or "").lower().rstrip(".")
    if host == "localhost" or host.endswith(".localhost"):
        return True
    try:
        address = ipaddress.ip_address(host)
    except ValueError:
        return False
    return address.is_loopback or address.is_unspecified


def file_of_path(path):
    """The file, relative to the site's folder, that a static server sends
    for an address's path (escapes as written): escapes decoded, "." and
    ".." applied. ValueError saying why when the path names none."""
    try:
        decoded = urllib.parse.unquote(path, errors="strict")
    except UnicodeDecodeError:
        raise ValueError("has an escape that is not UTF-8") from None
    if "\0" in decoded:
        raise ValueError("has an escaped zero byte")
    segments = []
    for segment in decoded.split("/"):
        if segment == "..":
            if not segments:
                raise ValueError("leaves the site's root")
            segments.pop()
        elif segment not in ("", "."):
            segments.append(segment)
    return "/".join(segments)


def check_voice_server_body(root, site, address, problems):
    # The tool writes the body fetched from this address into BetterCrewLink's
    # serverURL; when the address is one of this site's own files, that body
    # must itself be a server address.
    path = site.path_of(address)
    if path is None:
        return
    try:
        relative = file_of_path(path)
    except ValueError as error:
        problems.append("%s: %s %s" % (VOICE_SERVER_FILE, shown_text(address), error))
        return
    folder = os.path.realpath(root)
    full = os.path.realpath(os.path.join(folder, relative))
    if full != folder and not full.startswith(folder + os.sep):
        problems.append("%s: %s leads out of the site's folder" % (VOICE_SERVER_FILE, shown_text(address)))
        return
    if os.path.isdir(full):
        relative = (relative + "/index.html").lstrip("/")
    # read_bytes keeps the folder's index.html inside the site too.
    data = read_bytes(root, relative, problems)
    if data is None:
        return
    text = data.decode("ascii", "replace")
    if "\r" in text or "\n" in text or not VOICE_ADDRESS.fullmatch(text):
        problems.append("%s: %s is not a single http or https address" % (shown_path(relative), shown_text(text)))
        return
    # The address BetterCrewLink connects to, which the same rules hold.
    problem = host_problem(text, site)
    if problem:
        problems.append("%s: %s %s" % (shown_path(relative), shown_text(text), problem))


def source_names(root, problems):
    data = read_bytes(root, SOURCE_LIST_FILE, problems)
    if data is None:
        return None
    text = decode_gbk(data, SOURCE_LIST_FILE, problems)
    if text is None:
        return None
    names = text.split(DELIMITER)
    if len(names) > 1 and names[-1] == "":
        names.pop()  # a delimiter at the very end adds no name
    for index, name in enumerate(names):
        where = "%s: name %d" % (SOURCE_LIST_FILE, index)
        if name == "":
            problems.append("%s is empty" % where)
        elif name == CUSTOM_ENTRY:
            problems.append("%s is %s, which the tool takes for its custom entry" % (where, CUSTOM_ENTRY))
        elif "\r" in name or "\n" in name:
            problems.append("%s %r holds a line break, which becomes part of the name" % (where, name))
        elif name != name.strip():
            problems.append("%s %r starts or ends with blanks" % (where, name))
    return names


def check_numbered_files(root, names, problems):
    # Listed at its real path, as the files are read: a link to a folder
    # outside would have the report name that folder's files.
    folder = inside(root, NUMBERED_FOLDER)
    if folder is None:
        problems.append("%s: leads out of the site's folder" % NUMBERED_FOLDER)
        return []
    try:
        present = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    except OSError as error:
        problems.append("%s: cannot be read: %s" % (NUMBERED_FOLDER, error.strerror))
        present = []
    for entry in present:
        match = NUMBERED_NAME.fullmatch(entry)
        if not match:
            problems.append("%s/%s: not a numbered region list (0.json, 1.json, ...)"
                            % (NUMBERED_FOLDER, shown_text(entry)[1:-1]))
        elif int(match.group(1)) >= len(names):
            problems.append("%s/%s: no source name has this number (%d names)" % (NUMBERED_FOLDER, entry, len(names)))
    present = set(present)
    listed = []
    for index in range(len(names)):
        relative = "%s/%d.json" % (NUMBERED_FOLDER, index)
        if "%d.json" % index in present:
            listed.append(relative)
        else:
            problems.append("%s: missing, for source name %d" % (relative, index))
    return listed


def check_server(server, where, problems):
    if not isinstance(server, JsonObject):
        problems.append("%s: not an object" % where)
        return
    fields = dict(server)
    for name in ("Name", "Ip", "Port", "UseDtls"):
        if name not in fields:
            problems.append("%s: no %s" % (where, name))
    if "Name" in fields and not isinstance(fields["Name"], str):
        problems.append("%s.Name: not a text" % where)
    ip = fields.get("Ip")
    if "Ip" in fields and not (isinstance(ip, str) and ADDRESS.fullmatch(ip)):
        problems.append("%s.Ip: %s is not an http:// or https:// host address" % (where, shown(ip)))
    elif isinstance(ip, str) and ip.lower().startswith("http://"):
        problems.warn("%s.Ip: %s is plain HTTP; the game refuses plain-HTTP custom servers since its "
                      "version 16.0.5" % (where, ip))
    port = fields.get("Port")
    if "Port" in fields and not (is_integer(port) and 1 <= port <= 65535):
        problems.append("%s.Port: %s is not a port (1-65535)" % (where, shown(port)))
    if "UseDtls" in fields and fields["UseDtls"] is not False:
        problems.append("%s.UseDtls: must be false for an HTTP server" % where)


def check_region(region, where, problems):
    if not isinstance(region, JsonObject):
        problems.append("%s: not an object" % where)
        return
    if not region or region[0][0] != "$type":
        problems.append("%s: \"$type\" is not the first member" % where)
    fields = dict(region)
    if fields.get("$type") != REGION_TYPE:
        problems.append("%s.$type: must be %s" % (where, shown(REGION_TYPE)))
    for name in ("Name", "PingServer"):
        if not (isinstance(fields.get(name), str) and fields[name]):
            problems.append("%s.%s: missing or not a text" % (where, name))
    if fields.get("TranslateName") != TRANSLATE_NAME or not is_integer(fields.get("TranslateName")):
        problems.append("%s.TranslateName: must be %d" % (where, TRANSLATE_NAME))
    servers = fields.get("Servers")
    if not (is_array(servers) and servers):
        problems.append("%s.Servers: missing or not a non-empty array" % where)
        return
    for index, server in enumerate(servers):
        check_server(server, "%s.Servers[%d]" % (where, index), problems)


def check_region_list(data, relative, problems):
    """The format the game reads from regionInfo.json, which the tool writes
    byte for byte; the tool also shows it converted to GB18030, which has
    every character."""
    if data.startswith(b"\xef\xbb\xbf"):
        problems.append("%s: starts with a byte-order mark" % relative)
        return
    if b"\0" in data:
        problems.append("%s: holds a zero byte" % relative)
        return
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        problems.append("%s: not valid UTF-8 at byte %d" % (relative, error.start))
        return
    depth = nesting(text)
    if depth > MOST_NESTING:
        problems.append("%s: nested %d deep; a region list is never deeper than %d" % (relative, depth, MOST_NESTING))
        return
    try:
        document = json.loads(text, object_pairs_hook=keep_pairs, parse_constant=reject_constant)
    except ValueError as error:
        problems.append("%s: not JSON: %s" % (relative, error))
        return
    if not isinstance(document, JsonObject):
        problems.append("%s: the top level is not an object" % relative)
        return
    top = dict(document)
    regions = top.get("Regions")
    if not (is_array(regions) and regions):
        problems.append("%s: Regions: missing or not a non-empty array" % relative)
        return
    current = top.get("CurrentRegionIdx")
    if not (is_integer(current) and 0 <= current < OFFICIAL_REGIONS + len(regions)):
        problems.append("%s: CurrentRegionIdx: %s is not an index among the %d official and %d listed regions"
                        % (relative, shown(current), OFFICIAL_REGIONS, len(regions)))
    for index, region in enumerate(regions):
        check_region(region, "%s: Regions[%d]" % (relative, index), problems)


# CSS that hides what it applies to; comments are taken out first, so
# that "display:/**/none" hides as well.
HIDING_STYLE = re.compile(r"display\s*:\s*none|visibility\s*:\s*(hidden|collapse)", re.IGNORECASE)
CSS_COMMENT = re.compile(r"/\*.*?(\*/|$)", re.DOTALL)


def hides(css):
    return HIDING_STYLE.search(CSS_COMMENT.sub(" ", css)) is not None


class Page(html.parser.HTMLParser):
    """What a browser shows of a page: its visible text (not comments,
    scripts, styles, templates, the title, datalists, the fallbacks of
    iframe, noembed, noframes, object, canvas, video, audio, meter and
    progress elements, a dialog or details element that is not open (but
    a closed details element's summary, put first in it), nor elements
    hidden by the hidden attribute or an inline display:none or
    visibility:hidden), the links a visitor sees (with some visible text
    or an image), its title, its style elements' text, its base address
    and its declared character sets. Style rules are not matched to
    elements: styles holds them for the caller to judge."""

    # What these hold is drawn only where the element itself cannot be (an
    # old browser, scripts off, what it embeds failing to load), as with
    # noscript, or not at all (a datalist's choices are an input's
    # suggestions).
    HIDDEN = ("script", "style", "template", "noscript", "title", "iframe", "noembed", "noframes", "object", "canvas",
              "video", "audio", "meter", "progress", "datalist")
    # Shown only with the open attribute.
    CLOSED = ("dialog", "details")
    # Elements without content: hiding them hides nothing else.
    VOID = ("area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr")
    # How far back an end tag looks for the hidden element it closes, so
    # that a page of a million unclosed elements still reads in one pass.
    LOOK_BACK = 64
    # The kinds of hidden element: a closed details element before its
    # first element (which may be its summary), and that summary, which
    # shows itself and what is in it.
    FIRST_IN_DETAILS, SUMMARY = "first in details", "summary"

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.pieces, self.links, self.title, self.styles, self.charsets, self.base = [], [], [], [], [], None
        # The hidden elements open now, innermost last: [tag, how many of
        # that tag are open inside it, itself included, its kind].
        self._hiding = []
        # Each shown summary undoes itself and the details element under it.
        self._summaries = 0
        self._in_title = self._in_style = 0
        self._link = None
        self.feed(text)
        self.close()
        self._end_link()

    def _hidden(self):
        return len(self._hiding) > 2 * self._summaries

    def _hides(self, tag, attributes):
        return (tag in self.HIDDEN or "hidden" in attributes or hides(attributes.get("style", "")) or
                (tag in self.CLOSED and "open" not in attributes))

    def handle_starttag(self, tag, attrs):
        attributes = {name: value or "" for name, value in attrs}
        if tag == "meta":
            if "charset" in attributes:
                self.charsets.append(attributes["charset"].strip())
            elif attributes.get("http-equiv", "").lower() == "content-type":
                match = re.search(r"charset=([^;\s]+)", attributes.get("content", ""), re.IGNORECASE)
                self.charsets.append(match.group(1) if match else "")
        elif tag == "base" and self.base is None and "href" in attributes:
            self.base = attributes["href"]
        if tag == "title":
            self._in_title += 1
        elif tag == "style":
            self._in_style += 1
        top = self._hiding[-1] if self._hiding else None
        summary = top is not None and top[2] == self.FIRST_IN_DETAILS and tag == "summary"
        if top is not None and top[2] == self.FIRST_IN_DETAILS:
            top[2] = ""
        if summary:
            self._hiding.append([tag, 1, self.SUMMARY])
            self._summaries += 1
        elif top is not None and top[0] == tag:
            top[1] += 1
        elif tag not in self.VOID and self._hides(tag, attributes):
            self._hiding.append([tag, 1, self.FIRST_IN_DETAILS if tag == "details" else ""])
        if tag == "a":
            self._end_link()
            if "href" in attributes and not self._hidden():
                self._link = {"href": attributes["href"], "text": [], "image": False}
        elif tag == "img" and self._link is not None and not self._hidden():
            self._link["image"] = True

    def handle_endtag(self, tag):
        if tag == "title" and self._in_title:
            self._in_title -= 1
        elif tag == "style" and self._in_style:
            self._in_style -= 1
        for index in range(len(self._hiding) - 1, max(-1, len(self._hiding) - 1 - self.LOOK_BACK), -1):
            if self._hiding[index][0] == tag:
                self._hiding[index][1] -= 1
                if not self._hiding[index][1]:
                    self._summaries -= sum(entry[2] == self.SUMMARY for entry in self._hiding[index:])
                    del self._hiding[index:]
                break
        if tag == "a":
            self._end_link()

    def _end_link(self):
        if self._link is not None and ("".join(self._link["text"]).strip() or self._link["image"]):
            self.links.append(self._link["href"])
        self._link = None

    def handle_data(self, data):
        if self._in_title:
            self.title.append(data)
        if self._in_style:
            self.styles.append(data)
        if self._hidden():
            return
        self.pieces.append(data)
        if self._link is not None:
            self._link["text"].append(data)

    @property
    def text(self):
        # Pieces apart, so that two numbers in neighbouring elements never
        # read as one.
        return "\n".join(self.pieces)


def stands_alone(token, text, before, after):
    """Whether TOKEN appears in TEXT as a whole: neither BEFORE (a character
    class) right before it nor AFTER (a pattern) right after it."""
    return re.search(r"(?<!%s)%s(?!%s)" % (before, re.escape(token), after), text, re.IGNORECASE) is not None


def read_page(root, relative, problems):
    data = read_bytes(root, relative, problems)
    if data is None:
        return None
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        problems.append("%s: not valid UTF-8 at byte %d" % (relative, error.start))
        return None
    try:
        return Page(text)
    except Exception as error:  # the standard parser raises AssertionError on some broken markup
        problems.append("%s: cannot be read as HTML: %s" % (relative, error))
        return None


def check_pages(pages, version, problems):
    for relative, page in pages.items():
        if page is None:
            continue
        if not any(charset.lower() == "utf-8" for charset in page.charsets):
            problems.append("%s: does not declare charset utf-8" % relative)
        if not "".join(page.title).strip():
            problems.append("%s: has no title" % relative)
        # An update offer sends users here; the page must offer what was
        # announced, as a version of its own: 2.2025.6.150 is not 2.2025.6.15.
        if relative == DOWNLOAD_PAGE and version is not None and \
                not stands_alone(version, page.text, r"[0-9.]", r"\.?[0-9]"):
            problems.append("%s: does not name the published version %s" % (relative, version))
        # Which elements a rule hides is the browser's to work out, from
        # selectors, the cascade and media; the checker takes no guess.
        if relative == DOWNLOAD_PAGE and any(hides(style) for style in page.styles):
            problems.append("%s: its <style> hides elements (display: none or visibility: hidden), which the "
                            "checker does not match to the version, the hash and the offer; hide nothing with "
                            "<style> on the download page" % relative)


class Report(list):
    """The problems found, with the warnings beside them."""

    def __init__(self):
        super().__init__()
        self.warnings = []

    def warn(self, warning):
        self.warnings.append(warning)


def program_version(data):
    """The file version in a PE file's version resource ("a.b.c.d"), or None
    when the file has none: the version the program itself compares with
    the site's, as the build wrote it."""
    try:
        if data[:2] != b"MZ":
            return None
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            return None
        sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        table = optional + optional_size

        def offset_of(rva):
            for index in range(sections):
                virtual_size, address, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * index + 8)
                if address <= rva < address + max(virtual_size, raw_size):
                    return raw + rva - address
            raise ValueError("address outside every section")

        base = offset_of(resource_rva)

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
            for index in range(named + numbered):
                yield struct.unpack_from("<II", data, base + directory + 16 + 8 * index)

        def first_leaf(directory, wanted=None):
            for name, target in entries(directory):
                if wanted is None or name == wanted:
                    return target
            return None

        version_type = first_leaf(0, 16)  # RT_VERSION
        if version_type is None:
            return None
        name_level = first_leaf(version_type & 0x7FFFFFFF)
        language_level = first_leaf(name_level & 0x7FFFFFFF)
        rva, size = struct.unpack_from("<II", data, base + language_level)
        block = data[offset_of(rva):offset_of(rva) + size]
        signature = block.find(struct.pack("<I", 0xFEEF04BD))
        if signature < 0:
            return None
        file_ms, file_ls = struct.unpack_from("<II", block, signature + 8)
        return "%d.%d.%d.%d" % (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF)
    except (struct.error, ValueError, TypeError):
        return None


def offers(page, site):
    """The links of PAGE (the download page) that a visitor sees and that
    lead to the program file on the site itself, read from either address
    of the page (/quorvane and /quorvane/, which a server may serve
    alike)."""
    origin = site.text if site is not None else "https://site.invalid"
    found = []
    for href in page.links:
        leads = []
        for page_address in ("/quorvane", "/quorvane/"):
            base = urllib.parse.urljoin(origin + page_address, page.base or "")
            address = urllib.parse.urljoin(base, href.strip())
            parts = urllib.parse.urlsplit(address)
            path = site.path_of(address) if site is not None else \
                (parts.path if address.startswith(origin + "/") else None)
            try:
                leads.append(path is not None and file_of_path(path) == PROGRAM_FILE)
            except ValueError:
                leads.append(False)
        if all(leads):
            found.append(href)
    return found


def check_program(root, published, page, site, problems):
    """The program file the download page offers: its version resource
    carries the published version, the page offers it in a link a visitor
    sees, on the site itself, and names its real SHA-256 where a player
    sees it (the text) or follows it (that link)."""
    data = read_bytes(root, PROGRAM_FILE, problems)
    if data is None:
        return
    version = program_version(data)
    if version is None:
        problems.append("%s: not a program file with a version resource" % PROGRAM_FILE)
    elif published is not None and version != published:
        problems.append("%s: the program is version %s, %s says %s; every player would be offered an update"
                        % (PROGRAM_FILE, version, VERSION_FILE, published))
    if page is None:
        return
    links = offers(page, site)
    if not links:
        problems.append("%s: does not offer %s in a link that a visitor sees, on the site itself"
                        % (DOWNLOAD_PAGE, PROGRAM_FILE))
    digest = hashlib.sha256(data).hexdigest()
    if not any(stands_alone(digest, text, "[0-9a-f]", "[0-9a-f]") for text in [page.text] + links):
        problems.append("%s: does not show the SHA-256 of %s (%s) in its text or its link to it"
                        % (DOWNLOAD_PAGE, PROGRAM_FILE, digest))


def check_site(root, version=None, site=None):
    """Returns the problems found in the site folder ROOT, a list whose
    .warnings holds the warnings. SITE is the parsed site root
    (site_root.parse), when known."""
    problems = Report()
    if not os.path.isdir(root):
        problems.append("%s: not a folder" % shown_path(root))
        return problems
    published = check_version(root, version, problems)
    pages = {relative: read_page(root, relative, problems) for relative in PAGES}
    check_program(root, published, pages[DOWNLOAD_PAGE], site, problems)
    check_announcement(root, problems)
    check_voice_server(root, site, problems)
    names = source_names(root, problems)
    if names is not None:
        for relative in check_numbered_files(root, names, problems):
            data = read_bytes(root, relative, problems)
            if data is not None:
                check_region_list(data, relative, problems)
    data = read_bytes(root, CUSTOM_LIST_FILE, problems)
    if data is not None:
        check_region_list(data, CUSTOM_LIST_FILE, problems)
    check_pages(pages, published, problems)
    return problems


def main(arguments=None):
    parser = Parser(prog="check.py", description=__doc__.split("\n")[0])
    parser.add_argument("folder", help="the folder served as the site's root")
    parser.add_argument("--version", help="the program version the version file must carry")
    parser.add_argument("--site", help="the site's root URL (https://host[:port]), which the folder is served as")
    options = parser.parse_args(arguments)
    if options.version is not None and not VERSION.fullmatch(options.version):
        parser.error("--version %s is not a version of dot-separated numbers" % ascii(options.version))
    site = None
    if options.site is not None:
        try:
            site = site_root.parse(options.site)
        except ValueError as error:
            parser.error("--site: %s" % error)
    try:
        problems = check_site(options.folder, options.version, site)
    except (OSError, ValueError, RecursionError, MemoryError) as error:
        # Each check above says what is wrong with the files it reads; this
        # is for what none of them foresaw, still in one line.
        command.tell("check.py", "could not finish the check of %s: %s" % (shown_path(options.folder), error))
        return 1
    lines = ["warning: %s" % warning for warning in problems.warnings] + problems
    if problems:
        summary = "%d problem(s) in %s" % (len(problems), shown_path(options.folder))
        if command.report("check.py", lines, summary):
            print(summary, file=sys.stderr)
        return 1
    verdict = "%s: site is complete and well-formed" % shown_path(options.folder)
    command.report("check.py", lines + [verdict], verdict)
    return 0


if __name__ == "__main__":
    command.run("check.py", main)
