"""qm384_python_client.py COUNT: the Python package as a contender, with the
same contract as qm384_bench_client: device from QM384_COM1, COUNT calls of
read_all(), exit 0/2/3/4. It imports the package staged beside the build's
programs, with the build's library beside it."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))

import qm384  # noqa: E402

TIMEOUT_S = 1.0


def main() -> int:
    if len(sys.argv) != 2 or "QM384_COM1" not in os.environ:
        print("usage: QM384_COM1=DEVICE qm384_python_client.py COUNT", file=sys.stderr)
        return 2
    try:
        adc = qm384.open(1, timeout=TIMEOUT_S)
    except qm384.OpenError as e:
        print(e, file=sys.stderr)
        return 3
    with adc:
        for k in range(int(sys.argv[1])):
            try:
                adc.read_all()
            except qm384.Error as e:
                print("python: exchange %d failed: %s" % (k, e), file=sys.stderr)
                return 4
    return 0


if __name__ == "__main__":
    sys.exit(main())
