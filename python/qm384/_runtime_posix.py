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

from ._service_trust import ListeningSocket, ServiceFacts
from ._service_trust import believed as _believed
from ._service_trust import url_port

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


def believed(data: Mapping[str, Any], path: str) -> bool:
    """Whether the file's pid is the serve that wrote it (see _service_trust)."""
    try:
        owner = os.lstat(path).st_uid
    except OSError:
        return False
    return _believed(service_facts(data["pid"], data["url"], str(owner)))


def service_facts(pid: int, url: str, owner: str) -> ServiceFacts:
    """What /proc tells of the pid and of the sockets listening on this machine."""
    f = ServiceFacts(owner, url_port(url) or 0)
    proc = "/proc/%d" % pid
    uid = _process_uid(proc)
    if uid is None:
        return f
    f.process, f.process_user, f.program = True, str(uid), _program_name(proc)
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        f.listening += _listening(table)
    f.holds = _socket_inodes(proc)
    return f


def _process_uid(proc: str) -> Optional[int]:
    try:
        with open(proc + "/status") as status:
            for line in status:
                if line.startswith("Uid:"):
                    return int(line.split()[2])  # the effective one
    except (OSError, ValueError, IndexError):
        pass
    return None


def _program_name(proc: str) -> str:
    # The program file's name (readable for our own processes), else the kernel's short name.
    try:
        target = os.readlink(proc + "/exe")
    except OSError:
        try:
            with open(proc + "/comm") as comm:
                return comm.readline().rstrip("\n")
        except OSError:
            return ""
    if target.endswith(" (deleted)"):  # replaced by an upgrade while it runs
        target = target[: -len(" (deleted)")]
    return os.path.basename(target)


def _listening(table: str) -> List[ListeningSocket]:
    found: List[ListeningSocket] = []
    try:
        with open(table) as lines:
            next(lines, None)  # the header
            for line in lines:
                fields = line.split()
                if len(fields) >= 10 and fields[3] == "0A":  # LISTEN
                    port = int(fields[1].rsplit(":", 1)[1], 16)
                    found.append(ListeningSocket(port, fields[7], int(fields[9])))
    except (OSError, ValueError, IndexError):
        pass
    return found


def _socket_inodes(proc: str) -> Optional[List[int]]:
    # None when its descriptors may not be looked at (another user's).
    try:
        names = os.listdir(proc + "/fd")
    except OSError:
        return None
    inodes: List[int] = []
    for name in names:
        try:
            target = os.readlink(proc + "/fd/" + name)
        except OSError:
            continue
        if target.startswith("socket:[") and target.endswith("]"):
            inodes.append(int(target[8:-1]))
    return inodes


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
