"""qm384 serve's Modbus TCP gateway, read by clients nobody here wrote (pymodbus, mbpoll) and
by raw sockets for what no client would send: the values of two converters by unit id against
their simulators, the exceptions of the map, allow, the bound on clients, malformed frames."""
import json
import os
import re
import socket
import struct
import subprocess
import time
import urllib.request

import pytest
from pymodbus.client import ModbusTcpClient
from pymodbus.constants import Endian
from pymodbus.payload import BinaryPayloadDecoder

from conftest import HANG_BOUND_S, UNDER_WINE, WINE_COM, WINE_PREFIX, Sim, tool_command, wait_for
from test_attach import Lines, tool_env

A_RAW = [1, 2362, -3, 4, 1364, 6, 7, 4095]
B_RAW = [100, 200, 300, 400, 500, 600, 700, 800]
CONFIG = '''\
[[converter]]
name = "bench-a"
port = "{a}"

[converter.channels.2]
name = "supply"
unit = "V"
scale = {{ gain = 0.00505, offset = 0.0 }}

[converter.channels.5]
name = "pressure"
unit = "bar"
calibration = {{ raw = [400, 2000], value = [0.0, 4.0] }}

[[converter]]
name = "bench-b"
port = "{b}"
modbus_unit = 7

[[converter]]
name = "away"
port = "{away}"

[modbus]
listen = "127.0.0.1:0"
{modbus}
'''


def floats_of(raw):
    """What registers 100-115 say: bench-a's named channels in their unit, the others in mV."""
    named = {2: lambda r: 0.00505 * r, 5: lambda r: 0.0025 * r - 1.0} if raw is A_RAW else {}
    return [named.get(c, float)(r) for c, r in enumerate(raw, 1)]


class Gateway:
    """qm384 serve with [modbus], on free ports; the HTTP and Modbus addresses it printed."""

    def __init__(self, tmp_path, modbus=""):
        # Under Wine the simulators are COM ports of the test's prefix, the third one none.
        ports = [str(WINE_COM + k) if UNDER_WINE else str(tmp_path / name) for k, name in enumerate("abc")]
        links = [os.path.join(WINE_PREFIX, "dosdevices", "com" + p) if UNDER_WINE else p for p in ports]
        self.sims = [Sim(link, values=",".join(map(str, raw))) for link, raw in zip(links, (A_RAW, B_RAW))]
        config = tmp_path / "qm384.toml"
        config.write_text(CONFIG.format(a=ports[0], b=ports[1], away=ports[2], modbus=modbus))
        runtime = tmp_path / "xdg"
        runtime.mkdir(mode=0o700)
        self.process = subprocess.Popen(
            tool_command("serve", "--config", str(config), "--listen", "127.0.0.1:0", "--interval", "50ms"),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=tool_env(str(runtime)))
        first, second = self.process.stdout.readline(), self.process.stdout.readline()
        m = re.search(r" on (http://\S+)", first)
        n = re.search(r"Modbus TCP on 127\.0\.0\.1:(\d+)", second)
        assert m and n, "qm384 serve did not start: " + first + second + self.process.stderr.read()
        self.url, self.port = m.group(1), int(n.group(1))
        self.stderr = Lines(self.process.stderr)
        wait_for(lambda: all(c["readings"] > 0 for c in self.status()["converters"][:2]), "both readings")

    def get(self, path):
        with urllib.request.urlopen(self.url + path, timeout=HANG_BOUND_S) as r:
            return r.read().decode()

    def status(self):
        return json.loads(self.get("api/status"))

    def client(self):
        c = ModbusTcpClient("127.0.0.1", port=self.port, timeout=HANG_BOUND_S)
        assert c.connect()
        return c

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(HANG_BOUND_S)
        for s in self.sims:
            s.stop()
        return self.process.returncode


@pytest.fixture
def gateway_factory(tmp_path_factory):
    started = []

    def start(modbus=""):
        g = Gateway(tmp_path_factory.mktemp("modbus"), modbus)
        started.append(g)
        return g

    yield start
    for g in started:
        # Under Wine, SIGTERM ends the program where Windows has no such signal.
        assert g.stop() == 0 or UNDER_WINE, g.stderr.text()


@pytest.fixture
def gateway(gateway_factory):
    return gateway_factory()


def frame(unit, pdu, transaction=1):
    return struct.pack(">HHHB", transaction, 0, len(pdu) + 1, unit) + bytes(pdu)


def exchange(sock, data):
    """Sends data; the answer frame, or b"" once the gateway closed the connection."""
    try:
        sock.sendall(data)
        answer = b""
        while len(answer) < 6 or len(answer) < 6 + struct.unpack(">H", answer[4:6])[0]:
            part = sock.recv(260)
            if not part:
                return b""
            answer += part
        return answer
    except (ConnectionResetError, BrokenPipeError):
        return b""


def connect(port, source="127.0.0.1"):
    s = socket.create_connection(("127.0.0.1", port), timeout=HANG_BOUND_S, source_address=(source, 0))
    return s


def closed(sock):
    """Whether the gateway has closed the connection (waits for it, within the hang bound)."""
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True


@pytest.mark.parametrize("word_order", ["high_first", "low_first"])
def test_pymodbus_reads_two_converters_by_unit_id_as_their_simulators_give_them(gateway_factory, word_order):
    g = gateway_factory('word_order = "%s"' % word_order)
    words = Endian.Big if word_order == "high_first" else Endian.Little
    c = g.client()
    for unit, raw in ((1, A_RAW), (7, B_RAW)):
        assert c.read_input_registers(0, 8, slave=unit).registers == [r & 0xffff for r in raw]
        assert c.read_holding_registers(0, 8, slave=unit).registers == [r & 0xffff for r in raw], "FC 03 reads the same"
        d = BinaryPayloadDecoder.fromRegisters(c.read_input_registers(100, 16, slave=unit).registers,
                                               byteorder=Endian.Big, wordorder=words)
        assert [d.decode_32bit_float() for _ in range(8)] == pytest.approx(floats_of(raw), rel=1e-6)
        before = g.status()["converters"][0 if unit == 1 else 1]["readings"]
        state = BinaryPayloadDecoder.fromRegisters(c.read_input_registers(200, 4, slave=unit).registers,
                                                   byteorder=Endian.Big, wordorder=words)
        sequence, age, status = state.decode_32bit_uint(), state.decode_16bit_uint(), state.decode_16bit_uint()
        after = g.status()["converters"][0 if unit == 1 else 1]["readings"]
        assert before <= sequence <= after, "the sequence counts the good readings"
        assert (age < 0xffff, status) == (True, 0)
    # The sequence goes on with the readings.
    first = c.read_input_registers(200, 2, slave=1).registers
    wait_for(lambda: c.read_input_registers(200, 2, slave=1).registers != first, "a later reading")
    c.close()


def mbpoll(port, unit, reference, count, kind, *extra):
    r = subprocess.run(["mbpoll", "-m", "tcp", "-p", str(port), "-a", str(unit), "-r", str(reference),
                        "-c", str(count), "-t", kind, "-1", *extra, "127.0.0.1"],
                       capture_output=True, text=True, timeout=HANG_BOUND_S)
    return r, [float(v) for v in re.findall(r"^\[\d+\]:\s+(-?[0-9.e+-]+)", r.stdout, re.M)]


def test_mbpoll_reads_raw_values_and_floats_of_both_units(gateway):
    for unit, raw in ((1, A_RAW), (7, B_RAW)):
        # mbpoll counts references from 1; -B: the high word first.
        r, values = mbpoll(gateway.port, unit, 1, 8, "3")
        assert values == [v & 0xffff for v in raw], r.stdout + r.stderr
        r, values = mbpoll(gateway.port, unit, 101, 8, "3:float", "-B")
        assert values == pytest.approx(floats_of(raw), rel=1e-5), r.stdout + r.stderr
    r, values = mbpoll(gateway.port, 1, 204, 1, "3")
    assert values == [0], "status: good"


EXCEPTIONS = [
    # what, unit, function, address, count or value, exception code
    ("a write", 1, "write_register", 0, 5, 0x01),
    ("writing registers", 1, "write_registers", 100, [1, 2], 0x01),
    ("a coil without allow_ack", 1, "write_coil", 0, True, 0x01),
    ("outside the map", 1, "read_input_registers", 8, 1, 0x02),
    ("past the state block", 7, "read_input_registers", 202, 3, 0x02),
    ("discrete inputs without alarms", 1, "read_discrete_inputs", 0, 1, 0x02),
    ("an unknown unit", 9, "read_input_registers", 0, 8, 0x0A),
    ("raw values of a converter away", 3, "read_input_registers", 0, 8, 0x0B),
    ("floats of a converter away", 3, "read_holding_registers", 100, 2, 0x0B),
]


def test_exceptions_of_the_map_and_the_gateway_and_their_counts(gateway):
    c = gateway.client()
    for what, unit, call, address, arg, code in EXCEPTIONS:
        r = getattr(c, call)(address, arg, slave=unit)
        assert r.isError() and r.exception_code == code, (what, r)
    # A converter away still says how it is: status 2, no reading to be old.
    assert c.read_input_registers(202, 2, slave=3).registers == [0xffff, 2]
    c.close()
    counts = gateway.status()["modbus"]["exceptions"]
    assert counts == {"0x01": 3, "0x02": 3, "0x03": 0, "0x0a": 1, "0x0b": 2}
    metrics = gateway.get("metrics")
    assert 'qm384_modbus_exceptions_total{code="0x0b"} 2' in metrics
    assert re.search(r'^qm384_modbus_requests_total\{function="0x04"\} [1-9]', metrics, re.M)
    r, _ = mbpoll(gateway.port, 1, 9, 1, "3")
    assert "Illegal data address" in r.stdout + r.stderr
    linted = subprocess.run(["promtool", "check", "metrics"], input=metrics, capture_output=True, text=True,
                            timeout=HANG_BOUND_S)
    assert linted.returncode == 0 and "modbus" not in linted.stdout + linted.stderr, linted.stdout + linted.stderr


ALARMS = '''allow_ack = true

[[alarm]]
name = "never"
converter = "bench-a"
channel = "ch1"
above = 1000000

[[alarm]]
name = "always"
converter = "bench-b"
channel = "ch2"
above = -1000000
latch = true
'''


def test_discrete_inputs_are_the_alarms_and_a_coil_acknowledges_one(gateway_factory):
    g = gateway_factory(ALARMS)
    alarms = lambda: {a["name"]: a for a in json.loads(g.get("api/alarms"))["alarms"]}
    wait_for(lambda: alarms()["always"]["state"] == "active", "the alarm raised")
    c = g.client()
    # One input per alarm in file order, on every unit; none past them.
    for unit in (1, 7):
        assert c.read_discrete_inputs(0, 2, slave=unit).bits[:2] == [False, True]
    assert c.read_discrete_inputs(1, 2, slave=1).exception_code == 0x02
    assert not alarms()["always"]["acked"]
    assert not c.write_coil(1, True, slave=1).isError()
    wait_for(lambda: alarms()["always"]["acked"], "the alarm acknowledged")
    # The coil of an alarm with nothing to acknowledge changes nothing.
    assert not c.write_coil(0, True, slave=1).isError()
    assert alarms()["never"]["state"] == "ok" and not alarms()["never"]["acked"]
    assert c.write_coil(2, True, slave=1).exception_code == 0x02
    c.close()


def test_a_client_outside_allow_is_closed_at_once_and_one_inside_is_answered(gateway_factory):
    g = gateway_factory('allow = ["127.0.0.2/32"]')
    inside = connect(g.port, "127.0.0.2")
    assert exchange(inside, frame(1, [4, 0, 203, 0, 1]))[-2:] == b"\x00\x00"
    outside = connect(g.port, "127.0.0.1")
    assert exchange(outside, frame(1, [4, 0, 203, 0, 1])) == b""
    assert g.status()["modbus"]["refused"] == 1
    inside.close()
    outside.close()


def test_64_clients_are_served_and_one_more_is_closed_until_one_goes(gateway):
    ask = frame(1, [4, 0, 203, 0, 1])
    clients = [connect(gateway.port) for _ in range(64)]
    for s in clients:
        assert exchange(s, ask) != b""
    assert gateway.status()["modbus"]["clients"] == 64
    extra = connect(gateway.port)
    assert closed(extra)
    clients.pop().close()
    wait_for(lambda: gateway.status()["modbus"]["clients"] == 63, "the client that went to count")
    again = connect(gateway.port)
    assert exchange(again, ask) != b""
    for s in clients + [extra, again]:
        s.close()


MALFORMED = [
    # what, bytes, the exception code answered (None: the connection is closed)
    ("protocol 1", struct.pack(">HHHB", 1, 1, 6, 1) + bytes([4, 0, 0, 0, 8]), None),
    ("length 0", struct.pack(">HHH", 1, 0, 0), None),
    ("length beyond the largest frame", struct.pack(">HHHB", 1, 0, 300, 1) + bytes(299), None),
    ("an exception's function code", frame(1, [0x84, 0, 0, 0, 8]), None),
    ("function code 0", frame(1, [0, 0, 0, 0, 8]), None),
    ("an unknown function", frame(1, [0x2B, 0x0E, 1, 0]), 0x01),
    ("a count beyond 125", frame(1, [4, 0, 0, 0, 126]), 0x03),
    ("a count of 0", frame(1, [4, 0, 0, 0, 0]), 0x03),
    ("a PDU a byte short", frame(1, [4, 0, 0, 0]), 0x03),
    ("a byte count that does not match", frame(1, [0x10, 0, 0, 0, 1, 4, 0, 1]), 0x03),
]


@pytest.mark.parametrize("case", MALFORMED, ids=[c[0] for c in MALFORMED])
def test_a_malformed_frame_gets_the_protocols_exception_or_a_close(gateway, case):
    _, data, code = case
    s = connect(gateway.port)
    answer = exchange(s, data)
    if code is None:
        assert answer == b""
    else:
        assert answer[:2] == data[:2] and answer[7] == data[7] | 0x80 and answer[8] == code
        assert exchange(s, frame(1, [4, 0, 203, 0, 1]))[-2:] == b"\x00\x00", "the connection goes on"
    s.close()
    # The gateway goes on serving.
    c = gateway.client()
    assert c.read_input_registers(0, 8, slave=1).registers[1] == 2362
    c.close()


def test_a_request_not_whole_within_5_s_and_a_client_idle_for_60_s_are_closed(gateway):
    # Both at once: the idle one takes a minute.
    bound = 60 + HANG_BOUND_S
    idle, partial = connect(gateway.port), connect(gateway.port)
    assert exchange(idle, frame(1, [4, 0, 203, 0, 1])) != b""
    started = time.monotonic()
    partial.sendall(frame(1, [4, 0, 0, 0, 8])[:9])
    for s, limit in ((partial, 5), (idle, 60)):
        s.settimeout(bound)
        assert closed(s)
        assert time.monotonic() - started >= limit - 0.1, "not before its time"
        s.close()
        if s is partial:
            idle.setblocking(False)
            with pytest.raises(BlockingIOError):
                idle.recv(1)  # the idle client is still served: its limit is the longer one
