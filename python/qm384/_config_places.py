"""Where keys and values stand in a TOML text, for the messages of
:mod:`qm384.config` (tomllib gives the place of a syntax error only). A light
scan of the lines that the checks need: table headers, ``key = value`` lines
and the keys of inline tables on them."""
import re
from typing import Any, Dict, Optional, Tuple

_HEADER = re.compile(r"\s*(\[\[?)\s*([^\]]+?)\s*\]")
_KEY = re.compile(r"""\s*((?:[A-Za-z0-9_-]+|"[^"]*"|'[^']*')(?:\s*\.\s*(?:[A-Za-z0-9_-]+|"[^"]*"|'[^']*'))*)\s*=\s*""")
_INLINE_KEY = re.compile(r"""[{,]\s*([A-Za-z0-9_-]+|"[^"]*")\s*=\s*""")

Place = Tuple[int, int]


def _parts(dotted: str) -> Tuple[str, ...]:
    return tuple(p.strip().strip("\"'") for p in re.findall(r"""(?:"[^"]*"|'[^']*'|[^.]+)""", dotted))


class Places:
    def __init__(self, text: str) -> None:
        # path -> (key place, value place)
        self.places: Dict[Tuple[Any, ...], Tuple[Place, Optional[Place]]] = {}
        counts: Dict[Tuple[str, ...], int] = {}
        current: Tuple[Any, ...] = ()
        for number, line in enumerate(text.splitlines(), 1):
            header = _HEADER.match(line)
            if header and not line.lstrip().startswith("#"):
                names = _parts(header.group(2))
                # The key is the header's last name; the table itself starts at its bracket.
                key_column = line.rfind(names[-1], 0, header.end(2)) + 1
                if header.group(1) == "[[":
                    counts[names] = counts.get(names, -1) + 1
                    current = names + (counts[names],)
                else:
                    current = self._within_arrays(names, counts)
                self.places.setdefault(current, ((number, key_column), (number, header.start(1) + 1)))
                continue
            key = _KEY.match(line)
            if not key or line.lstrip().startswith("#"):
                continue
            path = current + _parts(key.group(1))
            self.places.setdefault(path, ((number, key.start(1) + 1), (number, key.end() + 1)))
            for inner in _INLINE_KEY.finditer(line, key.end()):
                self.places.setdefault(path + (inner.group(1).strip('"'),),
                                       ((number, inner.start(1) + 1), (number, inner.end() + 1)))

    @staticmethod
    def _within_arrays(names: Tuple[str, ...], counts: Dict[Tuple[str, ...], int]) -> Tuple[Any, ...]:
        # [converter.channels.2] after the second [[converter]] is converter[1].channels.2.
        path: Tuple[Any, ...] = ()
        for i, name in enumerate(names):
            path += (name,)
            if names[: i + 1] in counts and i + 1 < len(names):
                path += (counts[names[: i + 1]],)
        return path

    def find(self, keys: Tuple[Any, ...], value: bool) -> Tuple[Optional[int], Optional[int]]:
        """The place of the value (or the key) at keys, else of the nearest table around it."""
        while keys:
            if keys in self.places:
                key_place, value_place = self.places[keys]
                place = value_place if value and value_place else key_place
                return place
            keys = keys[:-1]
        return None, None
