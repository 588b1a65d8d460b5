"""The serial ports of a Windows machine, from the registry's SERIALCOMM key."""
import re
from typing import List

import winreg

from ._ports_common import Port


def device_for(number: int) -> str:
    """The device path that the library opens for port ``number``."""
    return "\\\\.\\COM%d" % number


def list_ports() -> List[Port]:
    """The COM ports that the system lists, by number."""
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
