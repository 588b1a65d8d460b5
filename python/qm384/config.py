"""The configuration file (TOML), as the ``qm384`` tool reads it: ``[serve]``,
``[[converter]]`` with named, scaled channels, ``[mqtt]``, ``[[alarm]]``. :func:`load_config`
checks the whole file and refuses what the tool refuses, with the same
messages: ``FILE:LINE:COLUMN: message`` (the place is that of the key or value
at fault; for a file that is not TOML, where tomllib says).

    cfg = qm384.load_config("/etc/qm384/qm384.toml")
    supply = cfg.converter("bench-a").channels[2]
    supply.value(2362)        # 11.93: gain * raw + offset, rounded to its decimals
"""
import hashlib
import json
import math
import os
import re
import stat
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Tuple

from ._config_places import Places

try:
    import tomllib
except ImportError:  # before Python 3.11
    import tomli as tomllib  # type: ignore[no-redef]

_CONVERTER_NAME = re.compile(r"[a-z0-9_-]{1,32}")
_CHANNEL_NAME = re.compile(r"[a-z][a-z0-9_]{0,31}")
#: A port number as the tool reads one: N, COMN or comN.
NUMBERED_PORT = re.compile(r"(?:COM)?(\d+)", re.IGNORECASE)
# Keys and columns the outputs already give beside the named channels: the tool's table.
with open(os.path.join(os.path.dirname(__file__), "output_keys.json"), encoding="utf-8") as _keys:
    _RESERVED = {k["key"] for k in json.load(_keys)["keys"]}
_DURATION = re.compile(r"([0-9.]+)(us|ms|s|m|h)")
_UNITS_NS = {"us": 1e3, "ms": 1e6, "s": 1e9, "m": 60e9, "h": 3600e9}
_LISTEN = re.compile(r"(\[[0-9A-Fa-f:.]+\]|[^:\[\]]+):([0-9]{1,5})")
_URL = re.compile(r"mqtts?://[^/ \t-\r]+/?")
_URL_CREDENTIALS = re.compile(r"mqtts?://[^/]*@")
_TOPIC = re.compile(r"[^#+ \t-\r]+")
# Longer strings are mistakes or attacks; paths and URLs fit well within this.
_LONGEST_TEXT = 4096
# Bigger files are not configurations.
_LARGEST_FILE = 1 << 20
# Every raw value a converter can send, as the signed and the unsigned reading of its bits.
_RAW_ENDS = (-32768, 65535)
_WEBHOOK_URL = re.compile(r"https?://[^/?# \t-\r]+([/?#][^ \t-\r]*)?")
_RAW_CHANNEL = re.compile(r"ch[1-8]")
_ALARM_KEYS = ["name", "converter", "channel", "below", "above", "hysteresis", "delay", "clear_delay", "rate",
               "window", "stale", "latch", "severity", "capture", "command", "webhook"]
_PORT_FORMS = 'port must be a COM number 0 to 255, "COM3" or a device path'


class ConfigError(ValueError):
    """A configuration file that the tool would refuse. ``line`` and
    ``column`` are 1-based, or None where no place is known."""

    def __init__(self, path: str, line: Optional[int], column: Optional[int], message: str) -> None:
        where = path if line is None else "%s:%d:%d" % (path, line, column or 1)
        super().__init__("%s: %s" % (where, message))
        self.path = path
        self.line = line
        self.column = column
        self.message = message


@dataclass(frozen=True)
class Calibration:
    raw: Tuple[float, float]
    value: Tuple[float, float]


@dataclass(frozen=True)
class Channel:
    """A named channel: ``value(raw) = gain * raw + offset`` (from ``scale``,
    or the line through the ``calibration`` points), rounded to ``decimals``."""

    number: int
    name: str
    unit: str = ""
    gain: float = 1.0
    offset: float = 0.0
    calibration: Optional[Calibration] = None
    decimals: int = 3
    label: str = ""  # a display name (the page, Home Assistant); free text

    def value(self, raw: int) -> float:
        return round(self.gain * raw + self.offset, self.decimals)


@dataclass(frozen=True)
class Converter:
    name: str
    port: str  # as written: a number, "COM3" or a device path
    interval: Optional[float] = None  # seconds
    channels: Dict[int, Channel] = field(default_factory=dict)


@dataclass(frozen=True)
class Keep:
    """How long the history keeps each tier, in seconds; None: for ever."""

    raw: Optional[int] = 7 * 86400
    second: Optional[int] = 30 * 86400
    minute: Optional[int] = 2 * 365 * 86400
    hour: Optional[int] = None


_KEEP = re.compile(r"([0-9]{1,6})(s|m|h|d|w|y)")
_KEEP_UNITS = {"s": 1, "m": 60, "h": 3600, "d": 86400, "w": 604800, "y": 31536000}


@dataclass(frozen=True)
class Serve:
    listen: str = "127.0.0.1:8384"
    interval: float = 0.1
    timeout: float = 1.0
    record_dir: str = ""
    token_file: str = ""
    tls_cert: str = ""
    tls_key: str = ""
    node: str = ""
    history: str = "history.sqlite"  # as written: relative to the record folder; "": off
    keep: Keep = field(default_factory=lambda: Keep())


@dataclass(frozen=True)
class Mqtt:
    url: str
    username: str = ""
    password_file: str = ""
    ca_file: str = ""
    topic_prefix: str = "qm384"
    interval: float = 1.0
    discovery_prefix: str = "homeassistant"


@dataclass(frozen=True)
class Alarm:
    """An ``[[alarm]]``: ``kind`` is "limit" (``below``/``above``), "rate" or "stale";
    durations in seconds, ``unit`` the channel's ("mV" for chN)."""

    name: str
    converter: str
    kind: str
    channel: str = ""
    unit: str = ""
    below: Optional[float] = None
    above: Optional[float] = None
    hysteresis: float = 0.0
    delay: float = 0.0
    clear_delay: float = 0.0
    rate: float = 0.0
    window: float = 0.0
    stale: float = 0.0
    latch: bool = False
    severity: str = "warning"
    capture: Optional[Tuple[float, float]] = None  # before, after
    command: Tuple[str, ...] = ()
    webhook: Optional[Dict[str, str]] = None


@dataclass(frozen=True)
class Config:
    path: str
    sha256: str
    serve: Serve
    converters: List[Converter]
    mqtt: Optional[Mqtt] = None
    alarms: List[Alarm] = field(default_factory=list)

    def converter(self, name: str) -> Optional[Converter]:
        return next((c for c in self.converters if c.name == name), None)


def load_config(path: "os.PathLike[str] | str") -> Config:
    """Reads and checks a configuration file; raises :class:`ConfigError`."""
    path = os.fspath(path)
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            # A device, FIFO or folder is no configuration: reading one would never end or end empty.
            raise ConfigError(path, None, None, "not a regular file")
    except OSError:
        pass
    try:
        with open(path, "rb") as f:
            data = f.read(_LARGEST_FILE + 1)
    except OSError as e:
        raise ConfigError(path, None, None, "cannot read the configuration file: " + os.strerror(e.errno)) from None
    if len(data) > _LARGEST_FILE:
        raise ConfigError(path, None, None, "larger than %d MiB: not a configuration file" % (_LARGEST_FILE >> 20))
    return _Checker(path, data).config()


class _Checker:
    def __init__(self, path: str, data: bytes) -> None:
        self.path = path
        self.folder = os.path.dirname(os.path.abspath(path))
        self.data = data
        text = data.decode("utf-8", "replace")
        self.places = Places(text)
        try:
            self.root = tomllib.loads(text)
        except tomllib.TOMLDecodeError as e:
            m = re.search(r"\(at line (\d+), column (\d+)\)", str(e))
            message = re.sub(r"\s*\(at line \d+, column \d+\)", "", str(e))
            if m:
                raise ConfigError(path, int(m.group(1)), int(m.group(2)), message) from None
            raise ConfigError(path, None, None, message) from None

    def fail(self, keys: Tuple[Any, ...], message: str, value: bool = False) -> None:
        line, column = self.places.find(keys, value)
        raise ConfigError(self.path, line, column, message)

    def known(self, table: Dict[str, Any], keys: Tuple[Any, ...], allowed: List[str], where: str) -> None:
        for k in table:
            if k not in allowed:
                self.fail(keys + (k,), 'unknown key "%s" in %s (%s)' % (k, where, ", ".join(allowed)))

    def table(self, value: Any, keys: Tuple[Any, ...], what: str) -> Dict[str, Any]:
        if not isinstance(value, dict):
            self.fail(keys, what + " must be a table", True)
        return value

    def text(self, value: Any, keys: Tuple[Any, ...], what: str) -> str:
        if not isinstance(value, str):
            self.fail(keys, what + " must be a string", True)
        if len(value.encode("utf-8", "surrogatepass")) > _LONGEST_TEXT:
            self.fail(keys, "%s is longer than %d bytes" % (what, _LONGEST_TEXT), True)
        return value

    def number(self, value: Any, keys: Tuple[Any, ...], what: str) -> float:
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            self.fail(keys, what + " must be a number", True)
        try:
            number = float(value)
        except OverflowError:
            number = math.inf
        if not math.isfinite(number):
            self.fail(keys, what + " must be a finite number", True)
        return number

    def finite_values(self, keys: Tuple[Any, ...], gain: float, offset: float, what: str) -> None:
        # A line whose value at the ends of the raw range is finite is finite between them.
        for raw in _RAW_ENDS:
            if not math.isfinite(gain * raw + offset):
                self.fail(keys, "%s gives no finite value for raw %d" % (what, raw), True)

    def duration(self, value: Any, keys: Tuple[Any, ...], what: str) -> float:
        text = self.text(value, keys, what)
        if text == "0":
            return 0.0
        m = _DURATION.fullmatch(text)
        seconds = None
        if m:
            try:
                ns = float(m.group(1)) * _UNITS_NS[m.group(2)]
                seconds = ns / 1e9 if ns < 1e18 else None
            except ValueError:
                seconds = None
        if seconds is None:
            self.fail(keys, '%s: not a duration: "%s" (a number with a unit: us, ms, s, m or h, as in 100ms)'
                      % (what, text), True)
        return seconds  # type: ignore[return-value]

    def file(self, value: Any, keys: Tuple[Any, ...], what: str) -> str:
        text = self.text(value, keys, what)
        if not text:
            self.fail(keys, what + " must name a file or folder", True)
        return text if os.path.isabs(text) else os.path.normpath(os.path.join(self.folder, text))

    def config(self) -> Config:
        root = self.root
        self.known(root, (), ["serve", "converter", "mqtt", "alarm"], "the file")
        serve = self.serve(self.table(root["serve"], ("serve",), "serve")) if "serve" in root else Serve()
        converters: List[Converter] = []
        if "converter" in root:
            items = root["converter"]
            if not isinstance(items, list) or not all(isinstance(c, dict) for c in items):
                self.fail(("converter",), "converters are [[converter]] tables", True)
            for i, item in enumerate(items):
                conv = self.converter(item, ("converter", i))
                if any(c.name == conv.name for c in converters):
                    self.fail(("converter", i, "name"), 'converter name "%s" is used twice' % conv.name, True)
                converters.append(conv)
        mqtt = self.mqtt(root["mqtt"]) if "mqtt" in root else None
        alarms: List[Alarm] = []
        if "alarm" in root:
            items = root["alarm"]
            if not isinstance(items, list) or not all(isinstance(a, dict) for a in items):
                self.fail(("alarm",), "alarms are [[alarm]] tables", True)
            for i, item in enumerate(items):
                alarm = self.alarm(item, ("alarm", i), converters)
                if any(a.name == alarm.name for a in alarms):
                    self.fail(("alarm", i, "name"), 'alarm name "%s" is used twice' % alarm.name, True)
                alarms.append(alarm)
        return Config(self.path, hashlib.sha256(self.data).hexdigest(), serve, converters, mqtt, alarms)

    def serve(self, t: Dict[str, Any]) -> Serve:
        k = ("serve",)
        self.known(
            t, k, ["listen", "interval", "timeout", "record_dir", "token_file", "tls_cert", "tls_key", "node", "history", "keep"],
            "[serve]",
        )
        s: Dict[str, Any] = {}
        if "listen" in t:
            s["listen"] = self.text(t["listen"], k + ("listen",), "listen")
            m = _LISTEN.fullmatch(s["listen"])
            if not m or int(m.group(2)) > 65535:
                self.fail(k + ("listen",), "listen must be HOST:PORT, such as 127.0.0.1:8384 or [::1]:8384", True)
        for key in ("interval", "timeout"):
            if key in t:
                s[key] = self.duration(t[key], k + (key,), key)
        for key in ("record_dir", "token_file", "tls_cert", "tls_key"):
            if key in t:
                s[key] = self.file(t[key], k + (key,), key)
        if ("tls_cert" in s) != ("tls_key" in s):
            given = "tls_cert" if "tls_cert" in s else "tls_key"
            self.fail(k + (given,), "[serve] takes tls_cert and tls_key together, or neither", True)
        if "node" in t:
            s["node"] = self.text(t["node"], k + ("node",), "node")
            if not _CONVERTER_NAME.fullmatch(s["node"]):
                self.fail(k + ("node",), 'node "%s" must match [a-z0-9_-]{1,32}' % s["node"], True)
        if "history" in t:
            s["history"] = self.text(t["history"], k + ("history",), "history")
        if "keep" in t:
            s["keep"] = self.keep(self.table(t["keep"], k + ("keep",), "keep"))
        return Serve(**s)

    def keep(self, t: Dict[str, Any]) -> Keep:
        k = ("serve", "keep")
        self.known(t, k, ["raw", "second", "minute", "hour"], "[serve.keep]")
        kept: Dict[str, Optional[int]] = {}
        for key, value in t.items():
            text = self.text(value, k + (key,), key)
            m = _KEEP.fullmatch(text)
            if text == "forever":
                kept[key] = None
            elif m and int(m.group(1)) > 0:
                kept[key] = int(m.group(1)) * _KEEP_UNITS[m.group(2)]
            else:
                self.fail(k + (key,), '%s: not a keep time: "%s" (a whole number with s, m, h, d, w or y, as in 30d; '
                          "or forever)" % (key, text), True)
        return Keep(**kept)

    def converter(self, t: Dict[str, Any], k: Tuple[Any, ...]) -> Converter:
        self.known(t, k, ["name", "port", "interval", "channels"], "[[converter]]")
        if "name" not in t:
            self.fail(k, "[[converter]] needs a name", True)
        name = self.text(t["name"], k + ("name",), "name")
        if not _CONVERTER_NAME.fullmatch(name):
            self.fail(k + ("name",), 'converter name "%s" must match [a-z0-9_-]{1,32}' % name, True)
        if "port" not in t:
            self.fail(k, 'converter "%s" needs a port' % name, True)
        port = t["port"]
        if isinstance(port, int) and not isinstance(port, bool) and 0 <= port <= 255:
            port = str(port)
        elif not isinstance(port, str) or not port:
            self.fail(k + ("port",), _PORT_FORMS, True)
        elif not NUMBERED_PORT.fullmatch(port):
            # Anything but N or COMN is a device path, from the file's folder as its other paths.
            port = self.file(port, k + ("port",), "port")
        interval = self.duration(t["interval"], k + ("interval",), "interval") if "interval" in t else None
        channels: Dict[int, Channel] = {}
        if "channels" in t:
            ct = self.table(t["channels"], k + ("channels",), "channels")
            for key, value in ct.items():
                ch = self.channel(key, value, k + ("channels", key))
                if any(c.name == ch.name for c in channels.values()):
                    self.fail(k + ("channels", key, "name"),
                              'channel name "%s" is used twice in converter "%s"' % (ch.name, name), True)
                channels[ch.number] = ch
        return Converter(name, port, interval, dict(sorted(channels.items())))

    def channel(self, key: str, value: Any, k: Tuple[Any, ...]) -> Channel:
        if len(key) != 1 or not "1" <= key <= "8":
            self.fail(k, 'channel "%s": channels are "1" to "8"' % key)
        t = self.table(value, k, "channel " + key)
        self.known(t, k, ["name", "unit", "scale", "calibration", "decimals", "label"], "channel " + key)
        if "name" not in t:
            self.fail(k, "channel %s needs a name" % key, True)
        name = self.text(t["name"], k + ("name",), "name")
        if not _CHANNEL_NAME.fullmatch(name):
            self.fail(k + ("name",), 'channel name "%s" must match [a-z][a-z0-9_]{0,31}' % name, True)
        if name in _RESERVED:
            self.fail(k + ("name",), 'channel name "%s" is taken: the outputs already have a key or column '
                      "of that name" % name, True)
        c: Dict[str, Any] = {"number": int(key), "name": name}
        if "unit" in t:
            unit = self.text(t["unit"], k + ("unit",), "unit")
            if any(ord(u) < 0x20 or u in ',"\\[]=' for u in unit):
                self.fail(k + ("unit",), 'unit "%s" must not hold control characters, commas, quotes, '
                          'backslashes, brackets or =' % unit, True)
            if len(unit.encode()) > 16:
                self.fail(k + ("unit",), 'unit "%s" is longer than 16 bytes' % unit, True)
            c["unit"] = unit
        if "scale" in t and "calibration" in t:
            self.fail(k + ("calibration",), "channel %s has both scale and calibration: keep one" % key, True)
        if "scale" in t:
            s = self.table(t["scale"], k + ("scale",), "scale")
            self.known(s, k + ("scale",), ["gain", "offset"], "scale")
            if "gain" not in s:
                self.fail(k + ("scale",), "scale needs a gain (value = gain * raw + offset)", True)
            c["gain"] = self.number(s["gain"], k + ("scale", "gain"), "gain")
            if c["gain"] == 0:
                self.fail(k + ("scale", "gain"), "a gain of 0 gives the same value for every reading", True)
            if "offset" in s:
                c["offset"] = self.number(s["offset"], k + ("scale", "offset"), "offset")
            self.finite_values(k + ("scale",), c["gain"], c.get("offset", 0.0), "the scale")
        if "calibration" in t:
            kc = k + ("calibration",)
            s = self.table(t["calibration"], kc, "calibration")
            self.known(s, kc, ["raw", "value"], "calibration")
            if "raw" not in s or "value" not in s:
                self.fail(kc, "calibration needs raw = [r1, r2] and value = [v1, v2]", True)
            raw = self.pair(s["raw"], kc + ("raw",), "raw")
            values = self.pair(s["value"], kc + ("value",), "value")
            if raw[0] == raw[1]:
                self.fail(kc + ("raw",), "the two raw points are equal: they give no line", True)
            c["gain"] = (values[1] - values[0]) / (raw[1] - raw[0])
            c["offset"] = values[0] - c["gain"] * raw[0]
            if c["gain"] == 0:
                self.fail(kc + ("value",), "the two values are equal: every reading would give the same", True)
            self.finite_values(kc, c["gain"], c["offset"], "the calibration")
            c["calibration"] = Calibration(raw, values)
        if "label" in t:
            label = self.text(t["label"], k + ("label",), "label")
            if any(ord(u) < 0x20 or ord(u) == 0x7F for u in label):
                self.fail(k + ("label",), "label must not hold control characters", True)
            c["label"] = label
        if "decimals" in t:
            d = t["decimals"]
            if isinstance(d, bool) or not isinstance(d, int):
                self.fail(k + ("decimals",), "decimals must be an integer", True)
            if not 0 <= d <= 9:
                self.fail(k + ("decimals",), "decimals must be 0 to 9", True)
            c["decimals"] = d
        return Channel(**c)

    def pair(self, value: Any, k: Tuple[Any, ...], what: str) -> Tuple[float, float]:
        if not isinstance(value, list) or len(value) != 2:
            self.fail(k, what + " must be two numbers, as in [400, 2000]", True)
        return (self.number(value[0], k, what), self.number(value[1], k, what))

    def mqtt(self, value: Any) -> Mqtt:
        k = ("mqtt",)
        t = self.table(value, k, "mqtt")
        self.known(t, k, ["url", "username", "password_file", "ca_file", "topic_prefix", "interval",
                          "discovery_prefix"], "[mqtt]")
        if "url" not in t:
            self.fail(k, "[mqtt] needs a url, as in mqtts://broker.lan:8883", True)
        m: Dict[str, Any] = {"url": self.text(t["url"], k + ("url",), "url")}
        if _URL_CREDENTIALS.match(m["url"]):
            # Checked first: the other message must not be the first to show a password.
            self.fail(k + ("url",), "url must not hold a user or password: give them as username and password_file",
                      True)
        if not _URL.fullmatch(m["url"]):
            self.fail(k + ("url",), "url must be mqtt://HOST[:PORT] or mqtts://HOST[:PORT]", True)
        if "username" in t:
            m["username"] = self.text(t["username"], k + ("username",), "username")
        for key in ("password_file", "ca_file"):
            if key in t:
                m[key] = self.file(t[key], k + (key,), key)
        if "topic_prefix" in t:
            m["topic_prefix"] = self.text(t["topic_prefix"], k + ("topic_prefix",), "topic_prefix")
            if not _TOPIC.fullmatch(m["topic_prefix"]):
                self.fail(k + ("topic_prefix",), "topic_prefix must be a topic without spaces, + or #", True)
        if "interval" in t:
            m["interval"] = self.duration(t["interval"], k + ("interval",), "interval")
        if "discovery_prefix" in t:
            m["discovery_prefix"] = self.text(t["discovery_prefix"], k + ("discovery_prefix",), "discovery_prefix")
            if m["discovery_prefix"] and not _TOPIC.fullmatch(m["discovery_prefix"]):
                self.fail(k + ("discovery_prefix",),
                          'discovery_prefix must be a topic without spaces, + or #, or ""', True)
        return Mqtt(**m)

    def alarm(self, t: Dict[str, Any], k: Tuple[Any, ...], converters: List[Converter]) -> Alarm:
        self.known(t, k, _ALARM_KEYS, "[[alarm]]")
        if "name" not in t:
            self.fail(k, "[[alarm]] needs a name", True)
        name = self.text(t["name"], k + ("name",), "name")
        if not _CONVERTER_NAME.fullmatch(name):
            self.fail(k + ("name",), 'alarm name "%s" must match [a-z0-9_-]{1,32}' % name, True)
        if "converter" not in t:
            self.fail(k, 'alarm "%s" needs a converter' % name, True)
        conv_name = self.text(t["converter"], k + ("converter",), "converter")
        conv = next((c for c in converters if c.name == conv_name), None)
        if conv is None:
            self.fail(k + ("converter",), 'converter "%s" is not a [[converter]] of this file' % conv_name, True)
        assert conv is not None
        kinds = [kind for kind, keys in (("limit", ("below", "above")), ("rate", ("rate",)), ("stale", ("stale",)))
                 if any(key in t for key in keys)]
        if len(kinds) != 1:
            self.fail(k, 'alarm "%s" takes one of below/above, rate or stale' % name, True)
        a: Dict[str, Any] = {"name": name, "converter": conv_name, "kind": kinds[0]}
        if "window" in t and a["kind"] != "rate":
            self.fail(k + ("window",), "window goes with rate", True)
        if "channel" in t:
            a["channel"] = self.text(t["channel"], k + ("channel",), "channel")
            named = next((c for c in conv.channels.values() if c.name == a["channel"]), None)
            if named is not None:
                a["unit"] = named.unit
            elif _RAW_CHANNEL.fullmatch(a["channel"]):
                a["unit"] = "mV"
            else:
                self.fail(k + ("channel",), 'channel "%s" is neither a named channel of converter "%s" nor ch1..ch8'
                          % (a["channel"], conv_name), True)
        elif a["kind"] != "stale":
            self.fail(k, 'alarm "%s" needs a channel' % name, True)
        if a["kind"] == "limit":
            for key in ("below", "above"):
                if key in t:
                    a[key] = self.number(t[key], k + (key,), key)
            if "below" in a and "above" in a and a["below"] >= a["above"]:
                self.fail(k + ("above",), "above must be more than below: both make a window, "
                          "and the alarm is raised outside it", True)
        if a["kind"] == "rate":
            a["rate"] = self.number(t["rate"], k + ("rate",), "rate")
            if a["rate"] <= 0:
                self.fail(k + ("rate",), "rate must be more than 0 (units per second)", True)
            if "window" not in t:
                self.fail(k + ("rate",), 'rate needs a window, as in window = "10s"', True)
            a["window"] = self.duration(t["window"], k + ("window",), "window")
            if a["window"] <= 0:
                self.fail(k + ("window",), "window must be longer than 0", True)
        if a["kind"] == "stale":
            a["stale"] = self.duration(t["stale"], k + ("stale",), "stale")
            if a["stale"] <= 0:
                self.fail(k + ("stale",), "stale must be longer than 0", True)
        if "hysteresis" in t:
            kh = k + ("hysteresis",)
            if a["kind"] == "stale":
                self.fail(kh, "hysteresis goes with below, above or rate, not with stale", True)
            a["hysteresis"] = self.number(t["hysteresis"], kh, "hysteresis")
            if a["hysteresis"] < 0:
                self.fail(kh, "hysteresis must not be negative", True)
            if "below" in a and "above" in a and 2 * a["hysteresis"] >= a["above"] - a["below"]:
                self.fail(kh, "hysteresis is wider than the window: nothing inside [below, above] "
                          "would lie past both limits by that much", True)
        for key in ("delay", "clear_delay"):
            if key in t:
                a[key] = self.duration(t[key], k + (key,), key)
        if "latch" in t:
            if not isinstance(t["latch"], bool):
                self.fail(k + ("latch",), "latch must be true or false", True)
            a["latch"] = t["latch"]
        if "severity" in t:
            a["severity"] = self.text(t["severity"], k + ("severity",), "severity")
            if a["severity"] not in ("info", "warning", "critical"):
                self.fail(k + ("severity",), "severity must be info, warning or critical", True)
        self.alarm_actions(t, k, a)
        return Alarm(**a)

    def alarm_actions(self, t: Dict[str, Any], k: Tuple[Any, ...], a: Dict[str, Any]) -> None:
        if "capture" in t:
            kc = k + ("capture",)
            c = self.table(t["capture"], kc, "capture")
            self.known(c, kc, ["before", "after"], "capture")
            a["capture"] = tuple(self.duration(c[key], kc + (key,), key) if key in c else 0.0
                                 for key in ("before", "after"))
        if "command" in t:
            kc = k + ("command",)
            argv = t["command"]
            if not isinstance(argv, list) or not argv:
                self.fail(kc, 'command must be an array of strings, the program first, as in '
                          '["/usr/local/bin/page-me", "{alarm}"]', True)
            args = [self.text(arg, kc, "an argument of command") for arg in argv]
            args[0] = self.file(args[0], kc, "command")
            if not (os.path.isfile(args[0]) and os.access(args[0], os.X_OK)):
                self.fail(kc, "command: %s is not an executable file" % args[0], True)
            a["command"] = tuple(args)
        if "webhook" in t:
            kw = k + ("webhook",)
            w = self.table(t["webhook"], kw, "webhook")
            self.known(w, kw, ["url", "token_file", "ca_file"], "webhook")
            if "url" not in w:
                self.fail(kw, "webhook needs a url, as in https://hooks.lan/qm384", True)
            hook = {"url": self.text(w["url"], kw + ("url",), "url")}
            if not _WEBHOOK_URL.fullmatch(hook["url"]):
                self.fail(kw + ("url",), "webhook url must be http://HOST[:PORT]/PATH or https://...", True)
            for key in ("token_file", "ca_file"):
                if key in w:
                    hook[key] = self.file(w[key], kw + (key,), key)
            a["webhook"] = hook
