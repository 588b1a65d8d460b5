"""The serial ports of this machine, and which device a port number names.

On Linux the ports come from sysfs (every ``ttyUSB*`` and ``ttyACM*``, and each
device that a ``QM384_COM<n>`` variable names), each with the port number that
the library maps to it, its ``/dev/serial/by-id`` link, its USB identity and the
processes that hold it. On Windows they come from the registry's SERIALCOMM key.
"""
import os
import re
import sys
from typing import Dict, Iterator, List, Mapping, NamedTuple, Optional, Tuple

#: Port numbers the library takes.
PORT_NUMBERS = range(256)


class Holder(NamedTuple):
    """A process that has a port open."""

    pid: int
    name: str


class Port(NamedTuple):
    """One serial port, as ``qm384 list`` shows it."""

    #: The port number that opens it (the lowest, when several do), or None.
    com: Optional[int]
    #: The device path ("/dev/ttyUSB0"; "\\\\.\\COM3" on Windows).
    device: str
    #: Its stable name under /dev/serial/by-id, when it has one.
    by_id: Optional[str] = None
    #: USB vendor and product id, when it is a USB device.
    vid: Optional[int] = None
    pid: Optional[int] = None
    manufacturer: Optional[str] = None
    product: Optional[str] = None
    serial: Optional[str] = None
    #: The processes that have it open, where this user may see them.
    holders: Tuple[Holder, ...] = ()

    @property
    def usb_id(self) -> Optional[str]:
        """"vvvv:pppp" in hex, as lsusb writes it, or None."""
        if self.vid is None or self.pid is None:
            return None
        return "%04x:%04x" % (self.vid, self.pid)


def device_for(number: int, environ: Mapping[str, str] = os.environ, root: str = "/") -> Optional[str]:
    """The device path that the library opens for port ``number`` on POSIX, or
    None for port 0 without ``QM384_COM0``."""
    named = environ.get("QM384_COM%d" % number, "")
    if named:
        return named
    if number == 0:
        return None
    usb = "/dev/ttyUSB%d" % (number - 1)
    return usb if os.path.exists(_under(root, usb)) else "/dev/ttyACM%d" % (number - 1)


def list_ports(root: str = "/", environ: Mapping[str, str] = os.environ) -> List[Port]:
    """The serial ports of this machine, sorted by device path.

    ``root`` is where ``/sys``, ``/dev`` and ``/proc`` are read from (another
    system's tree, or a test's); ``environ`` is where ``QM384_COM<n>`` is read.
    """
    if sys.platform == "win32":
        return _windows_ports()
    devices = set(_sysfs_devices(root))
    devices.update(v for k, v in environ.items() if re.fullmatch(r"QM384_COM\d+", k) and v)
    numbers = _numbers_by_device(root, environ)
    holders = _holders(root)
    by_id = _by_id_links(root)
    ports = []
    for device in sorted(devices):
        real = _real(root, device)
        usb = _usb_attributes(root, os.path.basename(device))
        ports.append(
            Port(
                com=numbers.get(real),
                device=device,
                by_id=by_id.get(real),
                holders=tuple(sorted(holders.get(real, ()))),
                **usb,
            )
        )
    return ports


def holders_of(device: str, root: str = "/") -> Tuple[Holder, ...]:
    """The processes that have the device open, where this user may see them."""
    return tuple(sorted(_holders(root).get(_real(root, device), ())))


def _under(root: str, path: str) -> str:
    return os.path.join(root, path.lstrip("/")) if root != "/" else path


def _real(root: str, device: str) -> str:
    # Devices under /dev are looked up in root; any other path (a pty named in
    # the environment) is taken as it is.
    if device.startswith("/dev/"):
        return os.path.realpath(_under(root, device))
    return os.path.realpath(device)


def _sysfs_devices(root: str) -> Iterator[str]:
    try:
        names = os.listdir(_under(root, "/sys/class/tty"))
    except OSError:
        return
    for name in names:
        if re.fullmatch(r"tty(USB|ACM)\d+", name):
            yield "/dev/" + name


def _numbers_by_device(root: str, environ: Mapping[str, str]) -> Dict[str, int]:
    numbers: Dict[str, int] = {}
    for n in PORT_NUMBERS:
        device = device_for(n, environ, root)
        if device is not None:
            numbers.setdefault(_real(root, device), n)
    return numbers


def _by_id_links(root: str) -> Dict[str, str]:
    folder = _under(root, "/dev/serial/by-id")
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return {}
    return {os.path.realpath(os.path.join(folder, n)): "/dev/serial/by-id/" + n for n in reversed(names)}


def _usb_attributes(root: str, name: str) -> Dict[str, object]:
    """Vendor, product and strings of the USB device above the tty, from sysfs."""
    sysfs = os.path.realpath(_under(root, "/sys"))
    here = os.path.realpath(_under(root, "/sys/class/tty/%s/device" % name))
    while here.startswith(sysfs + os.sep) and not os.path.exists(os.path.join(here, "idVendor")):
        here = os.path.dirname(here)
    if not here.startswith(sysfs + os.sep):
        return {}

    def attribute(file: str) -> Optional[str]:
        try:
            with open(os.path.join(here, file), encoding="utf-8", errors="replace") as f:
                return f.read().strip()
        except OSError:
            return None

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


def _holders(root: str) -> Dict[str, List[Holder]]:
    """Every open device file of every process that may be looked at, by real path."""
    proc = _under(root, "/proc")
    held: Dict[str, List[Holder]] = {}
    try:
        pids = [p for p in os.listdir(proc) if p.isdigit()]
    except OSError:
        return held
    for pid in pids:
        fds = os.path.join(proc, pid, "fd")
        try:
            with open(os.path.join(proc, pid, "comm"), encoding="utf-8", errors="replace") as f:
                name = f.read().strip()
            targets = {_link(os.path.join(fds, fd)) for fd in os.listdir(fds)}
        except OSError:
            continue  # gone, or not ours to see
        for target in targets:
            if target.startswith("/dev/"):
                held.setdefault(_real(root, target), []).append(Holder(int(pid), name))
    return held


def _link(path: str) -> str:
    try:
        return os.readlink(path)
    except OSError:
        return ""  # closed meanwhile (the descriptor that lists them, for one)


def _windows_ports() -> List[Port]:
    import winreg  # only on Windows

    ports = []
    try:
        key = winreg.OpenKey(winreg.HKEY_LOCAL_MACHINE, r"HARDWARE\DEVICEMAP\SERIALCOMM")
    except OSError:
        return ports
    with key:
        for k in range(winreg.QueryInfoKey(key)[1]):
            _, value, _ = winreg.EnumValue(key, k)
            found = re.fullmatch(r"COM(\d+)", str(value), re.IGNORECASE)
            number = int(found.group(1)) if found else None
            ports.append(Port(com=number, device="\\\\.\\" + str(value)))
    return sorted(ports, key=lambda p: (p.com is None, p.com or 0, p.device))
