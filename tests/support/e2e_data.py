"""What the end-to-end suite's maker site serves by default, and the
player's files the tests put in place before the program runs."""

# The suite's usual lists are short enough for the success box to show them
# whole, as they are: lines of at most 80 columns, 30 rows of the box at most.
REGION_LIST = ('{\r\n'
               '  "CurrentRegionIdx": 0,\r\n'
               '  "Regions": [\r\n'
               '    {\r\n'
               '      "$type": "StaticHttpRegionInfo, Assembly-CSharp",\r\n'
               '      "Name": "测试服务器",\r\n'
               '      "PingServer": "play.localhost",\r\n'
               '      "Servers": [\r\n'
               '        {\r\n'
               '          "Name": "Http-1",\r\n'
               '          "Ip": "http://play.localhost",\r\n'
               '          "Port": 22023,\r\n'
               '          "UseDtls": false\r\n'
               '        }\r\n'
               '      ],\r\n'
               '      "TranslateName": 1003\r\n'
               '    }\r\n'
               '  ]\r\n'
               '}\r\n').encode("utf-8")
OTHER_REGION_LIST = b'{"CurrentRegionIdx":0,"Regions":[{"Name":"Second source"}]}'
CUSTOM_REGION_LIST = b'{"CurrentRegionIdx":0,"Regions":[{"Name":"Custom default"}]}'
VOICE_SERVER = b"https://voice.quorvane.localhost"
ANNOUNCEMENT = "欢迎使用Quorvane测试站点"
SOURCE_NAMES = ["测试源一", "测试源二"]

VERSION_PATH = "/Quorvane/versioninfo.json"
ANNOUNCEMENT_PATH = "/Quorvane/announcer.txt"
VOICE_SERVER_ADDRESS_PATH = "/Quorvane/bcl.ini"
VOICE_SERVER_PATH = "/Quorvane/bclserver.txt"
SOURCE_LIST_PATH = "/Quorvane/srclist.json"
SCRBASE_0 = "/Quorvane/scrbase/0.json"


def default_routes(site_root, version):
    """The maker site as the program expects it, for the program of this
    version; bcl.ini names the voice server's file on the same site."""
    return {
        "/": "<html><body>Quorvane maker site</body></html>",
        "/quorvane": "<html><body>Download Quorvane</body></html>",
        VERSION_PATH: version,
        ANNOUNCEMENT_PATH: ANNOUNCEMENT.encode("gbk"),
        VOICE_SERVER_ADDRESS_PATH: voice_server_address(site_root).encode("ascii"),
        VOICE_SERVER_PATH: VOICE_SERVER,
        SOURCE_LIST_PATH: "§".join(SOURCE_NAMES).encode("gbk"),
        SCRBASE_0: REGION_LIST,
        "/Quorvane/scrbase/1.json": OTHER_REGION_LIST,
        "/Quorvane/serverlist.json": CUSTOM_REGION_LIST,
    }


def voice_server_address(site_root):
    """Where the site's bcl.ini points: the address the voice-server box
    shows and a patch's box names."""
    return f"{site_root}{VOICE_SERVER_PATH}"


# The player's own files, which a failed action must leave as they were.
OLD_REGION_LIST = b'{"CurrentRegionIdx":0,"Regions":[{"Name":"the player\'s own list"}]}'
SETTINGS = b"\x01\x02settings of the game\x00\xff"
OLD_SERVER = b"https://old.voice.localhost"
# BetterCrewLink's usual config.
BCL_CONFIG = ('{\n\t"alwaysOnTop": false,\n\t"serverURL": "https://bettercrewl.ink",\n\t"pushToTalkShortcut": "V",\n'
              '\t"natFix": false\n}').encode("utf-8")


def config_with(server_url, bom=b"", line_end=b"\n"):
    """A BetterCrewLink config naming `server_url`, in the given form."""
    lines = [b"{", b'  "language": "zh",', b'  "serverURL": "' + server_url + b'",', b'  "pushToTalk": false',
             b"}"]
    return bom + line_end.join(lines) + line_end
