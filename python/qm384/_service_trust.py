"""Whether the process a runtime file names is the ``qm384 serve`` that wrote
it. A live pid is not enough: after a kill -9 or an OOM kill the pid goes to
another program, and the URL's port to whoever listens on it next, who would
then get the token. The file is believed when its pid is a qm384 of the file's
owner that listens on the URL's port itself; otherwise it is stale. The same
rule as the tool's, driven by the same table of cases."""
import re
from dataclasses import dataclass, field
from typing import List, Optional

_PROGRAMS = ("qm384", "qm384.exe")
_URL_PORT = re.compile(r"[a-z]+://[^/]*:([0-9]{1,5})(?:/.*)?", re.S)


# Users are uids in decimal (POSIX) or SIDs such as "S-1-5-21-...-1001" (Windows).


@dataclass(frozen=True)
class ListeningSocket:
    port: int
    user: str
    holder: int  # what ties it to the process that holds it: its inode (Linux), its pid (Windows)


@dataclass
class ServiceFacts:
    owner: str  # of the runtime file
    port: int  # of its URL
    process: bool = False  # the pid is there
    process_user: str = ""
    program: str = ""  # the file name of the pid's program
    listening: List[ListeningSocket] = field(default_factory=list)
    # The holders that are the pid's (the inodes among its descriptors; Windows: the pid
    # itself); None when they may not be looked at.
    holds: Optional[List[int]] = None


def believed(f: ServiceFacts) -> bool:
    if not f.process or not f.owner or f.process_user != f.owner or f.program not in _PROGRAMS:
        return False
    return any(s.port == f.port and s.user == f.owner and (f.holds is None or s.holder in f.holds)
               for s in f.listening)


def url_port(url: str) -> Optional[int]:
    """The port of "http://HOST:PORT/"; None for another text."""
    m = _URL_PORT.fullmatch(url)
    port = int(m.group(1)) if m else 0
    return port if 0 < port <= 65535 else None
