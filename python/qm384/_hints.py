"""What the system said when a port failed, and what the user can do about it."""
import ctypes
import errno
import grp
import os
import stat
import sys
from typing import Optional

from .ports import holders_of, list_ports

# Windows error codes of CreateFile on a COM port.
_WINDOWS_HINTS = {
    2: "no such port (see qm384.list_ports())",
    5: "it is in use by another program (Windows opens a port for one program at a time)",
}


def last_error() -> Optional[int]:
    """The error that the library's last failing call left (errno; GetLastError on Windows)."""
    return ctypes.get_last_error() if sys.platform == "win32" else ctypes.get_errno()  # type: ignore[attr-defined]


def strerror(number: Optional[int]) -> str:
    """The system's message for an error number."""
    if not number:
        return "failed, and the system gave no reason"
    if sys.platform == "win32":
        return ctypes.FormatError(number).strip()  # type: ignore[attr-defined]
    return os.strerror(number)


def open_hint(number: Optional[int], device: str) -> str:
    """What to do about a port that would not open."""
    if sys.platform == "win32":
        return _WINDOWS_HINTS.get(number or 0, "")
    if number in (errno.EACCES, errno.EPERM):
        return _permission_hint(device)
    if number == errno.EBUSY:
        holders = ", ".join("%s (pid %d)" % (h.name, h.pid) for h in holders_of(device) if h.pid != os.getpid())
        return "it is in use by another program" + (": " + holders if holders else "")
    if number in (errno.ENOENT, errno.ENODEV, errno.ENXIO):
        ports = ["COM%s %s" % ("?" if p.com is None else p.com, p.device) for p in list_ports()]
        return "no such device; ports here: " + ", ".join(ports) if ports else "no such device, and no serial ports here"
    if number == errno.ENOTTY:
        return "it is not a serial port"
    return ""


def _permission_hint(device: str) -> str:
    try:
        info = os.stat(device)
        group = grp.getgrgid(info.st_gid).gr_name
    except (OSError, KeyError):
        return "you may not open it; ask for access to it (usually the group dialout)"
    mode = stat.filemode(info.st_mode)
    return (
        "you may not open it: it belongs to the group %s (%s); join it with "
        "'sudo usermod -aG %s $USER' and log in again" % (group, mode, group)
    )
