"""POSIX: the error of the last failing call, its message, and what to do."""
import ctypes
import errno
import grp
import os
import stat
from typing import Optional

from ._ports_posix import holders_of, list_ports, lock_of


def last_error() -> Optional[int]:
    """errno as the library's last failing call left it."""
    return ctypes.get_errno()


def system_message(number: int) -> str:
    return os.strerror(number)


def open_hint(number: Optional[int], device: str) -> str:
    """What to do about a port that would not open."""
    if number in (errno.EACCES, errno.EPERM):
        return _permission_hint(device)
    if number == errno.EBUSY:
        return _busy_hint(device)
    if number in (errno.ENOENT, errno.ENODEV, errno.ENXIO):
        # Never the one that failed: it may exist and still not open as a device.
        ports = ["COM%s %s" % ("?" if p.com is None else p.com, p.device) for p in list_ports()
                 if p.device != device]
        return "no such device; ports here: " + ", ".join(ports) if ports else "no such device, and no serial ports here"
    if number == errno.ENOTTY:
        return "it is not a serial port"
    return ""


def _busy_hint(device: str) -> str:
    why = ["%s (pid %d)" % (h.name, h.pid) for h in holders_of(device)]
    lock, pid = lock_of(device)
    if pid is not None:
        why.append("held by the lock file %s of process %d" % (lock, pid))
    return "it is in use by another program" + (": " + ", ".join(why) if why else "")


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
