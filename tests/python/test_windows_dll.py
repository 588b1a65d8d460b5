"""The Windows DLL of this build, read as the package's loader reads it on
Windows: its machine, its four entries, and the ctypes loader it is bound with;
and the package run as a Windows interpreter runs it, as far as Linux can."""
import json
import os
import struct

import pytest

from qm384 import _binary, _loader
from conftest import run_python

DLL = os.environ["QM384_TEST_DLL"]

# The machine codes and optional-header magics of the two Windows builds.
WINDOWS_PYTHONS = {("i386", 32): (0x14C, 0x10B), ("x86-64", 64): (0x8664, 0x20B)}

# Before anything imports the package: the modules only POSIX has cannot be
# imported, sys.platform says Windows, winreg serves the SERIALCOMM key, and
# sys.executable is a python.exe of the machine under test.
AS_WINDOWS = r"""
import sys, types

POSIX_ONLY = {"grp", "fcntl", "termios", "pwd"}


class Refuse:
    def find_spec(self, name, path=None, target=None):
        if name in POSIX_ONLY:
            raise ModuleNotFoundError("No module named %r" % name, name=name)
        return None


sys.meta_path.insert(0, Refuse())
for name in POSIX_ONLY:  # the interpreter's start may have taken one already
    sys.modules.pop(name, None)
sys.platform = "win32"
sys.executable = PYTHON_EXE

SERIALCOMM = [(r"\Device\VCP0", "COM12"), (r"\Device\Serial0", "COM1"), (r"\Device\ProlificSerial0", "COM7")]


class Key:
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


winreg = types.ModuleType("winreg")
winreg.HKEY_LOCAL_MACHINE = 0x80000002


def open_key(key, sub_key):
    if (key, sub_key) != (winreg.HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM"):
        raise FileNotFoundError(2, "The system cannot find the file specified")
    return Key()


winreg.OpenKey = open_key
winreg.QueryInfoKey = lambda key: (0, len(SERIALCOMM), 0)
winreg.EnumValue = lambda key, k: SERIALCOMM[k] + (1,)
sys.modules["winreg"] = winreg
"""

USE = r"""
import json
import qm384
from qm384 import _loader

said = {"ports": [[p.com, p.device] for p in qm384.list_ports()], "caught": []}
for error in (
    qm384.OpenError(2, "The system cannot find the file specified.", r"\\.\COM9", 9, "no such port", winerror=2),
    qm384.RxError("Rx error, from COM9"),
    qm384.AlreadyOpenError("COM9 is open"),
):
    try:
        raise error
    except qm384.Error as e:
        said["caught"].append([type(e).__name__, str(e)])
try:
    qm384.open("/dev/ttyUSB0")
except ValueError as e:
    said["path"] = str(e)
try:
    _loader._check_file(DLL)
    said["check"] = "accepted"
except ValueError as e:
    said["check"] = str(e)
try:
    qm384.open(9)
except ImportError as e:
    said["open"] = str(e)
print(json.dumps(said))
"""


def python_exe(path, machine, bits):
    """The headers of a Windows python.exe for that machine: what the loader reads of it."""
    code, magic = WINDOWS_PYTHONS[(machine, bits)]
    data = bytearray(0x100)
    data[0:2] = b"MZ"
    struct.pack_into("<I", data, 0x3C, 0x80)
    data[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HH", data, 0x84, code, 0)
    struct.pack_into("<H", data, 0x80 + 20, 0xE0 if bits == 32 else 0xF0)
    struct.pack_into("<H", data, 0x80 + 24, magic)
    path.write_bytes(bytes(data))
    return str(path)


def test_the_dll_is_what_the_loader_accepts_on_windows():
    dll = _binary.describe(DLL)
    assert dll.format == "PE"
    assert (dll.machine, dll.bits) in WINDOWS_PYTHONS
    assert dll.exports == _loader.ENTRIES
    assert _loader.loader_kind("win32", dll.bits) == ("WinDLL" if dll.bits == 32 else "CDLL")


@pytest.mark.parametrize("same_machine", [True, False], ids=["its own python", "the other python"])
def test_the_package_as_windows_runs_it(tmp_path, same_machine):
    dll = _binary.describe(DLL, with_exports=False)
    machine, bits = (dll.machine, dll.bits) if same_machine else next(k for k in WINDOWS_PYTHONS if k[1] != dll.bits)
    python = python_exe(tmp_path / "python.exe", machine, bits)
    code = "PYTHON_EXE = %r\nDLL = %r\n" % (python, DLL) + AS_WINDOWS + USE
    # Folders where a service's runtime file would be, without one: the open goes on to the library.
    (tmp_path / "local" / "qm384").mkdir(parents=True)
    done = run_python(code, {"QM384_LIBRARY": DLL, "LOCALAPPDATA": str(tmp_path / "local"),
                             "ProgramData": str(tmp_path / "nowhere")})
    assert done.returncode == 0, done.stderr
    said = json.loads(done.stdout)
    assert said["ports"] == [[1, r"\\.\COM1"], [7, r"\\.\COM7"], [12, r"\\.\COM12"]]
    assert said["caught"] == [
        ["OpenError", r"cannot open COM9 (\\.\COM9): The system cannot find the file specified.: no such port"],
        ["RxError", "Rx error, from COM9"],
        ["AlreadyOpenError", "COM9 is open"],
    ]
    assert said["path"] == "on Windows a port is a number or COMn, not '/dev/ttyUSB0'"
    # The library is bound at the first open: the DLL is the candidate QM384_LIBRARY names, and
    # the file checks pass it or refuse it; Linux cannot map a PE file, so the open fails after them.
    tried = "  QM384_LIBRARY: %s: " % DLL
    assert said["open"].startswith("qm384: no usable qm384.dll; tried:\n") and tried in said["open"]
    if same_machine:
        assert said["check"] == "accepted"
        assert "built for" not in said["open"] and "not the qm384 library" not in said["open"]
    else:
        refused = "built for %s %d-bit (PE), but this Python is %s %d-bit" % (dll.machine, dll.bits, machine, bits)
        assert said["check"] == refused
        assert tried + refused in said["open"]


def test_linux_refuses_it_as_built_for_windows():
    dll = _binary.describe(DLL, with_exports=False)
    done = run_python("import qm384\nprint('imported', flush=True)\nqm384.library_path", {"QM384_LIBRARY": DLL})
    assert done.stdout == "imported\n", "the import does not bind the library"
    assert "QM384_LIBRARY: %s: built for %s %d-bit (PE), but this Python is" % (DLL, dll.machine, dll.bits) in done.stderr
