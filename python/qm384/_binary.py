"""What a shared library file is built for, and what it exports, read from its
headers: a library for another machine, or one that is not ours, is refused
before the loader maps it."""
import struct
from typing import FrozenSet, NamedTuple, Optional

# Names for the machine codes a user is likely to meet; others show as numbers.
_ELF_MACHINES = {3: "i386", 40: "arm", 62: "x86-64", 183: "aarch64", 243: "riscv"}
_PE_MACHINES = {0x14C: "i386", 0x8664: "x86-64", 0x1C4: "arm", 0xAA64: "arm64"}


class Binary(NamedTuple):
    """The facts of one executable or shared library file."""

    format: str  # "ELF" or "PE"
    machine: str  # a readable name, or the number
    bits: int  # 32 or 64
    exports: Optional[FrozenSet[str]]  # defined dynamic symbols; None when not read


def describe(path: str, with_exports: bool = True) -> Binary:
    """Reads the headers of the file at path. Raises ValueError when it is neither
    an ELF nor a PE file, OSError when it cannot be read."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] == b"\x7fELF":
        return _describe_elf(data, with_exports)
    if data[:2] == b"MZ":
        return _describe_pe(data, with_exports)
    raise ValueError("not a shared library (neither ELF nor PE)")


def _describe_elf(data: bytes, with_exports: bool) -> Binary:
    bits = {1: 32, 2: 64}.get(data[4])
    order = {1: "<", 2: ">"}.get(data[5])
    if bits is None or order is None:
        raise ValueError("damaged ELF header")
    (machine,) = struct.unpack_from(order + "H", data, 18)
    name = _ELF_MACHINES.get(machine, "ELF machine %d" % machine)
    exports = _elf_exports(data, bits, order) if with_exports else None
    return Binary("ELF", name, bits, exports)


def _elf_exports(data: bytes, bits: int, order: str) -> FrozenSet[str]:
    if bits == 64:
        (shoff,) = _unpack(order + "Q", data, 40)
        shentsize, shnum = _unpack(order + "H2xH", data, 58)
        section = order + "IIQQQQIIQQ"
        symbol, sym_size = order + "IBBHQQ", 24
    else:
        (shoff,) = _unpack(order + "I", data, 32)
        shentsize, shnum = _unpack(order + "H2xH", data, 46)
        section = order + "IIIIIIIIII"
        symbol, sym_size = order + "IIIBBH", 16
    sections = [_unpack(section, data, shoff + k * shentsize) for k in range(shnum)]
    names = set()
    for s in sections:
        if s[1] != 11:  # SHT_DYNSYM
            continue
        offset, size, link = s[4], s[5], s[6]
        strings = sections[link][4]
        for at in range(offset + sym_size, offset + size, sym_size):
            fields = _unpack(symbol, data, at)
            if bits == 64:
                st_name, info, other, shndx = fields[0], fields[1], fields[2], fields[3]
            else:
                st_name, info, other, shndx = fields[0], fields[3], fields[4], fields[5]
            binding, kind, visibility = info >> 4, info & 0xF, other & 3
            if shndx == 0 or binding not in (1, 2, 10) or kind not in (1, 2, 10):
                continue
            if visibility in (1, 2):  # internal, hidden
                continue
            names.add(_c_string(data, strings + st_name))
    return frozenset(names)


def _describe_pe(data: bytes, with_exports: bool) -> Binary:
    (pe,) = _unpack("<I", data, 0x3C)
    if data[pe : pe + 4] != b"PE\0\0":
        raise ValueError("damaged PE header")
    machine, nsections = _unpack("<HH", data, pe + 4)
    (optional_size,) = _unpack("<H", data, pe + 20)
    optional = pe + 24
    (magic,) = _unpack("<H", data, optional)
    bits = {0x10B: 32, 0x20B: 64}.get(magic)
    if bits is None:
        raise ValueError("damaged PE optional header")
    name = _PE_MACHINES.get(machine, "PE machine 0x%x" % machine)
    if not with_exports:
        return Binary("PE", name, bits, None)
    directories = optional + (96 if bits == 32 else 112)
    export_rva, _ = _unpack("<II", data, directories)
    table = [_unpack("<8xIIII", data, optional + optional_size + 40 * k) for k in range(nsections)]

    def offset_of(rva: int) -> int:
        for size, address, raw_size, raw_offset in table:
            if address <= rva < address + max(size, raw_size):
                return rva - address + raw_offset
        raise ValueError("damaged PE export table")

    if export_rva == 0:
        return Binary("PE", name, bits, frozenset())
    directory = offset_of(export_rva)
    count, names_rva = _unpack("<I4xI", data, directory + 24)
    names = (offset_of(_unpack("<I", data, offset_of(names_rva) + 4 * k)[0]) for k in range(count))
    return Binary("PE", name, bits, frozenset(_c_string(data, at) for at in names))


def _unpack(layout: str, data: bytes, offset: int) -> tuple:
    try:
        return struct.unpack_from(layout, data, offset)
    except struct.error:
        raise ValueError("truncated file") from None


def _c_string(data: bytes, offset: int) -> str:
    end = data.find(b"\0", offset)
    if end < 0:
        raise ValueError("truncated file")
    return data[offset:end].decode("ascii", "replace")
