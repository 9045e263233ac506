"""The session's Wine prefix (WINEPREFIX and the rest of the environment
come from scripts/wine-session, made by scripts/lib/wine.sh): the user's
folders in it, the suite's CA trusted, and a recorder standing in for the
browser."""

import contextlib
import os
import shutil
import subprocess
from pathlib import Path, PureWindowsPath

REPOSITORY = Path(__file__).resolve().parents[2]
WINE_LIBRARY = REPOSITORY / "scripts" / "lib" / "wine.sh"
TOOLS_FOLDER = PureWindowsPath(r"C:\qv-e2e")


def wine_path(unix_path, prefix=None):
    """The Windows path by which the prefix's programs reach a Unix path:
    through the drive whose folder holds it nearest, as the prefix's
    dosdevices map them (Z: is the Unix root in every prefix). Read here
    rather than asked of winepath, a Wine program that may start the
    prefix's server and leave it holding the pipe its answer comes on."""
    devices = Path(prefix or os.environ["WINEPREFIX"]) / "dosdevices"
    target = Path(unix_path).resolve()
    nearest = None
    for link in devices.iterdir():
        if len(link.name) != 2 or link.name[1] != ":":
            continue
        try:
            relative = target.relative_to(link.resolve())
        except ValueError:
            continue
        if nearest is None or len(relative.parts) < len(nearest[1].parts):
            nearest = (link.name.upper(), relative)
    if nearest is None:
        raise RuntimeError(f"no drive of the prefix {devices.parent} reaches {unix_path}")
    return str(PureWindowsPath(nearest[0] + "\\", *nearest[1].parts))


class Prefix:
    def __init__(self):
        if not os.environ.get("WINEPREFIX"):
            raise RuntimeError("no WINEPREFIX: run the suite through scripts/wine-session")
        self.env = dict(os.environ)
        self.path = Path(self.env["WINEPREFIX"])
        users = [p for p in (self.path / "drive_c" / "users").iterdir() if p.name != "Public" and p.is_dir()]
        if len(users) != 1:
            raise RuntimeError(f"cannot tell the prefix's user among {users}")
        self.profile = users[0]
        self.roaming = self.profile / "AppData" / "Roaming"
        self.local_low = self.profile / "AppData" / "LocalLow"

    def unix_path(self, windows_path):
        path = PureWindowsPath(windows_path)
        drive = path.drive.rstrip(":").lower()
        return self.path / "dosdevices" / f"{drive}:" / Path(*path.parts[1:])

    def windows_path(self, unix_path):
        return wine_path(unix_path, self.path)

    def wine(self, *arguments, timeout=120):
        return subprocess.run(["wine", *arguments], env=self.env, timeout=timeout, check=True,
                              capture_output=True)

    def trust_ca(self, ca_file, import_ca_exe):
        subprocess.run(["bash", str(WINE_LIBRARY), "qv_trust_ca", str(ca_file), str(import_ca_exe)], env=self.env,
                       timeout=120, check=True)

    def install_tools(self, tools):
        """Copies the given programs into the prefix's tool folder; returns
        their Windows paths by name."""
        folder = self.unix_path(str(TOOLS_FOLDER))
        folder.mkdir(parents=True, exist_ok=True)
        placed = {}
        for name, source in tools.items():
            target = folder / Path(source).name
            shutil.copy2(source, target)
            placed[name] = str(TOOLS_FOLDER / target.name)
        return placed

    def register_url_recorder(self, recorder_exe, log_windows_path):
        """The shell opens http and https addresses with the class key's
        open command (HKCR, which is HKLM\\Software\\Classes here)."""
        command = f'"{recorder_exe}" "{log_windows_path}" "%1"'
        escaped = command.replace("\\", "\\\\").replace('"', '\\"')
        lines = ["REGEDIT4", ""]
        for scheme in ("http", "https"):
            for root in ("HKEY_LOCAL_MACHINE\\Software\\Classes", "HKEY_CURRENT_USER\\Software\\Classes"):
                lines += [f"[{root}\\{scheme}\\shell\\open\\command]", f'@="{escaped}"', ""]
        reg_file = self.unix_path(str(TOOLS_FOLDER)) / "settings.reg"
        reg_file.write_text("\r\n".join(lines), encoding="ascii")
        self.wine("regedit", "/S", self.windows_path(reg_file))

    @contextlib.contextmanager
    def roaming_folder_at(self, windows_path):
        """The user's roaming folder (CSIDL_APPDATA) is `windows_path`
        meanwhile: the User Shell Folders value the system reads it from,
        which Wine expands itself rather than from the environment."""
        key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
        listed = self.wine("reg", "query", key, "/v", "AppData").stdout.decode("utf-8", "replace")
        line = next(line for line in listed.splitlines() if line.strip().startswith("AppData"))
        _, kind, before = line.split(None, 2)
        self.wine("reg", "add", key, "/v", "AppData", "/t", "REG_SZ", "/d", windows_path, "/f")
        try:
            yield
        finally:
            self.wine("reg", "add", key, "/v", "AppData", "/t", kind, "/d", before.strip(), "/f")

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=30, check=False)
