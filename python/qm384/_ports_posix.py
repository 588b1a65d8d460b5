"""The serial ports of a Linux machine, read from sysfs, /dev, /proc and
/var/lock under a root (``/``, or another system's tree, or a test's).

Paths are given as the system names them ("/dev/ttyUSB0"); under another root
they are looked up there, symbolic links with absolute targets included. Two
paths lead to the same device when both character devices have the same
``st_rdev``, or else when they are the same file; a path that cannot be looked
up is the same only as itself, written alike.
"""
import os
import re
import stat
import sys
from typing import Dict, List, Mapping, Optional, Tuple

from ._ports_common import PORT_NUMBERS, Holder, Port

# What one path leads to: ("rdev", n), ("inode", dev, ino), or ("path", text).
Identity = Tuple[object, ...]

# Links followed in one lookup before it counts as a loop, as the kernel's limit.
_MAX_LINKS = 40

_LOCK_FOLDER = "/var/lock"


def device_for(number: int, environ: Mapping[str, str] = os.environ, root: str = "/") -> Optional[str]:
    """The device path that the library opens for port ``number``, or None for
    port 0 without ``QM384_COM0``."""
    named = environ.get("QM384_COM%d" % number, "")
    if named:
        return named
    if number == 0:
        return None
    usb = "/dev/ttyUSB%d" % (number - 1)
    return usb if _stat(root, usb) is not None else "/dev/ttyACM%d" % (number - 1)


def number_for(device: str, environ: Mapping[str, str] = os.environ, root: str = "/") -> Optional[int]:
    """The lowest port number that opens the same device as ``device``, or None."""
    return _numbers(root, environ).get(_identity(root, device))


def list_ports(root: str = "/", environ: Mapping[str, str] = os.environ) -> List[Port]:
    """The serial ports of this machine, sorted by device path: every
    ``ttyUSB*`` and ``ttyACM*`` in sysfs, and each existing device that a
    ``QM384_COM<n>`` variable of ``environ`` names (once per device)."""
    found: List[Tuple[str, Identity, str]] = []  # device path, identity, tty name
    for name in _sysfs_names(root):
        device = "/dev/" + name
        found.append((device, _identity(root, device), name))
    seen = {identity for _, identity, _ in found}
    for n in PORT_NUMBERS:
        device = environ.get("QM384_COM%d" % n, "")
        # A variable may name a device that is not there (yet): a list shows what exists.
        identity = _identity(root, device) if device and _stat(root, device) is not None else None
        if identity is not None and identity not in seen:
            seen.add(identity)
            found.append((device, identity, _tty_name(root, device)))
    numbers = _numbers(root, environ)
    stable = _stable_names(root)
    held = _held(root)
    return [
        Port(
            com=numbers.get(identity),
            device=device,
            stable=stable.get(identity),
            holders=tuple(sorted(held.get(identity, ()))),
            lock=lock_of(device, root)[1],
            **_usb(root, name),
        )
        for device, identity, name in sorted(found)
    ]


def holders_of(device: str, root: str = "/") -> Tuple[Holder, ...]:
    """The other processes that have the device open, where this user may see them."""
    return tuple(sorted(_held(root).get(_identity(root, device), ())))


def lock_of(device: str, root: str = "/") -> Tuple[str, Optional[int]]:
    """The UUCP lock file for the device (named after the file the device path
    leads to, as the library names it), and the pid in it when that process is
    alive and not this one."""
    name = "LCK.." + _tty_name(root, device)
    folder = _resolve(root, _LOCK_FOLDER) or _LOCK_FOLDER  # often a link to /run/lock
    path = _LOCK_FOLDER + "/" + name
    try:
        fd = os.open(_under(root, folder + "/" + name), os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError:
        return path, None
    try:
        data = os.read(fd, 31)
    except OSError:
        data = b""
    finally:
        os.close(fd)
    if len(data) == 4:  # a binary int, as some tools write it
        pid = int.from_bytes(data, sys.byteorder, signed=True)
    else:  # HDB: ten ASCII digits, leading spaces
        digits = re.match(rb" *([0-9]{1,10})", data)
        pid = int(digits.group(1)) if digits else 0
    return path, pid if pid > 0 and pid != os.getpid() and _alive(pid) else None


def _alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except PermissionError:
        return True  # someone else's process
    except (OSError, OverflowError):
        return False
    return True


def _under(root: str, path: str) -> str:
    return path if root == "/" else os.path.join(root, path.lstrip("/"))


def _resolve(root: str, path: str) -> Optional[str]:
    """Where path leads with every link followed, as the system names it; an
    absolute link target starts again from root. None for a loop."""
    pending = list(reversed(path.split("/")))
    done: List[str] = []
    links = 0
    while pending:
        part = pending.pop()
        if part in ("", "."):
            continue
        if part == "..":
            if done:
                done.pop()
            continue
        try:
            target = os.readlink(os.path.join(root, *done, part))
        except OSError:  # not a link, or not there
            done.append(part)
            continue
        links += 1
        if links > _MAX_LINKS:
            return None
        if target.startswith("/"):
            done = []
        pending.extend(reversed(target.split("/")))
    return "/" + "/".join(done)


def _stat(root: str, path: str) -> Optional[os.stat_result]:
    try:
        if root == "/":
            return os.stat(path)  # the kernel's own lookup, descriptors of /proc included
        real = _resolve(root, path)
        return None if real is None else os.lstat(_under(root, real))
    except (OSError, ValueError):
        return None


def _identity(root: str, path: str) -> Identity:
    found = _stat(root, path) if path.startswith("/") else None
    if found is None:
        return ("path", path)
    if stat.S_ISCHR(found.st_mode):
        return ("rdev", found.st_rdev)
    return ("inode", found.st_dev, found.st_ino)


def _tty_name(root: str, device: str) -> str:
    return os.path.basename(_resolve(root, device) or device)


def _first_line(path: str) -> Optional[str]:
    """The file's first line without its newline (sysfs attributes, comm), or None."""
    try:
        with open(path, "rb") as f:
            line = f.readline()
    except OSError:
        return None
    return line[:-1 if line.endswith(b"\n") else None].decode("utf-8", "replace")


def _listdir(root: str, folder: str) -> List[str]:
    try:
        return sorted(os.listdir(_under(root, folder)))
    except OSError:
        return []


def _sysfs_names(root: str) -> List[str]:
    return [n for n in _listdir(root, "/sys/class/tty") if re.fullmatch(r"tty(USB|ACM)[0-9]+", n)]


def _numbers(root: str, environ: Mapping[str, str]) -> Dict[Identity, int]:
    """The lowest port number of each device that some port number opens."""
    numbers: Dict[Identity, int] = {}
    for n in PORT_NUMBERS:
        device = device_for(n, environ, root)
        if device is not None:
            numbers.setdefault(_identity(root, device), n)
    return numbers


def _stable_names(root: str) -> Dict[Identity, str]:
    """The first /dev/serial/by-id link by name that leads to each device."""
    folder = "/dev/serial/by-id"
    names: Dict[Identity, str] = {}
    for name in _listdir(root, folder):
        identity = _identity(root, folder + "/" + name)
        if identity[0] != "path":  # a link to nothing names no device
            names.setdefault(identity, folder + "/" + name)
    return names


def _usb(root: str, name: str) -> Dict[str, object]:
    """Vendor, product and strings of the nearest USB device above the tty's
    device folder in sysfs; nothing when it has none."""
    here = _resolve(root, "/sys/class/tty/%s/device" % name)
    if here is None or not here.startswith("/sys/") or not os.path.isdir(_under(root, here)):
        return {}
    while not os.path.exists(_under(root, here + "/idVendor")):
        here = os.path.dirname(here)
        if not here.startswith("/sys/"):
            return {}  # not a USB device

    def attribute(file: str) -> Optional[str]:
        return _first_line(_under(root, here + "/" + file))

    def hex_id(file: str) -> Optional[int]:
        text = attribute(file)
        try:
            return int(text, 16) if text else None
        except ValueError:
            return None

    return {
        "vid": hex_id("idVendor"),
        "pid": hex_id("idProduct"),
        "manufacturer": attribute("manufacturer"),
        "product": attribute("product"),
        "serial": attribute("serial"),
    }


def _held(root: str) -> Dict[Identity, List[Holder]]:
    """The processes other than this one by each device one of their
    descriptors leads to, where this user may look."""
    own = os.getpid()
    held: Dict[Identity, List[Holder]] = {}
    for entry in _listdir(root, "/proc"):
        if not re.fullmatch(r"[0-9]+", entry) or int(entry) == own:
            continue
        fds = "/proc/%s/fd" % entry
        devices = {_identity(root, fds + "/" + fd) for fd in _listdir(root, fds)}
        if not devices:
            continue  # gone, or not ours to see
        holder = Holder(int(entry), _first_line(_under(root, "/proc/%s/comm" % entry)) or "")
        for identity in devices:
            held.setdefault(identity, []).append(holder)
    return held
