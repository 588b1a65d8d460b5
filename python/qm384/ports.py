"""The serial ports of this machine, and which device a port number names.

On Linux the ports come from sysfs (every ``ttyUSB*`` and ``ttyACM*``, and each
device that a ``QM384_COM<n>`` variable names), each with the port number that
the library maps to it, its ``/dev/serial/by-id`` link, its USB identity, the
other processes that hold it and a live lock file (:mod:`qm384._ports_posix`).
On Windows they come from the registry's SERIALCOMM key
(:mod:`qm384._ports_windows`). The records are the same on both.
"""
import sys

from ._ports_common import PORT_NUMBERS, Holder, Port

if sys.platform == "win32":
    from ._ports_windows import device_for, list_ports
else:
    from ._ports_posix import device_for, holders_of, list_ports, lock_of, number_for

__all__ = ["PORT_NUMBERS", "Holder", "Port", "device_for", "list_ports"]
if sys.platform != "win32":
    __all__ += ["holders_of", "lock_of", "number_for"]
