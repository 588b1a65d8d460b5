"""The exceptions of the package: one class per error code of the library's
read calls, and the failures of opening and closing a port."""
from typing import Dict, Optional, Type

# The library's error codes, as its header defines them.
NO_ERROR = 0
TX_ERROR = 1
RX_ERROR = 2
CONTROL_SUM_ERROR = 3
PARAMETERS_VALUE_ERROR = 4


class Error(Exception):
    """Base of every error this package raises."""

    #: The library's error code behind this error, or None when there is none.
    code: Optional[int] = None


class TxError(Error):
    """The request was not written whole within the time-out (or no port is held)."""

    code = TX_ERROR


class RxError(Error):
    """The reply did not arrive whole within the time-out."""

    code = RX_ERROR


class ControlSumError(Error):
    """The reply arrived whole, but its check byte is wrong."""

    code = CONTROL_SUM_ERROR


class ParameterError(Error, ValueError):
    """A channel number outside 1 to 8; nothing was sent."""

    code = PARAMETERS_VALUE_ERROR


class OpenError(Error, OSError):
    """The port could not be opened.

    ``errno`` and ``strerror`` are what the failing system call left (on Windows
    ``winerror`` as well), ``device`` (also ``filename``) is the device path
    tried, ``port`` the port as given, and ``hint`` says what to do about it.
    """

    def __init__(
        self,
        errno: Optional[int],
        strerror: str,
        device: str,
        port: object,
        hint: str = "",
        winerror: Optional[int] = None,
    ) -> None:
        super().__init__(errno, strerror, device)
        self.device = device
        self.port = port
        self.hint = hint
        self.winerror = winerror

    def __str__(self) -> str:
        device = self.device or "no device: port 0 has none unless QM384_COM0 names one"
        text = "cannot open %s (%s): %s" % (port_text(self.port), device, self.strerror)
        return text + (": " + self.hint if self.hint else "")


class AlreadyOpenError(Error):
    """A port is already open in this process: the library holds one at a time."""


class CloseError(Error, OSError):
    """The port refused its own settings back or would not close; it stays open
    and ``close()`` may be called again."""


class ClosedError(Error):
    """A reading was asked of a device that has been closed."""


_BY_CODE: Dict[int, Type[Error]] = {
    cls.code: cls for cls in (TxError, RxError, ControlSumError, ParameterError)  # type: ignore[misc]
}

# The library's names for its codes, as its users see them.
_TEXTS = {
    TX_ERROR: "Tx error: the request was not sent whole within the time-out",
    RX_ERROR: "Rx error: no whole reply within the time-out (check the cable and the port)",
    CONTROL_SUM_ERROR: "Control sum error: the reply's check byte is wrong",
    PARAMETERS_VALUE_ERROR: "Parameters value error: channel must be 1 to 8",
}


def error_for(code: int, where: str, detail: str = "") -> Error:
    """The exception for an error code that a read call of the library wrote
    (or a service reading for this process); detail says more about the cause."""
    cls = _BY_CODE.get(code, Error)
    text = _TEXTS.get(code, "unknown error code %d" % code)
    error = cls("%s, from %s%s" % (text, where, ": " + detail if detail else ""))
    error.code = code
    return error


def port_text(port: object) -> str:
    """"COM7" for a port number, the path itself for a path."""
    return "COM%d" % port if isinstance(port, int) else str(port)
