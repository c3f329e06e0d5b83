"""Reads what the installer tests check in a Windows shortcut (.lnk, the Shell Link format): its
key, its target, its icon and its description; and sets its key as a user does."""
import struct

# ShellLinkHeader: its size and class id, then LinkFlags, and HotKey at 0x40.
HEADER = struct.Struct('<I16sIIQQQIiIHHII')
HEADER_SIZE = 0x4C
HOTKEY_OFFSET = 0x40
HAS_ID_LIST, HAS_LINK_INFO, IS_UNICODE = 0x1, 0x2, 0x80
# The StringData items in the order they follow LinkInfo, each present when its flag is set.
STRINGS = [('description', 0x4), ('relative_path', 0x8), ('working_dir', 0x10),
           ('arguments', 0x20), ('icon_location', 0x40)]
HOTKEYF_SHIFT, HOTKEYF_CONTROL, HOTKEYF_ALT = 0x1, 0x2, 0x4


class shell_link:
    def __init__(self, path):
        with open(path, 'rb') as f:
            data = f.read()
        (size, _, flags, _, _, _, _, _, self.icon_index, self.show_command, hotkey, _, _,
         _) = HEADER.unpack_from(data)
        if size != HEADER_SIZE:
            raise AssertionError(f'{path} is no shell link')
        # The low byte is the virtual-key code, the high byte the HOTKEYF_* modifiers.
        self.key, self.modifiers = hotkey & 0xFF, hotkey >> 8
        at = HEADER_SIZE
        if flags & HAS_ID_LIST:
            at += 2 + struct.unpack_from('<H', data, at)[0]
        self.target = None
        if flags & HAS_LINK_INFO:
            info_size, header_size, _, _, base_path = struct.unpack_from('<5I', data, at)
            if header_size >= 0x24:
                unicode_path = struct.unpack_from('<I', data, at + 0x1C)[0]
                end = at + unicode_path
                while data[end:end + 2] != b'\0\0':
                    end += 2
                self.target = data[at + unicode_path:end].decode('utf-16-le')
            elif base_path:
                # In the ANSI code page: the tests' paths are ASCII.
                start = at + base_path
                self.target = data[start:data.index(b'\0', start)].decode('ascii')
            at += info_size
        unit = 2 if flags & IS_UNICODE else 1
        for name, flag in STRINGS:
            value = None
            if flags & flag:
                count = struct.unpack_from('<H', data, at)[0]
                raw = data[at + 2:at + 2 + count * unit]
                # Wine counts the terminating NUL, Windows does not.
                value = raw.decode('utf-16-le' if unit == 2 else 'ascii').rstrip('\0')
                at += 2 + count * unit
            setattr(self, name, value)


def set_hotkey(path, key, modifiers):
    """Sets a shortcut's key in its file, as the Shortcut key field of its Properties does."""
    with open(path, 'r+b') as f:
        if struct.unpack('<I', f.read(4))[0] != HEADER_SIZE:
            raise AssertionError(f'{path} is no shell link')
        f.seek(HOTKEY_OFFSET)
        f.write(struct.pack('<H', modifiers << 8 | key))
