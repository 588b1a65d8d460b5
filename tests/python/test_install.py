"""The package installed two ways, and used against the simulator from there:
pip into a venv from a clean copy of the source, and the build's install rule
into the Debian layout."""
import os
import shutil
import subprocess
import sys

from conftest import BUILD, LIBRARY, SIM_PORT, SOURCE, run_python

# Reads once, and shows where the package and the library came from. numpy is
# kept out: the package must not need it.
USE = """
import sys
sys.modules["numpy"] = None
import qm384
with qm384.open(%d, timeout=1.0) as adc:
    print(qm384.__file__)
    print(qm384.library_path)
    print(adc.read_all())
""" % SIM_PORT


def clean_copy(to):
    """The package's source as a fresh clone has it: tracked files only."""
    listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "python"], capture_output=True)
    files = [f for f in listed.stdout.decode().split("\0") if f] if listed.returncode == 0 else []
    if not files:  # a source tree without git: take the folder less what a build leaves
        shutil.copytree(os.path.join(SOURCE, "python"), os.path.join(to, "python"),
                        ignore=shutil.ignore_patterns("__pycache__", "*.egg-info", "build", "libqm384.so*"))
    for f in files:
        os.makedirs(os.path.join(to, os.path.dirname(f)), exist_ok=True)
        shutil.copy(os.path.join(SOURCE, f), os.path.join(to, f))
    return os.path.join(to, "python")


def check_use(done, where):
    assert done.returncode == 0, done.stdout + done.stderr
    package, library, values = done.stdout.splitlines()
    assert package.startswith(where)
    assert os.path.realpath(library) == os.path.realpath(LIBRARY)
    assert values == "(1, 2, 3, 4, 5, 6, 7, 8)"


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, fs in os.walk(folder) for f in fs)


def test_pip_into_a_venv_from_a_clean_copy(tmp_path, start_sim):
    source = clean_copy(str(tmp_path / "clone"))
    tracked = files_under(source)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=120)
    python = str(venv / "bin" / "python")
    pip = subprocess.run(
        [python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-cache-dir", "-q", source],
        capture_output=True, text=True, timeout=300, cwd=str(tmp_path),
    )
    assert pip.returncode == 0, pip.stdout + pip.stderr
    assert files_under(source) == tracked, "the build leaves nothing among the package's files"
    start_sim("--instant", "--values", "1,2,3,4,5,6,7,8")
    done = run_python(USE, {"PYTHONPATH": None, "QM384_LIBRARY": LIBRARY}, python=python, cwd=str(tmp_path))
    check_use(done, str(venv))


def test_install_rule_puts_it_where_debian_python_looks(tmp_path, start_sim):
    prefix = tmp_path / "usr"
    subprocess.run(["cmake", "--install", BUILD, "--component", "python", "--prefix", str(prefix)],
                   check=True, capture_output=True, timeout=120)
    dist = prefix / "lib" / "python3" / "dist-packages"
    assert sorted(os.listdir(dist / "qm384")) == sorted(
        ["__init__.py", "_attach.py", "_binary.py", "_config_places.py", "_hints.py", "_hints_posix.py", "_hints_windows.py",
         "_loader.py", "_ports_common.py", "_ports_posix.py", "_ports_windows.py", "_runtime.py", "_runtime_posix.py",
         "_runtime_windows.py", "_service_trust.py", "config.py", "device.py", "errors.py", "history.py", "output_keys.json", "ports.py", "py.typed"]
    ), "the package alone: the library comes from its own package"
    start_sim("--instant", "--values", "1,2,3,4,5,6,7,8")
    done = run_python(USE, {"PYTHONPATH": str(dist), "QM384_LIBRARY": LIBRARY}, cwd=str(tmp_path))
    check_use(done, str(dist))
