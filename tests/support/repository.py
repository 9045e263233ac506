"""Where the Python tests find the tree they test."""

from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
SITE_TOOLS = REPOSITORY / "site"
