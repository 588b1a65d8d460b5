"""The runtime file of a running ``qm384 serve`` (``qm384-serve.json``): which
service holds which device, and where it answers. Read as the tool reads it:
only a file that the platform's checks trust (:mod:`qm384._runtime_posix`,
:mod:`qm384._runtime_windows`), of a service that is still alive; a file whose
process has ended is removed.
"""
import json
import os
import sys
from typing import Any, Callable, Dict, Mapping, Optional

if sys.platform == "win32":
    from . import _runtime_windows as _platform
else:
    from . import _runtime_posix as _platform

FILE_NAME = "qm384-serve.json"


class Service:
    """A live service that reads the device, as its runtime file says."""

    __slots__ = ("pid", "url", "token", "certificate", "converter", "wait", "path")

    def __init__(
        self, pid: int, url: str, token: str, certificate: Optional[str], converter: str, wait: float, path: str
    ) -> None:
        self.pid = pid
        #: Where it answers, "http://127.0.0.1:8384/".
        self.url = url
        #: Sent as a Bearer header; "" when the service needs none. Never shown.
        self.token = token
        #: The PEM certificate it serves HTTPS with, to pin; None for plain HTTP.
        self.certificate = certificate
        #: The name of the converter that reads the device.
        self.converter = converter
        #: The longest it takes for the converter's next reading, in seconds
        #: (its time-out and one interval; 0 when the file does not say).
        self.wait = wait
        #: The runtime file.
        self.path = path

    @property
    def name(self) -> str:
        """"qm384 serve (pid 1234)", as messages name it."""
        return "qm384 serve (pid %d)" % self.pid

    def __repr__(self) -> str:  # without the token
        return "<%s at %s, converter %s>" % (self.name, self.url, self.converter)


def say(message: str) -> None:
    """One line on stderr, as the tool writes it."""
    print("qm384: " + message, file=sys.stderr, flush=True)


def find_service(number: int, device: str, environ: Mapping[str, str] = os.environ) -> Optional[Service]:
    """The live, trusted service whose runtime file lists the device that port
    ``number`` (or the path ``device``) names, or None."""
    return _find(lambda c: _platform.same_device(c, number, device), environ)


def find_service_named(name: str, environ: Mapping[str, str] = os.environ) -> Optional[Service]:
    """The live, trusted service that serves the converter of that name, or None."""
    return _find(lambda c: c.get("name") == name, environ)


def _find(matches: Callable[[Mapping[str, Any]], bool], environ: Mapping[str, str]) -> Optional[Service]:
    for folder in _platform.runtime_folders(environ):
        path = os.path.join(folder, FILE_NAME)
        data = _load(path)
        if data is None:
            continue
        if not _platform.believed(data, path):
            _remove_stale(path)
            continue
        for converter in data["converters"]:
            if matches(converter):
                certificate = data.get("certificate") or None
                wait = _number(converter, "timeout_ms") / 1000 + _number(converter, "interval_s")
                return Service(data["pid"], data["url"], data["token"], certificate, converter["name"], wait, path)
    return None


def _load(path: str) -> Optional[Dict[str, Any]]:
    """The file's content when it is there, trusted and well formed; else None,
    with one line saying why when it is there but not used."""
    try:
        text = _platform.read_trusted(path)
    except _platform.Untrusted as why:
        say("not reading through qm384 serve: %s" % why)
        return None
    if text is None:
        return None
    try:
        data = json.loads(text)
        _check(data)
    except (ValueError, RecursionError):
        say("not reading through qm384 serve: %s is not a runtime file of qm384 serve" % path)
        return None
    return data  # type: ignore[no-any-return]


def _check(data: Any) -> None:
    """Raises ValueError unless data has the fields a client uses, of their types."""
    if not isinstance(data, dict):
        raise ValueError("not a JSON object")
    for key, kind in (("pid", int), ("url", str), ("token", str), ("converters", list)):
        if not isinstance(data.get(key), kind) or isinstance(data.get(key), bool):
            raise ValueError("no %s" % key)
    if data["pid"] <= 0:
        raise ValueError("no pid")
    if not isinstance(data.get("certificate", ""), str):
        raise ValueError("certificate is not text")
    for converter in data["converters"]:
        if not isinstance(converter, dict) or not all(isinstance(converter.get(k), str) for k in ("name", "port", "device")):
            raise ValueError("a converter without its name, port or device")


def _number(converter: Mapping[str, Any], key: str) -> float:
    value = converter.get(key)
    if not isinstance(value, (int, float)) or isinstance(value, bool) or not value > 0:
        return 0.0
    try:
        return float(value)
    except OverflowError:  # no number of ours
        return 0.0


def _remove_stale(path: str) -> None:
    # Its service ended without removing it (killed, or the machine lost power).
    try:
        os.unlink(path)
    except OSError:
        pass

