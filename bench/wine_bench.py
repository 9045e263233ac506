#!/usr/bin/python3
"""The Wine benchmarks: each runs the program's own code and its floor in the
same Wine prefix against the local site (tools/site_server.py over HTTPS on
loopback) and prints a markdown section with the medians and their ratios.
Figures only; nothing passes or fails on a time. Runs inside
scripts/wine-session, which gives it the project's Wine environment and a
display of its own."""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WINE_LIBRARY = os.path.join(ROOT, "scripts", "lib", "wine.sh")
BODY_SIZE = 64 * 1024 * 1024
MIB = 1024 * 1024
sys.path.insert(0, os.path.join(ROOT, "tools"))
from qv_driver.controls import INSTALL  # noqa: E402
from qv_driver.driver import Driver, DriverError  # noqa: E402
from qv_driver.ui import IDCANCEL, IDOK, Snapshot  # noqa: E402
from qv_driver.wine import Prefix  # noqa: E402
from site_server import SiteServer  # noqa: E402

STARTUP_PATHS = ["/Quorvane/versioninfo.json", "/Quorvane/announcer.txt", "/Quorvane/bcl.ini",
                 "/Quorvane/srclist.json"]
ANNOUNCEMENT = "欢迎使用Quorvane".encode("gbk")
MAIN_TITLE = "Quorvane"
RESULT_TITLE, SUCCESS_HEAD = "安装结果：", "安装成功!"
WAIT_LIMIT_MS = 120000
CLOSE_LIMIT_MS = 30000
SOURCE_LIST = "测试源一§测试源二".encode("gbk")
# A region list of the usual shape and size: a dozen regions, Chinese names.
REGION_LIST = json.dumps({"CurrentRegionIdx": 0, "Regions": [
    {"$type": "StaticHttpRegionInfo, Assembly-CSharp", "Name": "测试服务器%d" % i, "PingServer": "play%d.localhost" % i,
     "Servers": [{"Name": "Http-1", "Ip": "https://play%d.localhost" % i, "Port": 22023, "UseDtls": False,
                  "Players": 0, "ConnectionFailures": 0}], "TargetServer": None, "TranslateName": 1003}
    for i in range(12)]}, ensure_ascii=False)


class Bench:
    def __init__(self, build, work, version, port):
        if not os.environ.get("WINEPREFIX") or not os.environ.get("DISPLAY"):
            raise RuntimeError("run the Wine benchmarks through scripts/wine-session")
        self.build = os.path.abspath(build)
        self.work = os.path.abspath(work)
        self.prefix = Prefix()
        os.makedirs(self.work, exist_ok=True)
        self.tls = os.path.join(self.work, "tls")
        self.port, self.version = port, version
        self.site = None
        self.serve(0)
        subprocess.run(["bash", WINE_LIBRARY, "qv_trust_ca", os.path.join(self.tls, "ca.crt"),
                        self.program("tools/qv_import_ca.exe")], check=True, timeout=300)
        self.driver = Driver(dict(os.environ), self.program("tools/qv_driver.exe"))

    def serve(self, rtt_ms):
        """The site again on the program's port, that many milliseconds of
        round trip away."""
        if self.site:
            self.site.stop()
        self.site = SiteServer(routes=[{"path": "/bench/64m", "generated": BODY_SIZE}] + ui_routes(self.version),
                               tls_dir=self.tls, listeners=[("https", self.port)], rtt_ms=rtt_ms)

    def program(self, relative):
        return os.path.join(self.build, relative)

    def wine(self, program, *args, timeout=300):
        result = subprocess.run(["wine", program, *args], capture_output=True, text=True, errors="replace",
                                timeout=timeout)
        return result.returncode, result.stdout

    def stop(self):
        self.driver.quit()
        self.site.stop()
        subprocess.run(["wineserver", "-w"], timeout=120, check=False)

    def url(self, path):
        return self.site.url(path)


def figures(output):
    """The key=value line that the bench programs print."""
    for line in output.splitlines():
        if line.startswith("bytes="):
            return {k: float(v) for k, v in re.findall(r"(\w+)=([-\d.]+)", line)}
    raise RuntimeError("no figures in the output:\n" + output)


def medians(results):
    """Each figure's median over the runs."""
    return {key: statistics.median(r[key] for r in results) for key in results[0]}


def median_of(runs, measure):
    return medians([measure() for _ in range(runs)])


def fetch_run(bench, program, args, expected_bytes):
    """One run of a program that fetches and prints the floor's figures."""
    code, output = bench.wine(program, *args)
    result = figures(output)
    if code != 0 or result["bytes"] != expected_bytes:
        raise RuntimeError("%s failed (exit %d):\n%s" % (os.path.basename(program), code, output))
    return result


def http_get_section(bench, runs):
    url = bench.url("/bench/64m")
    programs = os.path.join(bench.build, "bench")
    floor = median_of(runs, lambda: fetch_run(bench, os.path.join(programs, "qv_wininet_get.exe"), [url], BODY_SIZE))
    own = median_of(runs, lambda: fetch_run(bench, os.path.join(programs, "qv_http_get_bench.exe"), [url], BODY_SIZE))
    lines = ["## http_get under Wine", "",
             "One GET of a 64 MiB body over HTTPS from the local site on loopback, median of %d runs." % runs,
             "Floor: a bare WinINet loop in the same Wine (the same request, InternetReadFile with",
             "1 MiB chunks). Peak memory is the process's peak private bytes (and peak working set)",
             "divided by the body size.", "",
             "| program | ms | MiB/s | x floor throughput | peak private / body | peak working set / body |",
             "|---|---|---|---|---|---|"]
    floor_rate = BODY_SIZE / MIB / (floor["fetch_ms"] / 1000)
    for name, result in (("bare WinINet loop (floor)", floor), ("http_get", own)):
        rate = BODY_SIZE / MIB / (result["fetch_ms"] / 1000)
        lines.append("| %s | %.0f | %.1f | %.2f | %.2f | %.2f |" % (
            name, result["fetch_ms"], rate, rate / floor_rate, result["peak_private"] / BODY_SIZE,
            result["peak_working_set"] / BODY_SIZE))
    return lines


def ui_routes(version):
    return [{"path": "/Quorvane/versioninfo.json", "body": version.encode("ascii")},
            {"path": "/Quorvane/announcer.txt", "body": ANNOUNCEMENT},
            {"path": "/Quorvane/bcl.ini", "body": b"https://voice.localhost"},
            {"path": "/Quorvane/srclist.json", "body": SOURCE_LIST},
            {"path": "/Quorvane/scrbase/0.json", "body": REGION_LIST.encode("utf-8")}]


class GameData:
    """The game has run before: its data folder exists, so Install makes one write."""

    def __init__(self, prefix):
        self.folder = prefix.local_low / "Innersloth" / "Among Us"
        self.folder.mkdir(parents=True, exist_ok=True)
        self.region_list = self.folder / "regionInfo.json"


def ui_run(bench, mode, program, *args):
    """One run timed by the driver, looking each millisecond: from the
    process's creation to its first box, to that box gone after it was
    answered at once with Cancel (which leaves any game running), and to the
    window shown alone; in mode install, then from the Install click to the
    success box."""
    driver = bench.driver
    pid = driver.start(" ".join('"%s"' % argument for argument in (bench.prefix.windows_path(program),) + args))
    try:
        first, answered, shown = driver.timed_start(pid, MAIN_TITLE, IDCANCEL, WAIT_LIMIT_MS)
        result = {"first_box_ms": first["ms"], "box_closed_ms": answered["ms"], "window_ms": shown["ms"],
                  "install_ms": timed_install(driver, pid, shown["window"]) if mode == "install" else 0.0}
        driver.close(shown["window"])
        if driver.wait_exit(pid, CLOSE_LIMIT_MS) is None:
            raise RuntimeError("it did not end within %d s of its window's closing" % (CLOSE_LIMIT_MS / 1000))
    except (DriverError, RuntimeError) as error:
        raise RuntimeError("%s of %s failed: %s" % (mode, os.path.basename(program), error)) from None
    finally:
        driver.kill(pid)
    return result


def timed_install(driver, pid, window):
    """From the Install click, the button's BN_CLICKED posted to the shown
    window once the program waits for input, to the success box, which is
    then answered."""
    clicked, result = driver.timed_click(pid, window, INSTALL, WAIT_LIMIT_MS)
    box = Snapshot(driver.windows(pid)).boxes[0]
    if box.title != RESULT_TITLE or not box.body.startswith(SUCCESS_HEAD):
        raise RuntimeError("Install showed %r: %r, not its success box" % (box.title, box.body))
    driver.answer(pid, IDOK)
    return result["ms"] - clicked["ms"]


def startup_section(bench, runs):
    program = bench.program("app/test-site/quorvane.exe")
    floor_args = [bench.program("bench/qv_wininet_get.exe"), "--box-after", "2", "--window"] + [
        bench.url(path) for path in STARTUP_PATHS]
    floors, owns, floors_with_controls = [], [], []
    # Interleaved, so that a drift of the machine's speed falls on all three.
    for _ in range(runs):
        floors.append(ui_run(bench, "startup", *floor_args))
        floors_with_controls.append(ui_run(bench, "startup", *floor_args, "--common-controls"))
        owns.append(ui_run(bench, "startup", program))
    floor, own, floor_with_controls = (medians(results) for results in (floors, owns, floors_with_controls))
    row = "| %s | %.0f | %.0f | %.0f | %.2f |"
    return ["## Start-up under Wine", "",
            "From the process's creation to the main window being visible, against the local site over",
            "HTTPS on loopback, median of %d runs, in the project's Wine environment (the same as the" % runs,
            "tests') on a private display. The site serves the program's own version (no update box)",
            "and a one-line announcement. Both programs are timed from outside by the same driver",
            "(tools/driver), looking each millisecond: to the first box (after the version and the",
            "announcement requests), to that box gone after it was answered at once with Cancel, and to",
            "the window visible (after the voice-server and source-list requests as well). The driver",
            "runs through all the runs, so each program starts in a Wine session that is already up, as",
            "a user's starts in a running Windows. Floor: a bare WinINet program doing the",
            "same work and nothing else: the same four HTTPS requests in the same order, the same",
            "task-modal box between the second and the third, then a window of the same size.", "",
            "| program | to first box, ms | box gone, ms | to window, ms | window x floor |", "|---|---|---|---|---|",
            row % ("four requests, one box, a window (floor)", floor["first_box_ms"], floor["box_closed_ms"],
                   floor["window_ms"], 1.0),
            row % ("the floor, after loading the common controls 6", floor_with_controls["first_box_ms"],
                   floor_with_controls["box_closed_ms"], floor_with_controls["window_ms"],
                   floor_with_controls["window_ms"] / floor["window_ms"]),
            row % ("quorvane.exe", own["first_box_ms"], own["box_closed_ms"], own["window_ms"],
                   own["window_ms"] / floor["window_ms"]),
            "", "quorvane.exe against the floor that loads the common controls too: %.2f." % (
                own["window_ms"] / floor_with_controls["window_ms"])]


def install_section(bench, runs):
    game = GameData(bench.prefix)
    region_list = REGION_LIST.encode("utf-8")
    windows_target = bench.prefix.windows_path(game.folder / "floor-regionInfo.json")
    floor = median_of(runs, lambda: fetch_run(bench, bench.program("bench/qv_wininet_get.exe"),
                                              [bench.url("/Quorvane/scrbase/0.json"), "--write", windows_target],
                                              len(region_list)))

    def install_run():
        game.region_list.unlink(missing_ok=True)
        result = ui_run(bench, "install", bench.program("app/test-site/quorvane.exe"))
        if game.region_list.read_bytes() != region_list:
            raise RuntimeError("Install did not write the region list whole")
        return result

    own = median_of(runs, install_run)
    return ["## Install under Wine", "",
            "From the Install click (the button's BN_CLICKED posted to the shown main window) to the",
            "success box, median of %d runs; a %d-byte region list of twelve regions from the local" % (
                runs, len(region_list)),
            "site over HTTPS, written into an existing game data folder. Install also starts the hidden",
            "attribute-clearing command and converts the list for the box. Floor: one bare WinINet GET",
            "of the same resource plus one file write, timed inside the floor program from before",
            "InternetOpenA to after the write. The floor is a fresh process, so its figure includes",
            "WinINet's first-use set-up, which the program has paid during start-up: a ratio below 1",
            "means that, not a faster request.", "",
            "| program | ms | x floor |", "|---|---|---|",
            "| one request plus one file write (floor) | %.0f | 1.00 |" % floor["fetch_ms"],
            "| Install, click to success box | %.0f | %.2f |" % (own["install_ms"],
                                                              own["install_ms"] / floor["fetch_ms"])]


# How long the player reads the announcement before answering it, in the
# distance rows: long enough for a start-up's remaining downloads at 300 ms.
READING_S = 2.0
RTTS_MS = (0, 100, 300)


def distance_run(bench, program, read_first):
    """One run of the program or of a floor at the site's distance: to its
    first box, from that box's answer (after `read_first` seconds) to the
    window, from an Install click to its box, and the connections the site
    accepted meanwhile."""
    driver = bench.driver
    connections = bench.site.connections()
    pid = driver.start(" ".join('"%s"' % a for a in (bench.prefix.windows_path(program[0]),) + tuple(program[1:])))
    try:
        first = driver.wait_for(pid, "box_or_window", WAIT_LIMIT_MS, MAIN_TITLE)
        time.sleep(read_first)
        answered, shown = driver.calls([("answer", pid, IDCANCEL, WAIT_LIMIT_MS),
                                        ("wait_for", pid, "window", WAIT_LIMIT_MS, MAIN_TITLE)],
                                       timeout=WAIT_LIMIT_MS / 1000 + 10)
        result = {"first_box_ms": first["ms"], "window_after_answer_ms": shown["ms"] - answered["ms"]}
        driver.close(shown["window"])
        if driver.wait_exit(pid, CLOSE_LIMIT_MS) is None:
            raise RuntimeError("it did not end within %d s of its window's closing" % (CLOSE_LIMIT_MS / 1000))
    except (DriverError, RuntimeError) as error:
        raise RuntimeError("a distance run of %s failed: %s" % (os.path.basename(program[0]), error)) from None
    finally:
        driver.kill(pid)
    result["connections"] = bench.site.connections() - connections
    return result


def distance_install_run(bench):
    """The program's Install at the site's distance, clicked once its start
    is over: click to box, and the connections of the start and the Install."""
    driver = bench.driver
    connections = bench.site.connections()
    pid = driver.start('"%s"' % bench.prefix.windows_path(bench.program("app/test-site/quorvane.exe")))
    try:
        _, _, shown = driver.timed_start(pid, MAIN_TITLE, IDCANCEL, WAIT_LIMIT_MS)
        install_ms = timed_install(driver, pid, shown["window"])
        driver.close(shown["window"])
        driver.wait_exit(pid, CLOSE_LIMIT_MS)
    except DriverError as error:
        raise RuntimeError("an Install at a distance failed: %s" % error) from None
    finally:
        driver.kill(pid)
    return {"install_ms": install_ms, "connections": bench.site.connections() - connections}


def distance_section(bench, runs):
    own = [bench.program("app/test-site/quorvane.exe")]
    floor = [bench.program("bench/qv_wininet_get.exe"), "--keep", "--window"]
    urls = [bench.url(path) for path in STARTUP_PATHS]
    list_url = bench.url("/Quorvane/scrbase/0.json")
    lines = ["## At a distance, under Wine", "",
             "The site behind an added round-trip time (tools/site_server.py --rtt-ms: half of it each way",
             "for every byte, a whole one for each TCP handshake, below TLS), medians of %d runs, each" % runs,
             "program and its floors interleaved. The player reads the announcement for %.0f s before" % READING_S,
             "answering it. Floors, bare WinINet programs on one kept connection doing only what must come",
             "one after another: to the first box, a TLS connection and the version and announcement",
             "requests; from the answer to the window, a window shown once every download is done; for",
             "Install, one request on a kept connection, timed inside the floor program. Connections: what",
             "the site accepted for a start and one Install.", "",
             "| RTT, ms | to first box, ms (floor) | x | answer to window, ms (floor) | Install, ms (floor) | x "
             "| connections (floor) |",
             "|---|---|---|---|---|---|---|"]
    for rtt in RTTS_MS:
        bench.serve(rtt)
        owns, first_floors, window_floors, installs, install_floors = [], [], [], [], []
        for _ in range(runs):
            first_floors.append(distance_run(bench, floor + ["--box-after", "2"] + urls, 0))
            window_floors.append(distance_run(bench, floor + ["--box-after", "4"] + urls, READING_S))
            owns.append(distance_run(bench, own, READING_S))
            installs.append(distance_install_run(bench))
            install_floors.append(fetch_run(bench, floor[0], ["--keep", list_url, list_url],
                                            len(REGION_LIST.encode("utf-8"))))
        own_m, first_floor, window_floor, install, install_floor = (
            medians(results) for results in (owns, first_floors, window_floors, installs, install_floors))
        lines.append("| %d | %.0f (%.0f) | %.2f | %.0f (%.0f) | %.0f (%.0f) | %.2f | %d (1) |" % (
            rtt, own_m["first_box_ms"], first_floor["first_box_ms"], own_m["first_box_ms"] / first_floor["first_box_ms"],
            own_m["window_after_answer_ms"], window_floor["window_after_answer_ms"], install["install_ms"],
            install_floor["last_ms"], install["install_ms"] / install_floor["last_ms"], install["connections"]))
    bench.serve(0)
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--windows-build", required=True, help="cross build with QUORVANE_BENCH=ON")
    parser.add_argument("--version", required=True, help="the program's version, which the site serves")
    parser.add_argument("--port", required=True, type=int, help="the port of the site its quorvane.exe was built for")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sections", default="http_get,startup,install,distance",
                        help="comma-separated: http_get, startup, install, distance")
    args = parser.parse_args()
    sections = args.sections.split(",")
    bench = Bench(args.windows_build, os.path.join(args.windows_build, "bench-run"), args.version, args.port)
    lines = []
    try:
        if "http_get" in sections:
            lines += http_get_section(bench, args.runs) + [""]
        if "startup" in sections:
            lines += startup_section(bench, args.runs) + [""]
        if "install" in sections:
            lines += install_section(bench, args.runs) + [""]
        if "distance" in sections:
            lines += distance_section(bench, args.runs) + [""]
    finally:
        bench.stop()
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
