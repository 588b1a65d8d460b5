"""Windows: the error of the last failing call, its message, and what to do."""
import ctypes
from typing import Optional

# Windows error codes of CreateFile on a COM port.
_HINTS = {
    2: "no such port (see qm384.list_ports())",
    5: "it is in use by another program (Windows opens a port for one program at a time)",
}


def last_error() -> Optional[int]:
    """GetLastError as the library's last failing call left it."""
    return ctypes.get_last_error()  # type: ignore[attr-defined]


def system_message(number: int) -> str:
    return ctypes.FormatError(number).strip()  # type: ignore[attr-defined]


def open_hint(number: Optional[int], device: str) -> str:
    """What to do about a port that would not open."""
    return _HINTS.get(number or 0, "")
