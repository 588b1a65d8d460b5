"""Where the library is looked for, in order, and what is refused when it is bound."""
import os
import shutil

import pytest

import qm384
from qm384 import _loader
from conftest import LIBRARY, run_python

STAGED = os.path.dirname(qm384.__file__)
BUNDLED = os.path.join(STAGED, "libqm384.so.1")


@pytest.fixture(scope="module")
def places(tmp_path_factory):
    """A copy of the package without the library beside it, a folder that the
    system's loader searches, and files that are not the library."""
    root = tmp_path_factory.mktemp("loader")
    bare = root / "bare"
    shutil.copytree(STAGED, bare / "qm384", ignore=shutil.ignore_patterns("libqm384.so*", "__pycache__"))
    system = root / "system"
    system.mkdir()
    shutil.copy(LIBRARY, system / "libqm384.so.1")
    text = root / "notes.txt"
    text.write_text("not a library\n")
    return {"bare": str(bare), "system": str(system), "text": str(text)}


# Imports the package, then binds the library by its first look at library_path.
BIND = """
import qm384
try:
    print(qm384.library_path)
except ImportError as e:
    print('ImportError', e)
"""


def import_qm384(places, package, library=None, system=False, code=BIND):
    """Runs code in a fresh interpreter; what it printed (with what it warned)."""
    env = {
        "PYTHONPATH": places["bare"] if package == "bare" else os.path.dirname(STAGED),
        "QM384_LIBRARY": library,
        "LD_LIBRARY_PATH": places["system"] if system else None,
    }
    done = run_python(code, env)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip() + ("\n" + done.stderr.strip() if done.stderr.strip() else "")


FOREIGN = os.environ.get("QM384_TEST_FOREIGN", "")


@pytest.mark.parametrize(
    "package, library, system, bound",
    [
        ("staged", "/nowhere/libqm384.so.1", True, "bundled"),  # beside the package comes first
        ("bare", LIBRARY, True, LIBRARY),  # then QM384_LIBRARY
        ("bare", None, True, "system"),  # then the system's loader
        ("bare", "/nowhere/libqm384.so.1", True, "system"),  # a variable naming nothing is passed over
    ],
)
def test_search_order(places, package, library, system, bound):
    found, *warned = import_qm384(places, package, library, system).splitlines()
    expected = {"bundled": BUNDLED, "system": os.path.join(places["system"], "libqm384.so.1")}.get(bound, bound)
    assert os.path.realpath(found) == os.path.realpath(expected)
    # Passing over a QM384_LIBRARY that names nothing is said; the bundled copy takes it from the start.
    if package == "bare" and library and not os.path.exists(library):
        assert "QM384_LIBRARY names %s, which is not there; using %s" % (library, found) in "\n".join(warned)
    else:
        assert warned == []


@pytest.mark.parametrize(
    "library, reason",
    [
        (os.environ["QM384_TEST_CLOSE_ONLY"], "not the qm384 library: no QM384_Open, QM384_Read_All_Channel, QM384_Read_Channel"),
        (os.environ["QM384_TEST_EXTRA_EXPORT"], "not the qm384 library: also exports QM384_Reset"),
        ("text", "not a shared library"),
        (FOREIGN, "built for i386 32-bit (ELF), but this Python is x86-64 64-bit"),
    ],
    ids=["missing entries", "an extra entry", "not a library", "another machine"],
)
def test_a_wrong_library_is_refused_not_passed_over(places, library, reason):
    if not library:
        pytest.skip("no 32-bit library was built on this machine")
    library = places.get(library, library)
    found = import_qm384(places, "bare", library, system=True)
    assert found.startswith("ImportError")
    assert "QM384_LIBRARY: %s: %s" % (library, reason) in found
    assert "the system's loader" not in found, "the system's library is not taken in its place"


# Without a library: the ports and the exceptions work; the first open says what was tried,
# and so does library_path afterwards.
WITHOUT = """
import qm384
print(type(qm384.list_ports()).__name__)
try:
    raise qm384.OpenError(2, "No such file or directory", "/dev/ttyUSB9", 10)
except qm384.Error as e:
    print(e)
try:
    qm384.open(1)
except ImportError as e:
    print('ImportError', e)
""" + BIND


def test_nothing_found_names_every_place_tried(places):
    found = import_qm384(places, "bare", "/nowhere/libqm384.so.1", code=WITHOUT)
    ports, error, *said = found.splitlines()
    assert ports == "list"
    assert error == "cannot open COM10 (/dev/ttyUSB9): No such file or directory"
    tried = [
        "ImportError qm384: no usable libqm384.so.1; tried:",
        "  beside the package: %s: not there" % os.path.join(places["bare"], "qm384", "libqm384.so.1"),
        "  QM384_LIBRARY: /nowhere/libqm384.so.1: not there",
        "  the system's loader: libqm384.so.1: libqm384.so.1: cannot open shared object file",
    ]
    for lines in (said[:4], said[4:]):  # at the open, and again at library_path
        assert lines[:3] == tried[:3]
        assert lines[3].startswith(tried[3])
    assert len(said) == 8


@pytest.mark.parametrize(
    "platform, bits, name, kind",
    [
        ("win32", 32, "qm384.dll", "WinDLL"),  # the 32-bit DLL is stdcall
        ("win32", 64, "qm384.dll", "CDLL"),
        ("linux", 64, "libqm384.so.1", "CDLL"),
        ("linux", 32, "libqm384.so.1", "CDLL"),
    ],
)
def test_which_file_and_which_loader_on_each_platform(platform, bits, name, kind):
    assert _loader.library_name(platform) == name
    assert _loader.loader_kind(platform, bits) == kind
    package = r"C:\Python39\Lib\site-packages\qm384" if platform == "win32" else "/site/qm384"
    found = _loader.candidates({"QM384_LIBRARY": r"D:\kit\qm384.dll"}, platform, package)
    assert [(c.where, c.name, c.is_path) for c in found] == [
        ("beside the package", os.path.join(package, name), True),
        ("QM384_LIBRARY", r"D:\kit\qm384.dll", True),
        ("the system's loader", name, False),
    ]
    assert [c.where for c in _loader.candidates({"QM384_LIBRARY": ""}, platform, package)] == [
        "beside the package",
        "the system's loader",
    ]
