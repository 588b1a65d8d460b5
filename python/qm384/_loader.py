"""Finding and binding the driver library.

Looked for, in this order: the copy beside the package (bundled by the build),
the file named by ``QM384_LIBRARY``, then the system's loader by bare name
(``libqm384.so.1``; ``qm384.dll`` on Windows). A candidate that is not there is
passed over; the first that is there must be a library for this interpreter's
machine with exactly the four entries, or ImportError says what was tried. The
library is bound at the first call that needs it (:func:`bound`), not at import,
so that the ports and the exceptions work without it.
"""
import ctypes
import os
import sys
import threading
import warnings
from typing import Callable, List, Mapping, NamedTuple, Optional, Tuple

from . import _binary

ENTRIES = frozenset({"QM384_Open", "QM384_Close", "QM384_Read_Channel", "QM384_Read_All_Channel"})

PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))


class Candidate(NamedTuple):
    """One place the library is looked for."""

    where: str  # how the place was chosen, for messages
    name: str  # a path, or a bare name for the system's loader
    is_path: bool


def library_name(platform: str = sys.platform) -> str:
    """The library's file name on this platform."""
    return "qm384.dll" if platform == "win32" else "libqm384.so.1"


def loader_kind(platform: str = sys.platform, bits: int = ctypes.sizeof(ctypes.c_void_p) * 8) -> str:
    """The ctypes loader for the library: the 32-bit Windows DLL is stdcall
    (``WinDLL``); the 64-bit one and every other platform use the C convention."""
    return "WinDLL" if platform == "win32" and bits == 32 else "CDLL"


def candidates(
    environ: Mapping[str, str] = os.environ, platform: str = sys.platform, package_dir: str = PACKAGE_DIR
) -> List[Candidate]:
    """Where the library is looked for, in order."""
    name = library_name(platform)
    found = [Candidate("beside the package", os.path.join(package_dir, name), True)]
    named = environ.get("QM384_LIBRARY", "")
    if named:
        found.append(Candidate("QM384_LIBRARY", named, True))
    found.append(Candidate("the system's loader", name, False))
    return found


class Library:
    """The four entries of a loaded library, with their C types."""

    def __init__(self, handle: ctypes.CDLL, path: str) -> None:
        self.path = path
        u8, i16p, u8p = ctypes.c_uint8, ctypes.POINTER(ctypes.c_int16), ctypes.POINTER(ctypes.c_uint8)
        self.open = _entry(handle, "QM384_Open", [u8, ctypes.c_uint32])
        self.close = _entry(handle, "QM384_Close", [])
        self.read_channel = _entry(handle, "QM384_Read_Channel", [u8, i16p, u8p])
        self.read_all = _entry(handle, "QM384_Read_All_Channel", [i16p, u8p])


def _entry(handle: ctypes.CDLL, name: str, argtypes: list) -> Callable[..., int]:
    function = getattr(handle, name)
    function.argtypes = argtypes
    function.restype = ctypes.c_int
    return function


_bound: Optional[Library] = None
_binding = threading.Lock()


def bound() -> Library:
    """The library, bound at the first call; a failed attempt is made again at the next."""
    global _bound
    with _binding:
        if _bound is None:
            _bound = load()
        return _bound


def load(found: Optional[List[Candidate]] = None) -> Library:
    """Binds the first library found. Raises ImportError naming each place tried
    and why it failed."""
    tried: List[Tuple[Candidate, str]] = []
    for candidate in found if found is not None else candidates():
        if candidate.is_path and not os.path.exists(candidate.name):
            tried.append((candidate, "not there"))
            continue
        try:
            library = _bind(candidate)
        except (OSError, ValueError, AttributeError) as e:
            tried.append((candidate, str(e)))
            if candidate.is_path:
                break  # a file that is there but wrong is not passed over
            continue
        for passed, _ in tried:
            if passed.where == "QM384_LIBRARY":
                warnings.warn(
                    "qm384: QM384_LIBRARY names %s, which is not there; using %s" % (passed.name, library.path),
                    RuntimeWarning,
                    stacklevel=4,  # the caller of qm384.open() or of library_path
                )
        return library
    lines = "\n".join("  %s: %s: %s" % (c.where, c.name, why) for c, why in tried)
    raise ImportError("qm384: no usable %s; tried:\n%s" % (library_name(), lines))


def _bind(candidate: Candidate) -> Library:
    if candidate.is_path:
        _check_file(candidate.name)
    kind = getattr(ctypes, loader_kind())
    if sys.platform == "win32":
        handle = kind(candidate.name, use_last_error=True)
    else:
        handle = kind(candidate.name, use_errno=True)
    path = candidate.name if candidate.is_path else _mapped_path(handle, candidate.name)
    if path is not None and not candidate.is_path:
        _check_file(path)
    missing = sorted(e for e in ENTRIES if not hasattr(handle, e))
    if missing:
        raise ValueError("not the qm384 library: no " + ", ".join(missing))
    return Library(handle, path or candidate.name)


def _check_file(path: str) -> None:
    """Refuses a file built for another machine, or exporting other entries."""
    library = _binary.describe(path)
    own = _binary.describe(sys.executable, with_exports=False)
    if (library.format, library.machine, library.bits) != (own.format, own.machine, own.bits):
        raise ValueError(
            "built for %s %d-bit (%s), but this Python is %s %d-bit"
            % (library.machine, library.bits, library.format, own.machine, own.bits)
        )
    if library.exports is not None and library.exports != ENTRIES:
        missing, extra = sorted(ENTRIES - library.exports), sorted(library.exports - ENTRIES)
        why = ["no " + ", ".join(missing)] if missing else []
        why += ["also exports " + ", ".join(extra[:5]) + (", ..." if len(extra) > 5 else "")] if extra else []
        raise ValueError("not the qm384 library: " + "; ".join(why))


def _mapped_path(handle: ctypes.CDLL, name: str) -> Optional[str]:
    """Where the system's loader found the library, when the system says."""
    if sys.platform == "win32":
        buffer = ctypes.create_unicode_buffer(32768)
        size = ctypes.windll.kernel32.GetModuleFileNameW(  # type: ignore[attr-defined]
            ctypes.c_void_p(handle._handle), buffer, len(buffer)
        )
        return buffer.value if size else None
    try:
        with open("/proc/self/maps", encoding="utf-8") as maps:
            for line in maps:
                path = line.split(maxsplit=5)[-1].strip()
                if os.path.basename(path).startswith(name):
                    return path
    except OSError:
        pass
    return None
