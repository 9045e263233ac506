"""Fixtures of the end-to-end suite.

The suite runs inside scripts/wine-session, which gives it a freshly made
Wine prefix and a display of its own. One maker site over HTTPS serves the
whole session, on the port compiled into the suite's quorvane.exe; before
each test the user's folders in the prefix are reset and the site's routes
set back to their defaults. Each test starts quorvane.exe through the driver
and ends it, or has it killed, afterwards."""

import shutil
from pathlib import Path
from urllib.parse import urlsplit

import pytest

from e2e_data import default_routes, voice_server_address
from nginx_site import NginxSite
from qv_driver.driver import Driver
from qv_driver.screen import Screen
from qv_driver.ui import IDCANCEL, App
from qv_driver.wine import TOOLS_FOLDER, Prefix
from site_server import PortTaken, SiteServer
from development_ca import make_test_ca


def pytest_addoption(parser):
    group = parser.getgroup("quorvane")
    group.addoption("--build-dir", required=True, help="the Windows build folder")
    group.addoption("--quorvane", required=True, help="quorvane.exe")
    group.addoption("--driver", required=True, help="qv_driver.exe")
    group.addoption("--recorder", required=True, help="qv_url_recorder.exe")
    group.addoption("--stand-in-game", required=True, help="qv_stand_in_game.exe")
    group.addoption("--file-locker", required=True, help="qv_file_locker.exe")
    group.addoption("--site", required=True, help="the maker site root compiled into quorvane.exe")
    group.addoption("--program-version", required=True, help="the program's version")
    group.addoption("--import-ca", required=True, help="qv_import_ca.exe")
    group.addoption("--system", default="zh_CN",
                    help="the players' system the session's prefix stands for (zh_CN, zh_TW, en_US, profile)")
    group.addoption("--account", default="", help="the account name the prefix was made for, when not the usual")
    group.addoption("--web-server", default="site", choices=["site", "nginx"],
                    help="what serves the maker site: the suite's own server, or Debian's nginx (then only the "
                         "tests marked web_server run)")


def pytest_configure(config):
    config.addinivalue_line("markers", "systems(*names): runs only in the sessions for these systems")
    config.addinivalue_line("markers", "web_server: needs nothing of the site but its files, and runs against nginx too")


def pytest_collection_modifyitems(config, items):
    """A test marked for some systems is left out of the other sessions."""
    system = config.getoption("--system")
    nginx = config.getoption("--web-server") == "nginx"
    kept, left_out = [], []
    for item in items:
        marker = item.get_closest_marker("systems")
        elsewhere = marker and system not in marker.args
        (left_out if elsewhere or (nginx and not item.get_closest_marker("web_server")) else kept).append(item)
    if left_out:
        config.hook.pytest_deselected(items=left_out)
        items[:] = kept


class Config:
    def __init__(self, options):
        self.build_dir = Path(options.getoption("--build-dir")).resolve()
        self.quorvane = options.getoption("--quorvane")
        self.driver = options.getoption("--driver")
        self.recorder = options.getoption("--recorder")
        self.stand_in_game = options.getoption("--stand-in-game")
        self.file_locker = options.getoption("--file-locker")
        self.site_root = options.getoption("--site")
        self.version = options.getoption("--program-version").encode("ascii")
        self.import_ca = options.getoption("--import-ca")
        self.system = options.getoption("--system")
        self.web_server = options.getoption("--web-server")
        self.account = options.getoption("--account")
        parts = urlsplit(self.site_root)
        if parts.scheme != "https" or parts.hostname not in ("localhost", "127.0.0.1"):
            raise pytest.UsageError("the suite serves the maker site on https://localhost:PORT only")
        self.site_port = parts.port or 443
        self.voice_server_address = voice_server_address(self.site_root)
        self.work = self.build_dir / "e2e"
        self.artefacts = self.work / "screenshots"


@pytest.fixture(scope="session")
def config(pytestconfig):
    return Config(pytestconfig)


@pytest.fixture(scope="session")
def certificates(config):
    """The test CA's folder: ca.crt, server.crt and server.key, and the rest
    that tools/development_ca.py makes."""
    return Path(make_test_ca(str(config.work / "ca")))


def pytest_sessionstart(session):
    """The site's port is compiled into the suite's quorvane.exe, so it
    cannot move: when something else holds it, say so once."""
    config = Config(session.config)
    try:
        probe = SiteServer(listeners=[("http", config.site_port)])
    except PortTaken as error:
        pytest.exit(f"the end-to-end site's port {config.site_port}, compiled into the suite's quorvane.exe, "
                    f"is taken by another program ({error}); end that program, or reconfigure the build with "
                    f"-DQV_TEST_SITE_PORT=<a free port>", returncode=3)
    probe.stop()


@pytest.fixture
def locker_exe(config):
    return config.file_locker


@pytest.fixture(scope="session")
def site(config, certificates):
    if config.web_server == "nginx":
        server = NginxSite(config.work / "nginx", config.site_port, certificates / "server.crt",
                           certificates / "server.key")
    else:
        server = SiteServer(tls_dir=str(certificates), listeners=[("https", config.site_port)])
    yield server
    server.stop()



class Session:
    """What the tests share: the prepared prefix, the driver in it, the
    tools' Windows paths and the recorder's log."""

    def __init__(self, config, certificates):
        self.config = config
        self.screen = Screen()
        self.prefix = Prefix()
        self.prefix.trust_ca(certificates / "ca.crt", config.import_ca)
        self.tools = self.prefix.install_tools({
            "quorvane": config.quorvane, "driver": config.driver, "recorder": config.recorder,
            "game": config.stand_in_game})
        self.opened_log = self.prefix.unix_path(str(TOOLS_FOLDER / "opened.txt"))
        self.prefix.register_url_recorder(self.tools["recorder"], str(TOOLS_FOLDER / "opened.txt"))
        self.work_folder = self.prefix.unix_path(str(TOOLS_FOLDER / "work"))
        self.games_folder = self.prefix.unix_path(str(TOOLS_FOLDER / "games"))
        self.driver = Driver(self.prefix.env, self.tools["driver"],
                             log=config.work / f"wine-output-{self.prefix.path.name}.log")
        # The user's temporary folder, asked of a program in the prefix, in
        # UTF-16: cmd's "echo %TEMP%" would bring it through the console's
        # code page, which cannot spell every account name.
        self.temp = self.prefix.unix_path(self.driver.environment_variable("TEMP"))

    def opened_addresses(self):
        if not self.opened_log.exists():
            return []
        return self.opened_log.read_text(encoding="utf-8").splitlines()

    def reset_user_folders(self):
        for folder in (self.prefix.roaming, self.prefix.local_low, self.temp, self.work_folder,
                       self.games_folder):
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir(parents=True)
        self.opened_log.unlink(missing_ok=True)

    def close(self):
        self.driver.quit()
        self.prefix.stop()


@pytest.fixture(scope="session")
def session(config, site, certificates):
    config.artefacts.mkdir(parents=True, exist_ok=True)
    shared = Session(config, certificates)
    yield shared
    shared.close()


class Launcher:
    def __init__(self, session, site):
        self.session = session
        self.site = site
        self.started = []

    def start(self, environment=None):
        """Starts quorvane.exe in its working folder, with the variables in
        `environment` set; the caller meets the start-up boxes itself."""
        tools = self.session.tools
        pid = self.session.driver.start(f'"{tools["quorvane"]}"', self.session.prefix.windows_path(
            self.session.work_folder), environment)
        app = App(self.session.driver, pid, self.session.screen, self.session.config.artefacts)
        self.started.append(pid)
        return app

    def start_to_main(self, announcement_answer=IDCANCEL, environment=None):
        """Starts the program, answers the announcement and waits for the
        main window; returns the App with the shown window."""
        return self.start(environment).through_announcement(announcement_answer)

    def start_game(self, folder_name="game"):
        """Starts a stand-in game from its own folder, as "Among Us.exe"."""
        folder = self.session.games_folder / folder_name
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copy2(self.session.config.stand_in_game, folder / "Among Us.exe")
        windows_exe = self.session.prefix.windows_path(folder / "Among Us.exe")
        pid = self.session.driver.start(f'"{windows_exe}"', self.session.prefix.windows_path(folder))
        self.started.append(pid)
        return pid

    def stop_all(self):
        for pid in self.started:
            self.session.driver.kill(pid)


@pytest.fixture
def launcher(session, site, config):
    session.reset_user_folders()
    site.reset(default_routes(config.site_root, config.version))
    started = Launcher(session, site)
    yield started
    started.stop_all()


class Files:
    """The game's and BetterCrewLink's files in the test prefix."""

    def __init__(self, session):
        self.game_data = session.prefix.local_low / "Innersloth" / "Among Us"
        self.region_list = self.game_data / "regionInfo.json"
        self.settings = self.game_data / "settings.amogus"
        self.config = session.prefix.roaming / "bettercrewlink" / "config.json"

    def put(self, path, data):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


@pytest.fixture
def files(launcher, session):
    return Files(session)


@pytest.fixture
def servers():
    """Site servers a test starts besides the session's, stopped after it."""
    started = []
    yield started
    for server in started:
        server.stop()
