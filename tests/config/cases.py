"""Configuration files that the tool and the Python package refuse, one table for both:
(id, text, line, column, what the message says). PORT stands for the port of the test's
simulator."""
import json
import os

# Every key and column the outputs already give: the product's own table.
OUTPUT_KEYS = [k["key"] for k in json.load(open(os.path.join(
    os.path.dirname(__file__), "..", "..", "python", "qm384", "output_keys.json"), encoding="utf-8"))["keys"]]

GOOD = '''\
[[converter]]
name = "bench-a"
port = "PORT"

[converter.channels.2]
name = "supply"
unit = "V"
scale = { gain = 0.00505, offset = 0.0 }
decimals = 2
'''


def with_lines(*lines):
    return GOOD + "".join(line + "\n" for line in lines)


def with_alarm(*lines):
    """GOOD and an [[alarm]] on its supply (lines 11 to 14); the lines given follow from 15."""
    return with_lines("", "[[alarm]]", 'name = "supply-low"', 'converter = "bench-a"', 'channel = "supply"', *lines)


BAD = [
    ("unknown-table", "[sever]\nlisten = \"127.0.0.1:8384\"\n" + GOOD, 1, 2,
     'unknown key "sever" in the file'),
    ("unknown-converter-key", GOOD.replace('port = "PORT"', 'port = "PORT"\nnmae = "x"'), 4, 1,
     'unknown key "nmae" in [[converter]]'),
    ("unknown-channel-key", with_lines("colour = \"red\""), 10, 1, 'unknown key "colour" in channel 2'),
    ("unknown-scale-key", GOOD.replace("offset = 0.0", "ofset = 0.0"), 8, 27, 'unknown key "ofset" in scale'),
    ("port-wrong-type", GOOD.replace('port = "PORT"', "port = true"), 3, 8, "port must be a COM number"),
    ("port-out-of-range", GOOD.replace('port = "PORT"', "port = 256"), 3, 8, "port must be a COM number"),
    ("converter-name-pattern", GOOD.replace('"bench-a"', '"Bench A"'), 2, 8,
     'converter name "Bench A" must match [a-z0-9_-]{1,32}'),
    ("converter-name-too-long", GOOD.replace('"bench-a"', '"' + "a" * 33 + '"'), 2, 8,
     'converter name "' + "a" * 33 + '" must match [a-z0-9_-]{1,32}'),
    ("converter-name-empty", GOOD.replace('"bench-a"', '""'), 2, 8,
     'converter name "" must match [a-z0-9_-]{1,32}'),
    ("converter-name-dot", GOOD.replace('"bench-a"', '"bench.a"'), 2, 8,
     'converter name "bench.a" must match [a-z0-9_-]{1,32}'),
    ("node-pattern", '[serve]\nnode = "lab pc"\n' + GOOD, 2, 8,
     'node "lab pc" must match [a-z0-9_-]{1,32}'),
    ("converter-name-twice", GOOD + '\n[[converter]]\nname = "bench-a"\nport = 4\n', 12, 8,
     'converter name "bench-a" is used twice'),
    ("converter-without-port", GOOD.replace('port = "PORT"\n', ""), 1, 1, 'converter "bench-a" needs a port'),
    ("converter-not-array", GOOD.replace("[[converter]]", "[converter]"), 1, 1,
     "converters are [[converter]] tables"),
    ("channel-key", GOOD.replace("channels.2", "channels.9"), 5, 21, 'channel "9": channels are "1" to "8"'),
    ("channel-name-pattern", GOOD.replace('"supply"', '"Supply"'), 6, 8,
     'channel name "Supply" must match [a-z][a-z0-9_]{0,31}'),
    ("channel-name-twice", with_lines("", "[converter.channels.3]", 'name = "supply"'), 12, 8,
     'channel name "supply" is used twice in converter "bench-a"'),
    ("channel-without-name", with_lines("", "[converter.channels.4]", 'unit = "V"'), 11, 1,
     "channel 4 needs a name"),
    ("unit-with-comma", GOOD.replace('unit = "V"', 'unit = "V,A"'), 7, 8, 'unit "V,A" must not hold'),
    ("label-with-a-newline", with_lines('label = "Supply\\nvoltage"'), 10, 9, "label must not hold control characters"),
    ("gain-zero", GOOD.replace("gain = 0.00505", "gain = 0"), 8, 18, "a gain of 0 gives the same value"),
    ("gain-text", GOOD.replace("gain = 0.00505", 'gain = "x"'), 8, 18, "gain must be a number"),
    ("scale-and-calibration", with_lines("calibration = { raw = [400, 2000], value = [0.0, 4.0] }"), 10, 15,
     "channel 2 has both scale and calibration: keep one"),
    ("calibration-equal-raw",
     GOOD.replace("scale = { gain = 0.00505, offset = 0.0 }", "calibration = { raw = [400, 400], value = [0, 4] }"),
     8, 23, "the two raw points are equal"),
    ("calibration-one-point",
     GOOD.replace("scale = { gain = 0.00505, offset = 0.0 }", "calibration = { raw = [400], value = [0, 4] }"),
     8, 23, "raw must be two numbers"),
    ("decimals-range", GOOD.replace("decimals = 2", "decimals = 12"), 9, 12, "decimals must be 0 to 9"),
    ("converter-interval", GOOD.replace('port = "PORT"', 'port = "PORT"\ninterval = "100"'), 4, 12,
     'interval: not a duration: "100"'),
    ("serve-timeout", '[serve]\ntimeout = "soon"\n' + GOOD, 2, 11, 'timeout: not a duration: "soon"'),
    ("serve-listen", '[serve]\nlisten = "8384"\n' + GOOD, 2, 10, "listen must be HOST:PORT"),
    ("serve-tls-half", '[serve]\ntls_cert = "serve.pem"\n' + GOOD, 2, 12,
     "[serve] takes tls_cert and tls_key together, or neither"),
    ("serve-node", '[serve]\nnode = "Lab PC"\n' + GOOD, 2, 8, 'node "Lab PC" must match'),
    ("serve-history-type", '[serve]\nhistory = false\n' + GOOD, 2, 11, "history must be a string"),
    ("keep-unknown-tier", '[serve.keep]\nraw = "7d"\nseconds = "30d"\n' + GOOD, 3, 1,
     'unknown key "seconds" in [serve.keep]'),
    ("keep-spelled-out", '[serve.keep]\nraw = "7 days"\n' + GOOD, 2, 7, 'raw: not a keep time: "7 days"'),
    ("keep-zero", '[serve.keep]\nminute = "0y"\n' + GOOD, 2, 10, 'minute: not a keep time: "0y"'),
    ("keep-fraction", '[serve.keep]\nhour = "1.5y"\n' + GOOD, 2, 8, 'hour: not a keep time: "1.5y"'),
    ("keep-not-a-table", '[serve]\nkeep = "7d"\n' + GOOD, 2, 8, "keep must be a table"),
    ("mqtt-url", GOOD + '\n[mqtt]\nurl = "http://broker.lan"\n', 12, 7, "url must be mqtt://HOST[:PORT]"),
    ("mqtt-without-url", GOOD + '\n[mqtt]\ntopic_prefix = "lab"\n', 11, 1, "[mqtt] needs a url"),
    ("mqtt-interval", GOOD + '\n[mqtt]\nurl = "mqtt://b"\ninterval = "1 s"\n', 13, 12,
     'interval: not a duration: "1 s"'),
    ("modbus-unknown-key", GOOD + '\n[modbus]\nlisten_on = "x"\n', 12, 1, 'unknown key "listen_on" in [modbus]'),
    ("modbus-listen", GOOD + '\n[modbus]\nlisten = "1502"\n', 12, 10,
     "listen must be HOST:PORT, such as 127.0.0.1:1502"),
    ("modbus-open-without-allow", GOOD + '\n[modbus]\nlisten = "0.0.0.0:1502"\n', 12, 10,
     '[modbus] listen "0.0.0.0:1502" lets other machines in, and Modbus has no login'),
    ("modbus-name-without-allow", GOOD + '\n[modbus]\nlisten = "labpc.lan:1502"\nallow = []\n', 12, 10,
     '[modbus] listen "labpc.lan:1502" lets other machines in'),
    ("modbus-v6-without-allow", GOOD + '\n[modbus]\nlisten = "[::]:1502"\n', 12, 10,
     '[modbus] listen "[::]:1502" lets other machines in'),
    ("modbus-allow-prefix", GOOD + '\n[modbus]\nlisten = "0.0.0.0:1502"\nallow = ["::1", "192.168.1.0/33"]\n',
     13, 9, 'allow: "192.168.1.0/33" is not a network'),
    ("modbus-allow-leading-zero", GOOD + '\n[modbus]\nallow = ["010.0.0.0/8"]\n', 12, 9,
     'allow: "010.0.0.0/8" is not a network'),
    ("modbus-allow-netmask", GOOD + '\n[modbus]\nallow = ["10.0.0.0/255.0.0.0"]\n', 12, 9,
     'allow: "10.0.0.0/255.0.0.0" is not a network'),
    ("modbus-allow-zone", GOOD + '\n[modbus]\nallow = ["fe80::1%eth0"]\n', 12, 9, 'allow: "fe80::1%eth0" is not a network'),
    ("modbus-allow-v6-groups", GOOD + '\n[modbus]\nallow = ["1:2:3:4:5:6:7:8:9"]\n', 12, 9,
     'allow: "1:2:3:4:5:6:7:8:9" is not a network'),
    ("modbus-allow-two-gaps", GOOD + '\n[modbus]\nallow = ["fd00::1::2"]\n', 12, 9, 'allow: "fd00::1::2" is not a network'),
    ("modbus-allow-number", GOOD + '\n[modbus]\nallow = [10]\n', 12, 9, "allow: a value is not a network"),
    ("modbus-allow-text", GOOD + '\n[modbus]\nallow = "10.0.0.0/8"\n', 12, 9, "allow must be a list of client networks"),
    ("modbus-allow-ack", GOOD + '\n[modbus]\nallow_ack = "yes"\n', 12, 13, "allow_ack must be true or false"),
    ("modbus-word-order", GOOD + '\n[modbus]\nword_order = "big"\n', 12, 14,
     'word_order must be "high_first" or "low_first"'),
    ("modbus-unit-range", GOOD.replace('port = "PORT"', 'port = "PORT"\nmodbus_unit = 0'), 4, 15,
     "modbus_unit must be 1 to 247"),
    ("modbus-unit-text", GOOD.replace('port = "PORT"', 'port = "PORT"\nmodbus_unit = "1"'), 4, 15,
     "modbus_unit must be an integer"),
    ("modbus-unit-twice", GOOD + '\n[[converter]]\nname = "bench-b"\nport = 4\nmodbus_unit = 1\n', 14, 15,
     'modbus_unit 1 is also converter "bench-a"\'s: each converter needs a unit id of its own'),
    ("modbus-unit-taking-a-place", GOOD.replace('port = "PORT"', 'port = "PORT"\nmodbus_unit = 2') +
     '\n[[converter]]\nname = "bench-b"\nport = 4\n', 4, 15, 'modbus_unit 2 is also converter "bench-b"\'s'),
    ("not-toml", GOOD.replace('name = "supply"', 'name = "supply'), 6, None, ""),
    ("beyond-ascii-after-a-value", GOOD.replace("decimals = 2", "decimals = 2\u0322"), 9, 13, ""),
    ("beyond-ascii-late-in-the-planes-after-a-value", GOOD.replace("decimals = 2", "decimals = 2 \ufebf"), 9, 14, ""),
    ("beyond-ascii-in-strings-and-comments-is-fine-but-not-after",
     GOOD.replace('unit = "V"', 'unit = "\u00b0C"  # \u00b5 \'\u00e9\'').replace("decimals = 2", "decimals = 2 \u00e9"),
     9, 14, ""),
    ("alarm-unknown-converter", with_alarm("below = 11.5").replace('"bench-a"\nchannel', '"bench-b"\nchannel'),
     13, 13, 'converter "bench-b" is not a [[converter]] of this file'),
    ("alarm-unknown-channel", with_alarm("below = 11.5").replace('"supply"\nbelow', '"vbat"\nbelow'), 14, 11,
     'channel "vbat" is neither a named channel of converter "bench-a" nor ch1..ch8'),
    ("alarm-raw-channel-out-of-range", with_alarm("below = 1").replace('"supply"\nbelow', '"ch9"\nbelow'), 14, 11,
     'channel "ch9" is neither'),
    ("alarm-below-above-above", with_alarm("below = 12", "above = 11"), 16, 9, "above must be more than below"),
    ("alarm-negative-hysteresis", with_alarm("below = 11.5", "hysteresis = -0.1"), 16, 14,
     "hysteresis must not be negative"),
    ("alarm-hysteresis-wider-than-window", with_alarm("below = 11", "above = 12", "hysteresis = 0.5"), 17, 14,
     "hysteresis is wider than the window"),
    ("alarm-no-kind", with_alarm("latch = true"), 11, 1, 'alarm "supply-low" takes one of below/above, rate or stale'),
    ("alarm-two-kinds", with_alarm("below = 11.5", "stale = \"5s\""), 11, 1,
     'alarm "supply-low" takes one of below/above, rate or stale'),
    ("alarm-rate-without-window", with_alarm("rate = 0.5"), 15, 8, 'rate needs a window, as in window = "10s"'),
    ("alarm-window-without-rate", with_alarm("below = 1", 'window = "10s"'), 16, 10, "window goes with rate"),
    ("alarm-stale-zero", with_alarm('stale = "0"'), 15, 9, "stale must be longer than 0"),
    ("alarm-delay", with_alarm("below = 1", 'delay = "2"'), 16, 9, 'delay: not a duration: "2"'),
    ("alarm-severity", with_alarm("below = 1", 'severity = "urgent"'), 16, 12,
     "severity must be info, warning or critical"),
    ("alarm-latch-text", with_alarm("below = 1", 'latch = "yes"'), 16, 9, "latch must be true or false"),
    ("alarm-command-not-executable", with_alarm("below = 1", 'command = ["no-such-program", "{alarm}"]'), 16, 11,
     "command: "),
    ("alarm-command-not-argv", with_alarm("below = 1", 'command = "page-me {alarm}"'), 16, 11,
     "command must be an array of strings"),
    ("alarm-webhook-not-http", with_alarm("below = 1", 'webhook = { url = "ftp://hooks.lan/x" }'), 16, 19,
     "webhook url must be http://HOST[:PORT]/PATH or https://..."),
    ("alarm-webhook-unknown-key", with_alarm("below = 1", 'webhook = { url = "http://h/x", tokn = "t" }'), 16, 33,
     'unknown key "tokn" in webhook'),
    ("alarm-unknown-key", with_alarm("below = 1", "limit = 2"), 16, 1, 'unknown key "limit" in [[alarm]]'),
    ("alarm-name-pattern", with_alarm("below = 1").replace('"supply-low"', '"Supply low"'), 12, 8,
     'alarm name "Supply low" must match [a-z0-9_-]{1,32}'),
    ("alarm-name-twice", with_alarm("below = 1", "", "[[alarm]]", 'name = "supply-low"', 'converter = "bench-a"',
                                    "stale = \"5s\""), 18, 8, 'alarm name "supply-low" is used twice'),
    ("alarm-without-channel", with_alarm("below = 1").replace('channel = "supply"\n', ""), 11, 1,
     'alarm "supply-low" needs a channel'),
    ("listen-long", '[serve]\nlisten = "' + "a" * 40000 + ':1"\n' + GOOD, 2, 10, "listen is longer than 4096 bytes"),
    ("mqtt-url-long", GOOD + '\n[mqtt]\nurl = "mqtt://' + "b" * 40000 + '"\n', 12, 7,
     "url is longer than 4096 bytes"),
    ("topic-prefix-long", GOOD + '\n[mqtt]\nurl = "mqtt://b"\ntopic_prefix = "' + "t" * 40000 + '"\n', 13, 16,
     "topic_prefix is longer than 4096 bytes"),
    ("discovery-prefix-long", GOOD + '\n[mqtt]\nurl = "mqtt://b"\ndiscovery_prefix = "' + "d" * 30000 + '"\n', 13,
     20, "discovery_prefix is longer than 4096 bytes"),
    ("mqtt-url-password", GOOD + '\n[mqtt]\nurl = "mqtt://user:PASSWORD@broker.lan"\n', 12, 7,
     "url must not hold a user or password: give them as username and password_file"),
    ("mqtt-url-user", GOOD + '\n[mqtt]\nurl = "mqtts://user@broker.lan:8883/"\n', 12, 7,
     "url must not hold a user or password"),
    ("scale-beyond-doubles", GOOD.replace("gain = 0.00505", "gain = 1e308"), 8, 9,
     "the scale gives no finite value for raw -32768"),
    ("scale-offset-beyond-doubles", GOOD.replace("gain = 0.00505, offset = 0.0", "gain = 2e303, offset = 1e308"), 8, 9,
     "the scale gives no finite value for raw 65535"),
    ("calibration-tiny-raw-step",
     GOOD.replace("scale = { gain = 0.00505, offset = 0.0 }", "calibration = { raw = [0, 1e-320], value = [0, 4] }"),
     8, 15, "the calibration gives no finite value for raw -32768"),
    ("calibration-beyond-doubles",
     GOOD.replace("scale = { gain = 0.00505, offset = 0.0 }", "calibration = { raw = [0, 1], value = [0, 1e308] }"),
     8, 15, "the calibration gives no finite value for raw -32768"),
    ("header-of-three-brackets", GOOD.replace("[[converter]]", "[[[converter]]"), 1, None, ""),
]

# A channel named after any of them.
BAD += [("channel-name-" + key, GOOD.replace('"supply"', '"%s"' % key), 6, 8, 'channel name "%s" is taken' % key)
        for key in OUTPUT_KEYS]

# Paths that are no configuration file: (id, what to make, what the message says). The runners
# make "directory", "fifo" and "large" (one byte over the bound) themselves; "device" is /dev/zero.
NOT_FILES = [
    ("directory", "directory", "not a regular file"),
    ("fifo", "fifo", "not a regular file"),
    ("device", "device", "not a regular file"),
    ("large", "large", "larger than 1 MiB: not a configuration file"),
]


def make_not_file(kind, folder):
    """The path of a NOT_FILES case's kind, made in folder."""
    import os
    path = os.path.join(str(folder), "qm384.toml")
    if kind == "directory":
        os.mkdir(path)
    elif kind == "fifo":
        os.mkfifo(path)
    elif kind == "device":
        return "/dev/zero"
    else:
        with open(path, "w") as f:
            f.write("# " + "x" * (1 << 20) + "\n")
    return path
