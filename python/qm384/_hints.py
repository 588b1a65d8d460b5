"""What the system said when a port failed, and what the user can do about it.
The platform's part is in :mod:`qm384._hints_posix` or :mod:`qm384._hints_windows`."""
import sys
from typing import Optional

if sys.platform == "win32":
    from ._hints_windows import last_error, open_hint, system_message
else:
    from ._hints_posix import last_error, open_hint, system_message

__all__ = ["last_error", "open_hint", "strerror"]


def strerror(number: Optional[int]) -> str:
    """The system's message for an error number."""
    if not number:
        return "failed, and the system gave no reason"
    return system_message(number)
