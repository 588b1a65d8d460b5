"""The records of a serial port, the same on every platform."""
from typing import NamedTuple, Optional, Tuple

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
    stable: Optional[str] = None
    #: USB vendor and product id, when it is a USB device.
    vid: Optional[int] = None
    pid: Optional[int] = None
    manufacturer: Optional[str] = None
    product: Optional[str] = None
    serial: Optional[str] = None
    #: The other processes that have it open, where this user may see them.
    holders: Tuple[Holder, ...] = ()
    #: The process whose live UUCP lock file (/var/lock/LCK..NAME) claims it, or None.
    lock: Optional[int] = None

    @property
    def usb_id(self) -> Optional[str]:
        """"vvvv:pppp" in hex, as lsusb writes it, or None."""
        if self.vid is None or self.pid is None:
            return None
        return "%04x:%04x" % (self.vid, self.pid)
