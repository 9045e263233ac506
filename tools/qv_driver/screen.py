"""The session's display (DISPLAY, set by scripts/wine-session): pictures of
it, and what a picture shows."""

import os
import subprocess


class Screen:
    def __init__(self):
        self.display = os.environ.get("DISPLAY")
        if not self.display:
            raise RuntimeError("no DISPLAY: run the suite through scripts/wine-session")

    def screenshot(self, png_path, rect=None):
        """Saves the screen, or the given rectangle of it, as a PNG."""
        command = ["/usr/bin/import", "-display", self.display, "-window", "root"]
        if rect is not None:
            command += ["-crop", f"{rect['width']}x{rect['height']}+{rect['left']}+{rect['top']}", "+repage"]
        subprocess.run(command + [str(png_path)], check=True, timeout=30)
        return str(png_path)


def dark_rows(png_path, rect, inset=3, threshold=128):
    """The rows of the rectangle (screen coordinates, inside a border of
    `inset` pixels) that hold at least one dark pixel, relative to its top."""
    width, height = rect["width"] - 2 * inset, rect["height"] - 2 * inset
    raw = subprocess.run(
        ["/usr/bin/convert", png_path, "-crop", f"{width}x{height}+{rect['left'] + inset}+{rect['top'] + inset}",
         "+repage", "-colorspace", "Gray", "-depth", "8", "gray:-"],
        check=True, capture_output=True, timeout=30).stdout
    return [row for row in range(height) if min(raw[row * width:(row + 1) * width]) < threshold]
