"""Reads what the executable checks need from a Windows PE file: its header, its imports and its
resources."""
import struct

RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 14, 16, 24


class pe_file:
    def __init__(self, path):
        with open(path, 'rb') as f:
            self.data = f.read()
        header = self.u32(0x3C)
        if self.data[header:header + 4] != b'PE\0\0':
            raise AssertionError(f'{path} is no PE file')
        coff = header + 4
        self.machine = self.u16(coff)
        sections = self.u16(coff + 2)
        optional = coff + 20
        magic = self.u16(optional)
        self.kind = {0x10B: 'PE32', 0x20B: 'PE32+'}.get(magic, hex(magic))
        self.subsystem = self.u16(optional + 68)
        self.wide = magic == 0x20B
        directories = optional + (112 if self.wide else 96)
        self.directories = [struct.unpack_from('<II', self.data, directories + 8 * i)
                            for i in range(self.u32(directories - 4))]
        table = optional + self.u16(coff + 16)
        self.sections = [struct.unpack_from('<8sIIII', self.data, table + 40 * i)
                         for i in range(sections)]

    def u16(self, at):
        return struct.unpack_from('<H', self.data, at)[0]

    def u32(self, at):
        return struct.unpack_from('<I', self.data, at)[0]

    def offset(self, rva):
        for _, size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise AssertionError(f'address {rva:#x} lies in no section')

    def c_string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b'\0', at)].decode('ascii')

    def imports(self):
        """{dll name: set of function names imported by name}."""
        rva, _ = self.directories[1]
        result = {}
        at = self.offset(rva)
        thunk_size, ordinal_flag = (8, 1 << 63) if self.wide else (4, 1 << 31)
        while True:
            lookup, _, _, name, bound = struct.unpack_from('<IIIII', self.data, at)
            if name == 0:
                return result
            names = result.setdefault(self.c_string(name), set())
            thunk = self.offset(lookup or bound)
            while True:
                entry = int.from_bytes(self.data[thunk:thunk + thunk_size], 'little')
                if entry == 0:
                    break
                if not entry & ordinal_flag:
                    names.add(self.c_string(entry + 2))
                thunk += thunk_size
            at += 20

    def resources(self, type_id):
        """{name or id: data bytes of the first language} for one resource type."""
        rva, _ = self.directories[2]
        root = self.offset(rva)
        result = {}
        for key, entry in self.entries(root, root):
            if key != type_id:
                continue
            for name, language_dir in self.entries(root, root + (entry & 0x7FFFFFFF)):
                _, data_entry = self.entries(root, root + (language_dir & 0x7FFFFFFF))[0]
                data_rva, size = struct.unpack_from('<II', self.data, root + data_entry)
                start = self.offset(data_rva)
                result[name] = self.data[start:start + size]
        return result

    def entries(self, root, directory):
        named, numbered = struct.unpack_from('<HH', self.data, directory + 12)
        result = []
        for i in range(named + numbered):
            name, target = struct.unpack_from('<II', self.data, directory + 16 + 8 * i)
            if name & 0x80000000:
                at = root + (name & 0x7FFFFFFF)
                name = self.data[at + 2:at + 2 + 2 * self.u16(at)].decode('utf-16-le')
            result.append((name, target))
        return result

    def icon_group_sizes(self, name):
        """The pixel widths of the icons in the named icon group (empty when there is none)."""
        group = self.resources(RT_GROUP_ICON).get(name)
        if group is None:
            return set()
        count = struct.unpack_from('<H', group, 4)[0]
        return {group[6 + 14 * i] or 256 for i in range(count)}

    def manifest(self):
        manifests = self.resources(RT_MANIFEST)
        return manifests.get(1, b'').decode('utf-8', 'replace')

    def has_version(self):
        return bool(self.resources(RT_VERSION))
