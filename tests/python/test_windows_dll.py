"""The Windows DLL of this build, read as the package's loader reads it on
Windows: its machine, its four entries, and the ctypes loader it is bound with."""
import os

from qm384 import _binary, _loader
from conftest import run_python

DLL = os.environ["QM384_TEST_DLL"]


def test_the_dll_is_what_the_loader_accepts_on_windows():
    dll = _binary.describe(DLL)
    assert dll.format == "PE"
    assert (dll.machine, dll.bits) in (("i386", 32), ("x86-64", 64))
    assert dll.exports == _loader.ENTRIES
    assert _loader.loader_kind("win32", dll.bits) == ("WinDLL" if dll.bits == 32 else "CDLL")


def test_linux_refuses_it_as_built_for_windows():
    dll = _binary.describe(DLL, with_exports=False)
    said = run_python("import qm384", {"QM384_LIBRARY": DLL}).stderr
    assert "QM384_LIBRARY: %s: built for %s %d-bit (PE), but this Python is" % (DLL, dll.machine, dll.bits) in said
