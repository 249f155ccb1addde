"""What the Python module's tests compare it with: the program and the test
songs of a build folder (MIDIMACRO_BUILD, build/ by default), whose
python/ folder is the module under test (make test-python puts it on
PYTHONPATH)."""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("MIDIMACRO_BUILD", ROOT / "build")).resolve()


@pytest.fixture(scope="session")
def program():
    path = BUILD / "midimacro"
    assert path.is_file(), f"{path} is not built"
    return path


def _made_by(tool, folder):
    subprocess.run([str(BUILD / "tests" / tool), str(folder)], check=True)
    return folder


@pytest.fixture(scope="session")
def web_fixtures(tmp_path_factory):
    """The web page's test songs (web/test/make_fixtures.cpp)."""
    return _made_by("make_web_fixtures", tmp_path_factory.mktemp("web-fixtures"))


@pytest.fixture(scope="session")
def damaged_files(tmp_path_factory):
    """The damaged-file table: (path, what is damaged, the reader's line)."""
    folder = _made_by("make_damaged_files", tmp_path_factory.mktemp("damaged"))
    rows = (line.split("\t") for line in (folder / "table.tsv").read_text().splitlines())
    return [(folder / name, what, message) for name, what, message in rows]
