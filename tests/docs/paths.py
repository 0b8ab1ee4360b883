"""Where the tests find the source tree, the build and its programs (set by
tests/docs/CMakeLists.txt)."""

import os
from pathlib import Path

SOURCE = Path(os.environ["VELMORA_SOURCE_DIR"])
BUILD = Path(os.environ["VELMORA_BUILD_DIR"])
VELMORA = Path(os.environ["VELMORA_BIN"])
VELMORA_CHECK = Path(os.environ["VELMORA_CHECK_BIN"])
MAN_DIR = Path(os.environ["VELMORA_MAN_DIR"])
LAB = SOURCE / "scripts" / "lab"
