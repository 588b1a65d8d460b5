"""Windows: where ``qm384 serve`` leaves its runtime file, whether a client may
trust it, and which port it names (the COM number).

The folders: ``%LOCALAPPDATA%\\qm384`` (the user's own service) and
``%ProgramData%\\qm384`` (the Windows service). A file is trusted when it
belongs to this user, to SYSTEM or to the Administrators; the service gives it
an access list of its owner alone.
"""
import ctypes
import ntpath
import os
import re
from typing import Any, List, Mapping, Optional

# Owners besides the user: the local system account and the Administrators group.
_SYSTEM_OWNERS = ("S-1-5-18", "S-1-5-32-544")

_MAX_BYTES = 1 << 20

# The program that serves: its file name, as the process's image names it.
_TOOL = "qm384.exe"

_COM_NAME = re.compile(r"(?:\\\\\.\\)?COM(\d{1,3})", re.IGNORECASE)

_SE_FILE_OBJECT = 1
_OWNER_SECURITY_INFORMATION = 1
_TOKEN_QUERY = 0x0008
_TOKEN_USER = 1
_PROCESS_QUERY_LIMITED_INFORMATION = 0x1000
_SYNCHRONIZE = 0x00100000
_WAIT_TIMEOUT = 0x102
_ERROR_ACCESS_DENIED = 5


class Untrusted(Exception):
    """Why a runtime file that is there is not used."""


def runtime_folders(environ: Mapping[str, str]) -> List[str]:
    """The folders looked in, in order."""
    return [os.path.join(environ[name], "qm384") for name in ("LOCALAPPDATA", "ProgramData") if environ.get(name)]


def read_trusted(path: str) -> Optional[str]:
    """The file's text; None when it is not there. Raises :class:`Untrusted`."""
    try:
        with open(path, "rb") as f:
            data = f.read(_MAX_BYTES + 1)
    except FileNotFoundError:
        return None
    except OSError as e:
        raise Untrusted("cannot read it: %s" % e.strerror) from None
    if len(data) > _MAX_BYTES:
        raise Untrusted("it is too big to be one")
    owner = _owner_sid(path)
    if not owner or (owner != _user_sid() and owner not in _SYSTEM_OWNERS):
        raise Untrusted("%s belongs to another user" % path)
    return data.decode("utf-8", "replace")


def believed(data: Mapping[str, Any], path: str) -> bool:
    """Whether the file's pid may still be the serve that wrote it (its image is the tool's)."""
    return alive(data["pid"])


def alive(pid: int) -> bool:
    """Whether a qm384 serve may still run as pid: a live process of the tool
    (another user's included). Windows gives a pid to another process soon after,
    and a serve that was ended by force leaves its file behind."""
    if not 0 < pid <= 0xFFFFFFFF:
        return False
    kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)  # type: ignore[attr-defined]
    kernel32.OpenProcess.restype = ctypes.c_void_p
    kernel32.WaitForSingleObject.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    kernel32.QueryFullProcessImageNameW.argtypes = [
        ctypes.c_void_p, ctypes.c_uint32, ctypes.c_wchar_p, ctypes.POINTER(ctypes.c_uint32)]
    kernel32.CloseHandle.argtypes = [ctypes.c_void_p]
    handle = kernel32.OpenProcess(_PROCESS_QUERY_LIMITED_INFORMATION | _SYNCHRONIZE, False, pid)
    if not handle:
        return ctypes.get_last_error() == _ERROR_ACCESS_DENIED  # type: ignore[attr-defined]
    try:
        if kernel32.WaitForSingleObject(handle, 0) != _WAIT_TIMEOUT:
            return False
        image = ctypes.create_unicode_buffer(32768)
        size = ctypes.c_uint32(len(image))
        if not kernel32.QueryFullProcessImageNameW(handle, 0, image, ctypes.byref(size)):
            return False
        return ntpath.basename(image.value).lower() == _TOOL
    finally:
        kernel32.CloseHandle(handle)


def same_device(converter: Mapping[str, Any], number: int, device: str) -> bool:
    """Whether the runtime file's converter reads the port of that number (its
    number, or the one its device name "COM3" or "\\\\.\\COM3" has)."""
    if number <= 0:
        return False
    com = converter.get("com")
    if isinstance(com, int) and not isinstance(com, bool) and com == number:
        return True
    named = _COM_NAME.fullmatch(str(converter.get("device", "")))
    return named is not None and int(named.group(1)) == number


def _sid_text(sid: ctypes.c_void_p) -> str:
    advapi32 = ctypes.WinDLL("advapi32", use_last_error=True)  # type: ignore[attr-defined]
    text = ctypes.c_wchar_p()
    if not advapi32.ConvertSidToStringSidW(sid, ctypes.byref(text)):
        return ""
    try:
        return text.value or ""
    finally:
        ctypes.windll.kernel32.LocalFree(text)  # type: ignore[attr-defined]


def _owner_sid(path: str) -> str:
    advapi32 = ctypes.WinDLL("advapi32", use_last_error=True)  # type: ignore[attr-defined]
    owner = ctypes.c_void_p()
    descriptor = ctypes.c_void_p()
    status = advapi32.GetNamedSecurityInfoW(
        ctypes.c_wchar_p(path), _SE_FILE_OBJECT, _OWNER_SECURITY_INFORMATION,
        ctypes.byref(owner), None, None, None, ctypes.byref(descriptor),
    )
    if status != 0:
        return ""
    try:
        return _sid_text(owner)
    finally:
        ctypes.windll.kernel32.LocalFree(descriptor)  # type: ignore[attr-defined]


def _user_sid() -> str:
    advapi32 = ctypes.WinDLL("advapi32", use_last_error=True)  # type: ignore[attr-defined]
    kernel32 = ctypes.windll.kernel32  # type: ignore[attr-defined]
    kernel32.GetCurrentProcess.restype = ctypes.c_void_p
    token = ctypes.c_void_p()
    if not advapi32.OpenProcessToken(ctypes.c_void_p(kernel32.GetCurrentProcess()), _TOKEN_QUERY, ctypes.byref(token)):
        return ""
    try:
        needed = ctypes.c_uint32()
        advapi32.GetTokenInformation(token, _TOKEN_USER, None, 0, ctypes.byref(needed))
        buffer = ctypes.create_string_buffer(needed.value)
        if not advapi32.GetTokenInformation(token, _TOKEN_USER, buffer, needed, ctypes.byref(needed)):
            return ""
        # TOKEN_USER starts with the SID's address.
        return _sid_text(ctypes.c_void_p.from_buffer(buffer))
    finally:
        kernel32.CloseHandle(token)
