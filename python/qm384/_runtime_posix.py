"""POSIX: where ``qm384 serve`` leaves its runtime file, whether a client may
trust it, and which device it names (``st_rdev``).

The folders: ``$RUNTIME_DIRECTORY`` (a service under systemd), else
``$XDG_RUNTIME_DIR/qm384`` (the user's own service), and ``/run/qm384`` (the
system service). A file is trusted when it and its folder belong to this user,
to root, or (in /run/qm384) to the service user ``qm384``, and neither may be
written by group or others: whoever could write it could send this process's
readings, and its token, elsewhere.
"""
import errno
import os
import pwd
import stat
from typing import Any, List, Mapping, Optional, Set

SYSTEM_FOLDER = "/run/qm384"
SERVICE_USER = "qm384"

# More than any runtime file holds; a bigger one is not one.
_MAX_BYTES = 1 << 20


class Untrusted(Exception):
    """Why a runtime file that is there is not used."""


def runtime_folders(environ: Mapping[str, str]) -> List[str]:
    """The folders looked in, in order."""
    folders = []
    given = environ.get("RUNTIME_DIRECTORY", "")
    xdg = environ.get("XDG_RUNTIME_DIR", "")
    if given:
        folders.append(given.split(":")[0])  # systemd joins several with ':'; ours is the first
    elif xdg:
        folders.append(os.path.join(xdg, "qm384"))
    if SYSTEM_FOLDER not in folders:
        folders.append(SYSTEM_FOLDER)
    return folders


def read_trusted(path: str) -> Optional[str]:
    """The file's text; None when it is not there. Raises :class:`Untrusted`."""
    folder = os.path.dirname(path)
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except (FileNotFoundError, NotADirectoryError):
        return None
    except OSError as e:
        if e.errno == errno.ELOOP:
            raise Untrusted("it is a symbolic link") from None
        raise Untrusted("cannot read it: %s" % e.strerror) from None
    try:
        owners = _trusted_owners(folder)
        _check(os.stat(folder), owners, "its folder %s" % folder, stat.S_ISDIR)
        _check(os.fstat(fd), owners, "it", stat.S_ISREG)
    except BaseException:
        os.close(fd)
        raise
    with os.fdopen(fd, "rb") as f:
        data = f.read(_MAX_BYTES + 1)
    if len(data) > _MAX_BYTES:
        raise Untrusted("it is too big to be one")
    return data.decode("utf-8", "replace")


def _trusted_owners(folder: str) -> Set[int]:
    owners = {os.geteuid(), 0}
    if os.path.abspath(folder) == SYSTEM_FOLDER:
        try:
            owners.add(pwd.getpwnam(SERVICE_USER).pw_uid)
        except KeyError:
            pass
    return owners


def _check(info: os.stat_result, owners: Set[int], what: str, kind: Any) -> None:
    if not kind(info.st_mode):
        raise Untrusted("%s is not a %s" % (what, "folder" if kind is stat.S_ISDIR else "plain file"))
    if info.st_uid not in owners:
        raise Untrusted("%s belongs to %s, not to you or root" % (what, _user_name(info.st_uid)))
    if info.st_mode & (stat.S_IWGRP | stat.S_IWOTH):
        raise Untrusted("others may write %s (%s)" % (what, stat.filemode(info.st_mode)))


def _user_name(uid: int) -> str:
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return "uid %d" % uid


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
    """Whether the runtime file's converter reads the device that the port names."""
    rdev = converter.get("rdev")
    if not isinstance(rdev, int) or isinstance(rdev, bool) or not device:
        return False
    try:
        info = os.stat(device)
    except (OSError, ValueError):
        return False
    return stat.S_ISCHR(info.st_mode) and info.st_rdev == rdev
