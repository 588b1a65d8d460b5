"""An open converter: readings of one channel or all eight, and a stream of
readings on a fixed schedule."""
import atexit
import ctypes
import datetime
import os
import sys
import threading
import time
import types
from typing import TYPE_CHECKING, Any, Dict, Iterator, Mapping, NamedTuple, Optional, Tuple, Union

from . import _hints, _loader, _runtime
from ._loader import Library
from .config import NUMBERED_PORT, Config, Converter, load_config
from .errors import AlreadyOpenError, ClosedError, CloseError, OpenError, error_for, port_text
from .ports import device_for

Values = Tuple[int, int, int, int, int, int, int, int]
PortSpec = Union[int, str, "os.PathLike[str]"]
ConfigSpec = Union[None, str, "os.PathLike[str]", Config]
Named = Mapping[str, Tuple[float, str]]

_Int16x8 = ctypes.c_int16 * 8

if TYPE_CHECKING:
    from ._attach import Link

# The library holds one port per process; so does this package.
_held_lock = threading.Lock()
_held: Optional["Device"] = None


class Reading(NamedTuple):
    """One reading of a stream."""

    #: When it was taken (UTC).
    time: datetime.datetime
    #: Seconds since the stream's start, on the monotonic clock.
    elapsed: float
    #: The eight values in mV, channel 1 first.
    values: Values
    #: Its place in the schedule (0, 1, 2, ...); a gap means slots were skipped
    #: because a reading took longer than the interval.
    slot: int
    #: The named channels of the configuration (``qm384.open(..., config=...)``):
    #: name -> (value in its unit, unit), e.g. ``{"supply": (11.93, "V")}``;
    #: empty without a configuration.
    named: Named = types.MappingProxyType({})


class Device:
    """The converter on an open port. Made by :func:`qm384.open`; a context
    manager that closes the port (handing it back its own settings) on the way
    out, also on an exception."""

    def __init__(
        self,
        library: Optional[Library],
        port: PortSpec,
        device: str,
        timeout: Optional[float],
        converter: Optional[Converter] = None,
        link: Optional["Link"] = None,
    ) -> None:
        self._library = library
        self._read_all = library.read_all if library is not None else None
        self._link = link
        self._values = _Int16x8()
        self._error = ctypes.c_uint8()
        self._error_ref = ctypes.byref(self._error)
        self._lock = threading.Lock()
        self._open = True
        #: The port as it was given to :func:`qm384.open`.
        self.port = port
        #: The device path it opened.
        self.device = device
        #: The time-out of every read and write, in seconds (None: no limit).
        self.timeout = timeout
        #: The configuration's [[converter]] for this port (its name and channels), or None.
        self.converter = converter
        #: The service that the readings come through, "qm384 serve (pid 1234)", or
        #: None when this process holds the port itself.
        self.via = link.service.name if link is not None else None

    def __repr__(self) -> str:
        state = "open" if self._open else "closed"
        through = ", through %s" % self.via if self.via else ""
        return "<qm384.Device %s %s, %s%s>" % (port_text(self.port), self.device, state, through)

    def __enter__(self) -> "Device":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        """True once the port has been closed."""
        return not self._open

    def read_all(self, out: Any = None) -> Any:
        """Reads all eight channels in one exchange.

        Returns a tuple of eight ints (mV, channel 1 first). With ``out`` (a
        numpy array or any writable sequence of eight numbers) the values are
        written into it, in place, and ``out`` is returned; a C-contiguous int16
        buffer is filled by the library directly. Nothing is written when the
        reading fails. Raises :class:`TxError`, :class:`RxError` or
        :class:`ControlSumError`.
        """
        if out is None:
            with self._lock:
                self._fill(self._values)
                return tuple(self._values)
        direct = _int16x8_view(out)
        if direct is None and len(out) != 8:
            raise ValueError("out must hold 8 values, not %d" % len(out))
        with self._lock:
            self._fill(self._values if direct is None else direct)
            if direct is None:
                out[:] = self._values[:]
        return out

    def _fill(self, values: Any) -> None:
        """One reading of all eight channels into values; the lock is held."""
        if not self._open:
            raise ClosedError("%r: the port is closed" % self)
        if self._link is not None:
            values[:] = self._link.read_all(self._where())
        elif self._read_all(values, self._error_ref) != 1:
            raise error_for(self._error.value, self._where())

    def read(self, channel: int) -> int:
        """Reads one channel, 1 to 8, and returns its value in mV. Raises
        :class:`ParameterError` for any other channel (nothing is sent), and
        :class:`TxError`, :class:`RxError` or :class:`ControlSumError`."""
        if isinstance(channel, bool) or not isinstance(channel, int):
            raise TypeError("channel must be an int, not %s" % type(channel).__name__)
        if not 0 <= channel <= 255:  # the library takes a byte; it refuses 0 and 9 to 255 itself
            raise error_for(4, self._where())
        value = ctypes.c_int16()
        error = ctypes.c_uint8()
        with self._lock:
            if not self._open:
                raise ClosedError("%r: the port is closed" % self)
            if self._link is not None:
                if not 1 <= channel <= 8:
                    raise error_for(4, self._where())
                return self._link.read_all(self._where())[channel - 1]
            if self._library.read_channel(channel, ctypes.byref(value), ctypes.byref(error)) != 1:
                raise error_for(error.value, self._where())
        return value.value

    def named(self, values: Any) -> Dict[str, Tuple[float, str]]:
        """The named channels of eight raw values (as :meth:`read_all` gives
        them): name -> (value in its unit, rounded to its decimals, unit)."""
        if self.converter is None:
            return {}
        return {ch.name: (ch.value(values[n - 1]), ch.unit) for n, ch in self.converter.channels.items()}

    def stream(
        self,
        interval: float,
        count: Optional[int] = None,
        duration: Optional[float] = None,
        out: Any = None,
    ) -> Iterator[Reading]:
        """Readings of all channels every ``interval`` seconds, on absolute
        deadlines of the monotonic clock, so the schedule does not drift.

        Ends after ``count`` readings or when the next slot would start
        ``duration`` seconds or more after the first, whichever comes first;
        with neither it runs until the caller stops iterating. When a reading
        takes longer than the interval the next one starts at once and the
        slots missed are skipped (``Reading.slot`` shows the gap). With ``out``
        (for example ``numpy.zeros((n, 8), numpy.int16)``) reading k is also
        written into ``out[k]``, and ``count`` defaults to ``len(out)``.
        ``interval=0`` reads back to back. A failed reading raises and ends
        the stream.
        """
        if interval < 0:
            raise ValueError("interval must not be negative")
        if out is not None:
            count = len(out) if count is None else min(count, len(out))
        start = time.monotonic()
        slot = 0
        taken = 0
        while count is None or taken < count:
            offset = slot * interval  # from the start: no sum of intervals, no drift
            now = time.monotonic()
            if duration is not None and max(offset, now - start) >= duration:
                return
            # Without a wait, the time checked against the duration is the reading's start,
            # so no reading starts at or past the duration's end.
            if start + offset > now:
                time.sleep(start + offset - now)
                now = time.monotonic()
            wall = datetime.datetime.now(datetime.timezone.utc)
            values = self.read_all()
            if out is not None:
                out[taken] = values
            yield Reading(wall, now - start, values, slot, self.named(values))  # type: ignore[arg-type]
            taken += 1
            slot += 1
            if interval > 0:
                # Late: the slot that is running now starts at once; those before it are skipped.
                slot = max(slot, int((time.monotonic() - start) / interval))

    def close(self) -> None:
        """Hands the port back its own settings and closes it. Closing a closed
        device does nothing. Raises :class:`CloseError` when the port refuses;
        it then stays open and ``close()`` may be called again."""
        global _held
        with self._lock:
            if not self._open:
                return
            if self._link is not None:
                self._link.close()
            elif self._library.close() != 1:
                number = _hints.last_error()
                raise CloseError(number, _hints.strerror(number), self.device)
            self._open = False
        with _held_lock:
            if _held is self:
                _held = None

    def _where(self) -> str:
        through = " through %s" % self.via if self.via else ""
        return "%s (%s)%s" % (port_text(self.port), self.device, through)


def _int16x8_view(out: Any) -> Optional[ctypes.Array]:
    """A ctypes view of out's memory when it is eight contiguous writable int16s."""
    try:
        view = memoryview(out)
    except TypeError:
        return None
    with view:
        if view.readonly or not view.c_contiguous or view.format not in ("h", "<h", "=h") or view.nbytes != 16:
            return None
    return _Int16x8.from_buffer(out)


def open(port: PortSpec, timeout: Optional[float] = 5.0, config: ConfigSpec = None, direct: bool = False) -> Device:
    """Opens the converter and returns a :class:`Device`.

    ``config`` (a path, or what :func:`qm384.load_config` gave) names and
    scales channels: the ``[[converter]]`` whose port is this port (the same
    number, path or device), or whose name ``port`` is, gives
    :attr:`Device.converter`, and each :class:`Reading` of :meth:`Device.stream`
    then carries ``named`` (``reading.named["supply"] == (11.93, "V")``);
    :meth:`Device.named` turns the values of :meth:`Device.read_all` the same
    way. A file that does not check raises :class:`qm384.ConfigError`, and
    ``ValueError`` when no converter of it has this port.

    ``port`` is a port number (7 or "COM7"), or on Linux a device path such as
    "/dev/serial/by-id/usb-...". ``timeout`` bounds every read and write, in
    seconds (None: no limit). One port is open at a time per process: opening
    another while one is open raises :class:`AlreadyOpenError`. Raises
    :class:`OpenError` (with ``errno``, ``strerror``, ``device`` and a ``hint``)
    when the port will not open.

    When a running ``qm384 serve`` holds the same device (its runtime file
    says so, and the file is one this user may trust), the device reads through
    it instead, as ``qm384 read`` does: one line on stderr says so,
    :attr:`Device.via` names the service, each reading is the service's next
    one, and a failure raises what a direct read raises (:class:`TxError` once
    the service is gone). Such a device holds no port of this process.
    ``direct=True`` never reads through a service.
    """
    global _held
    milliseconds = _timeout_ms(timeout)
    converter = None
    if config is not None:
        converter = _converter_for(config if isinstance(config, Config) else load_config(config), port)
        port = converter.port
    number, device, is_path = _resolve(port)
    if not direct:
        attached = _attached(port, number, device, timeout, converter)
        if attached is not None:
            return attached
    library = _loader.bound()
    with _held_lock:
        if _held is not None:
            raise AlreadyOpenError(
                "cannot open %s: %r is open in this process, and the library holds one port at a time; "
                "close it first" % (port_text(port), _held)
            )
        opened = _open_number(library, number, device if is_path else None, milliseconds)
        if not opened:
            error = _hints.last_error()
            raise OpenError(
                error,
                _hints.strerror(error),
                device,
                port,
                _hints.open_hint(error, device),
                winerror=error if sys.platform == "win32" else None,
            )
        _held = Device(library, port, device, timeout, converter)
        return _held


def _attached(
    port: PortSpec, number: int, device: str, timeout: Optional[float], converter: Optional[Converter]
) -> Optional[Device]:
    """A device that reads through the service holding this one, or None when none does."""
    service = _runtime.find_service(number, device)
    if service is None:
        return None
    from . import _attach  # the HTTP client only when there is a service to talk to

    try:
        link = _attach.Link(service)
    except _attach.Absent:
        return None
    except _attach.Refused as why:
        _runtime.say("%s is held by %s, but not read through it: %s" % (port_text(port), service.name, why))
        return None
    _runtime.say("%s is held by %s: reading through it" % (port_text(port), service.name))
    return Device(None, port, device, timeout, converter, link)


def _open_number(library: Library, number: int, path: Optional[str], milliseconds: int) -> bool:
    """QM384_Open; a path reaches the library as port 0 through QM384_COM0."""
    if path is None:
        return library.open(number, milliseconds) == 1
    before = os.environ.get("QM384_COM0")
    os.environ["QM384_COM0"] = path
    try:
        return library.open(0, milliseconds) == 1
    finally:
        if before is None:
            del os.environ["QM384_COM0"]
        else:
            os.environ["QM384_COM0"] = before


def _resolve(port: PortSpec) -> Tuple[int, str, bool]:
    """The port number to open, the device path it names, and whether the
    caller gave that path."""
    if isinstance(port, bool):
        raise TypeError("port must be a port number or a device path, not a bool")
    if isinstance(port, str):
        numbered = NUMBERED_PORT.fullmatch(port)
        if numbered:
            port = int(numbered.group(1))
    if isinstance(port, int):
        if port not in range(256):
            raise ValueError("port number must be 0 to 255, not %d" % port)
        return port, device_for(port) or "", False  # port 0 names no device of its own on POSIX
    if sys.platform == "win32":
        raise ValueError("on Windows a port is a number or COMn, not %r" % (port,))
    path = os.fspath(port)
    if not path:
        raise ValueError("empty device path")
    return 0, path, True


def _converter_for(config: Config, port: PortSpec) -> Converter:
    """The converter named port, else the first whose port reaches the same device."""
    if isinstance(port, str) and config.converter(port) is not None:
        return config.converter(port)  # type: ignore[return-value]
    wanted = _resolve(port)
    for converter in config.converters:
        if _same_port(_resolve(converter.port), wanted):
            return converter
    known = ", ".join("%s (port %s)" % (c.name, c.port) for c in config.converters) or "it has none"
    raise ValueError("%s: no [[converter]] has the port or name %s (%s)" % (config.path, port_text(port), known))


def _same_port(a: Tuple[int, str, bool], b: Tuple[int, str, bool]) -> bool:
    if not a[2] and not b[2] and a[0] == b[0]:
        return True
    if a[1] == b[1] and a[1]:
        return True
    try:
        sa, sb = os.stat(a[1]), os.stat(b[1])
    except OSError:
        return False
    if sa.st_rdev and sb.st_rdev:
        return sa.st_rdev == sb.st_rdev
    return (sa.st_dev, sa.st_ino) == (sb.st_dev, sb.st_ino)


def _timeout_ms(timeout: Optional[float]) -> int:
    if timeout is None:
        return 0
    if not timeout > 0:
        raise ValueError("timeout must be a positive number of seconds, or None for no limit")
    milliseconds = max(1, round(timeout * 1000))
    if milliseconds > 0xFFFFFFFF:
        raise ValueError("timeout too long")
    return milliseconds


@atexit.register
def _close_held() -> None:
    # A port left open is handed back its settings when the interpreter ends.
    held = _held
    if held is not None:
        try:
            held.close()
        except CloseError:
            pass
