"""Readings through a running ``qm384 serve`` that holds the device: each one
taken after the request (``GET /api/converters/NAME/reading``), with its
token as a Bearer header, over one kept-alive connection. Over HTTPS the
service must show the certificate of its runtime file, whatever signed it;
a service that serves HTTPS without one there is not attached to.
"""
import http.client
import ipaddress
import json
import re
import socket
import ssl
import threading
import urllib.parse
from typing import Dict, Optional, Tuple

from . import errors
from ._runtime import Service

Values = Tuple[int, int, int, int, int, int, int, int]

# The service answers within its converter's time-out plus one interval (else 504);
# the bound on a whole exchange, well above that, only catches one that hangs.
_ANSWER_BOUND = 30.0
# Far above any reply of the service; a bigger body is not its.
_LARGEST_REPLY = 1 << 20

# The error field of a reading (as `qm384 read --json` writes it) -> the library's code.
# A device that is gone fails as a direct read of an unplugged device does.
_CODES = {
    "tx-error": errors.TX_ERROR,
    "rx-error": errors.RX_ERROR,
    "control-sum-error": errors.CONTROL_SUM_ERROR,
    "parameters-value-error": errors.PARAMETERS_VALUE_ERROR,
    "device-gone": errors.TX_ERROR,
}

_NO_READING = "qm384 serve answered with no reading"
_NOT_IN_TIME = (errors.RX_ERROR, "qm384 serve got no reading of it in time")

# An answer that holds no reading -> the library's code, and why.
_ANSWERS = {
    504: _NOT_IN_TIME,
    401: (errors.TX_ERROR, "qm384 serve refused the request"),
    403: (errors.TX_ERROR, "qm384 serve refused the request"),
    404: (errors.TX_ERROR, "qm384 serve no longer serves it"),
}

# No answer at all -> the library's code, and why.
_FAILURES = {
    "closed": (errors.TX_ERROR, "qm384 serve has ended"),
    "timeout": _NOT_IN_TIME,
    "wrong-certificate": (
        errors.TX_ERROR,
        "the HTTPS certificate of qm384 serve is not the one its runtime file names",
    ),
}

_PEM = re.compile(r"-----BEGIN CERTIFICATE-----.+?-----END CERTIFICATE-----", re.DOTALL)


class Refused(Exception):
    """Why the service is not attached to."""


class WrongCertificate(Refused):
    """Over HTTPS the service shows another certificate than its runtime file's."""


class Absent(Exception):
    """The service does not answer at all: it ended and left its file, and its pid is
    another process's now."""


class Link:
    """The connection to one converter of a service."""

    def __init__(self, service: Service) -> None:
        self.service = service
        self._host, self._port, self._pin, root = endpoint(service.url, service.certificate)
        self._path = "%s/api/converters/%s/reading" % (root, urllib.parse.quote(service.converter))
        self._headers: Dict[str, str] = {"Authorization": "Bearer " + service.token} if service.token else {}
        self._bound = max(_ANSWER_BOUND, 3 * service.wait)
        self._connection: Optional[http.client.HTTPConnection] = None
        # Whether it answers, with its certificate, and takes the token: asked once, of a
        # page that answers at once (a reading would wait for the next one).
        try:
            status, _ = self._get(root + "/api/status")
        except ssl.SSLError as e:
            raise Refused("no TLS with it: %s" % _ssl_text(e)) from None
        except (OSError, http.client.HTTPException):
            raise Absent() from None
        if status in (401, 403):
            raise Refused("it refuses the token of its runtime file (HTTP %d)" % status)
        if status != 200:
            raise Refused("it answers HTTP %d" % status)

    def read_all(self, where: str) -> Values:
        """A reading of all eight channels taken after the call; raises the error
        that a direct read would have raised."""
        try:
            status, body = self._get(self._path)
        except WrongCertificate:  # a connection made again, to another certificate
            return reading_of(where, None, b"", "wrong-certificate")
        except Refused as why:
            raise errors.error_for(errors.TX_ERROR, where, str(why)) from None
        except socket.timeout:  # there, but silent for far longer than it waits for a reading
            return reading_of(where, None, b"", "timeout")
        except (OSError, http.client.HTTPException):
            return reading_of(where, None, b"", "closed")
        return reading_of(where, status, body, None)

    def close(self) -> None:
        if self._connection is not None:
            self._connection.close()
            self._connection = None

    def _get(self, path: str) -> Tuple[int, bytes]:
        # A kept-alive connection that the service has closed meanwhile is made again, once.
        reused = self._connection is not None
        while True:
            connection = self._connection or self._connect()
            self._connection = None
            # The socket's time-out bounds each receive alone: a reply that trickles in would
            # never end. At the bound for the whole exchange the connection is cut.
            cut = threading.Event()
            timer = threading.Timer(self._bound, _cut, (connection, cut))
            timer.daemon = True
            timer.start()
            try:
                connection.request("GET", path, headers=self._headers)
                response = connection.getresponse()
                body = response.read(_LARGEST_REPLY + 1)
                if cut.is_set():  # what came before the cut may look whole
                    raise ConnectionResetError("cut at the bound")
                if len(body) > _LARGEST_REPLY:
                    raise Refused("it answers with more than %d bytes" % _LARGEST_REPLY)
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                connection.close()
                if cut.is_set():
                    raise socket.timeout("the exchange took longer than %g s" % self._bound) from None
                if not reused:
                    raise
                reused = False
                continue
            except BaseException:
                connection.close()
                if cut.is_set():
                    raise socket.timeout("the exchange took longer than %g s" % self._bound) from None
                raise
            finally:
                timer.cancel()
            if not response.isclosed():
                # Read to the bound only: what is left would come in place of the next reply.
                response.will_close = True
            if response.will_close:
                connection.close()
            else:
                self._connection = connection
            return response.status, body

    def _connect(self) -> http.client.HTTPConnection:
        connection: http.client.HTTPConnection
        if self._pin is None:
            connection = http.client.HTTPConnection(self._host, self._port, timeout=self._bound)
            connection.connect()
            return connection
        # The certificate itself is checked, not who signed it nor the name in it.
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        connection = http.client.HTTPSConnection(self._host, self._port, timeout=self._bound, context=context)
        connection.connect()
        sock = connection.sock
        if not isinstance(sock, ssl.SSLSocket) or sock.getpeercert(binary_form=True) != self._pin:
            connection.close()
            raise WrongCertificate("its certificate is not the one its runtime file names")
        return connection


def endpoint(url: str, certificate: Optional[str]) -> Tuple[str, int, Optional[bytes], str]:
    """Host, port, the certificate to pin (HTTPS) and the path of a service's URL;
    raises Refused when it is not attached through."""
    parts = urllib.parse.urlsplit(url)
    try:
        host, port = parts.hostname or "", parts.port
        # A user before the host: the service never writes one.
        loopback = ipaddress.ip_address(host).is_loopback and port is not None and "@" not in parts.netloc
    except ValueError:
        loopback = False
    if not loopback or parts.scheme not in ("http", "https"):
        raise Refused("it is not served on this machine's loopback address (%s)" % url)
    pin: Optional[bytes] = None
    if parts.scheme == "https":
        found = _PEM.search(certificate or "")
        try:
            pin = ssl.PEM_cert_to_DER_cert(found.group(0)) if found else None
        except ValueError:
            pass
        if pin is None:
            raise Refused("it serves HTTPS, and its runtime file names no certificate to check")
    return host, port, pin, parts.path.rstrip("/")  # type: ignore[return-value]


def reading_of(where: str, status: Optional[int], body: bytes, failure: Optional[str]) -> Values:
    """The reading of the service's answer (status and body), or of the failure
    that left none; raises the error that a direct read would have raised."""
    if status is None:
        code, why = _FAILURES[failure or "closed"]
        raise errors.error_for(code, where, why)
    if status != 200:
        code, why = _ANSWERS.get(status, (errors.TX_ERROR, _NO_READING))
        raise errors.error_for(code, where, why)
    try:
        reading = json.loads(body)
        error = reading["error"]
        if error is None:
            values = tuple(reading["ch%d" % c] for c in range(1, 9))
            if all(type(v) is int and -32768 <= v <= 32767 for v in values):
                return values  # type: ignore[return-value]
            raise ValueError("not a converter's value")
        code = _CODES[error]
    except (ValueError, TypeError, KeyError, RecursionError, OverflowError):
        raise errors.error_for(errors.TX_ERROR, where, _NO_READING) from None
    raise errors.error_for(code, where, "qm384 serve waits for the device to come back" if error == "device-gone" else "")


def _cut(connection: http.client.HTTPConnection, cut: threading.Event) -> None:
    cut.set()
    sock = connection.sock
    if sock is not None:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def _ssl_text(e: ssl.SSLError) -> str:
    """What went wrong, without the place in Python's source."""
    if e.reason:
        return e.reason.lower().replace("_", " ")
    return re.sub(r" \(_ssl\.c:\d+\)$", "", e.strerror or str(e))
