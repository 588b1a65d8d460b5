"""POSIX: where ``qm384 serve`` leaves its runtime file, whether a client may
trust it, and which device it names (``st_rdev``).

The folders: ``$RUNTIME_DIRECTORY`` (a service under systemd),
``$XDG_RUNTIME_DIR/qm384`` (the user's own service) and ``/run/qm384`` (the
system service, and root's own). A file is trusted when it and its folder belong to this user,
to root, or (in /run/qm384) to the service user ``qm384``, and neither may be
written by group or others: whoever could write it could send this process's
readings, and its token, elsewhere.
"""
import os
import pwd
import stat
from typing import Any, List, Mapping, Optional, Set

SYSTEM_FOLDER = "/run/qm384"
SERVICE_USER = "qm384"

# More than any runtime file holds: what is read of a bigger one is not one.
_MAX_BYTES = 1 << 20


class Untrusted(Exception):
    """Why a runtime file that is there is not used."""


def runtime_folders(environ: Mapping[str, str]) -> List[str]:
    """The folders looked in, in order: a service's under systemd, the user's
    own (root's is the system's), the system service's."""
    given = environ.get("RUNTIME_DIRECTORY", "").split(":")[0]  # systemd joins several with ':'
    xdg = environ.get("XDG_RUNTIME_DIR", "")
    user = os.path.join(xdg, "qm384") if xdg else SYSTEM_FOLDER if os.geteuid() == 0 else ""
    folders: List[str] = []
    for folder in (given, user, SYSTEM_FOLDER):
        if folder and folder not in folders:
            folders.append(folder)
    return folders


def read_trusted(path: str) -> Optional[str]:
    """The file's text; None when there is no such plain file (a link is not
    followed). Raises :class:`Untrusted`."""
    folder = os.path.dirname(path)
    try:
        folder_info = os.lstat(folder)
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        info = os.fstat(fd)
        data = os.read(fd, _MAX_BYTES) if stat.S_ISREG(info.st_mode) else None
    finally:
        os.close(fd)
    if data is None:
        return None
    owners = _trusted_owners(folder)
    if not stat.S_ISDIR(folder_info.st_mode):
        raise Untrusted("%s is not a folder" % folder)
    _check(folder, folder_info, owners)
    _check(path, info, owners)
    return data.decode("utf-8", "replace")


def _trusted_owners(folder: str) -> Set[int]:
    owners = {os.geteuid(), 0}
    if folder == SYSTEM_FOLDER:
        try:
            owners.add(pwd.getpwnam(SERVICE_USER).pw_uid)
        except KeyError:
            pass
    return owners


def _check(path: str, info: os.stat_result, owners: Set[int]) -> None:
    if info.st_uid not in owners:
        raise Untrusted("%s belongs to %s, not to you or root" % (path, _user_name(info.st_uid)))
    if info.st_mode & (stat.S_IWGRP | stat.S_IWOTH):
        raise Untrusted("%s may be changed by others (mode %04o)" % (path, stat.S_IMODE(info.st_mode)))


def _user_name(uid: int) -> str:
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return str(uid)


def alive(pid: int) -> bool:
    """Whether the process is there (another user's included)."""
    try:
        os.kill(pid, 0)
    except PermissionError:
        return True
    except (OSError, OverflowError):
        return False
    return True


def same_device(converter: Mapping[str, Any], number: int, device: str) -> bool:
    """Whether the runtime file's converter reads the device that the port names:
    the device as the service opened it, or as its names lead now (a replugged
    adapter, or a pseudo-terminal made anew, has another number under the same name)."""
    ours = _rdev(device)
    if ours is None:
        return False
    rdev = converter.get("rdev")
    if isinstance(rdev, int) and not isinstance(rdev, bool) and rdev == ours:
        return True
    return any(_rdev(converter.get(name)) == ours for name in ("device", "stable"))


def _rdev(device: Any) -> Optional[int]:
    """The device number of a character device, or None."""
    if not isinstance(device, str) or not device:
        return None
    try:
        info = os.stat(device)
    except (OSError, ValueError):
        return None
    return info.st_rdev if stat.S_ISCHR(info.st_mode) else None
