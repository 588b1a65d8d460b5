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


@dataclass(frozen=True)
class ListeningSocket:
    port: int
    uid: int
    inode: int


@dataclass
class ServiceFacts:
    owner: int  # of the runtime file
    port: int  # of its URL
    process: bool = False  # the pid is there
    process_uid: int = 0
    program: str = ""  # the name of the pid's program
    listening: List[ListeningSocket] = field(default_factory=list)
    sockets: Optional[List[int]] = None  # the pid's socket inodes, when they may be looked at


def believed(f: ServiceFacts) -> bool:
    if not f.process or f.process_uid != f.owner or f.program not in _PROGRAMS:
        return False
    return any(s.port == f.port and s.uid == f.owner and (f.sockets is None or s.inode in f.sockets)
               for s in f.listening)


def url_port(url: str) -> Optional[int]:
    """The port of "http://HOST:PORT/"; None for another text."""
    m = _URL_PORT.fullmatch(url)
    port = int(m.group(1)) if m else 0
    return port if 0 < port <= 65535 else None
