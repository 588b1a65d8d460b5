"""The QM384 eight-channel 12-bit USB converter, from Python.

    import qm384
    with qm384.open(7, timeout=1.0) as adc:
        values = adc.read_all()          # eight ints, mV, channel 1 first
        v3 = adc.read(3)
        for r in adc.stream(interval=0.1, count=100):
            print(r.time, r.values)

    with qm384.open("bench-a", config="qm384.toml") as adc:   # named channels in their units
        for r in adc.stream(interval=1.0, count=10):
            print(r.named["supply"])     # (11.93, "V")

A binding of the driver library (``libqm384.so.1``, ``qm384.dll``) with ctypes,
bound at the first :func:`open` (or the first look at :data:`library_path`);
see :mod:`qm384._loader` for where the library is looked for.
"""
from . import _loader
from .config import Alarm, Calibration, Channel, Config, ConfigError, Converter, load_config
from .device import Device, Reading, open
from .history import History, HistoryRow, history
from .errors import (
    AlreadyOpenError,
    CloseError,
    ClosedError,
    ControlSumError,
    Error,
    OpenError,
    ParameterError,
    RxError,
    TxError,
)
from .ports import Holder, Port, list_ports

# The project's version, written here alone: CMake and setuptools read this line.
__version__ = "1.0.0"

#: Where the library was found; looking binds it (ImportError when there is none).
library_path: str


def __getattr__(name: str) -> str:
    if name == "library_path":
        return _loader.bound().path
    raise AttributeError("module %r has no attribute %r" % (__name__, name))


__all__ = [
    "Alarm",
    "AlreadyOpenError",
    "Calibration",
    "Channel",
    "Config",
    "ConfigError",
    "Converter",
    "CloseError",
    "ClosedError",
    "ControlSumError",
    "Device",
    "Error",
    "History",
    "HistoryRow",
    "Holder",
    "OpenError",
    "ParameterError",
    "Port",
    "Reading",
    "RxError",
    "TxError",
    "history",
    "list_ports",
    "load_config",
    "open",
]
