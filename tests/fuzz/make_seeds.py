#!/usr/bin/env python3
"""Writes the seed corpus of one fuzz target from the repository's own data.

    make_seeds.py SOURCE_DIR HOTSYNC_PROGRAM TARGET OUT_DIR

TARGET is the fuzz target's name (list_parser_fuzzer, ...). The seeds are small inputs in the
form the target reads: list files from tests/data/iif, examples/desktop and the scenarios'
desktop folders; the handheld descriptions of examples/handheld and the scenarios; the database
files that `hotsync image build` makes from those descriptions (and their records); the
scenarios' registry files; the packets of the recorded sessions in tests/data/handheld-sessions
(and of the serial ones in its serial/ folder).
A target this script does not know starts from an empty corpus (libFuzzer makes its own inputs).
Without the program (HOTSYNC_PROGRAM missing) the seeds made from database files are left out.
"""
import glob
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile

# The opening exchange of a recorded session: three statements of the handheld, two of the
# desktop, before the first Desktop Link request.
OPENING_READS = 3
OPENING_WRITES = 2

# Desktop Link functions and the step of dlp_backend_fuzzer that sends each.
BACKEND_STEPS = {0x16: 0, 0x17: 1, 0x18: 2, 0x19: 3, 0x20: 4, 0x21: 6, 0x22: 7, 0x26: 8,
                 0x1B: 9, 0x1C: 10, 0x27: 11}
BACKEND_OTHER_STEP = 12


def files(source, *patterns):
    found = []
    for pattern in patterns:
        found.extend(glob.glob(os.path.join(source, pattern)))
    return sorted(f for f in found if os.path.isfile(f))


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def packets(stream):
    """The NetSync packets of a byte stream: (transaction, payload) each."""
    result = []
    at = 0
    while at + 6 <= len(stream):
        length = struct.unpack('>I', stream[at + 2:at + 6])[0]
        result.append((stream[at + 1], stream[at + 6:at + 6 + length]))
        at += 6 + length
    return result


def sessions(source):
    """Each recorded session: (reads, writes), the bytes each way."""
    result = []
    for path in files(source, 'tests/data/handheld-sessions/*.json'):
        with open(path) as f:
            entries = json.load(f)
        reads = b''.join(bytes.fromhex(e['data']) for e in entries if e['type'] == 'read')
        writes = b''.join(bytes.fromhex(e['data']) for e in entries if e['type'] == 'write')
        result.append((reads, writes))
    return result


def serial_sessions(source):
    """Each recorded serial session: (reads, writes), the bytes each way."""
    result = []
    for path in files(source, 'tests/data/handheld-sessions/serial/*.serial.json'):
        with open(path) as f:
            entries = json.load(f)
        reads = b''.join(bytes.fromhex(e['data']) for e in entries if e['type'] == 'read')
        writes = b''.join(bytes.fromhex(e['data']) for e in entries if e['type'] == 'write')
        result.append((reads, writes))
    return result


def slp_packets(stream):
    """The serial link packets of a byte stream whose header checksum holds: (id, body) each."""
    result = []
    at = stream.find(b'\xbe\xef\xed')
    while at >= 0 and at + 12 <= len(stream):
        header = stream[at:at + 10]
        size = struct.unpack('>H', header[6:8])[0]
        if sum(header[:9]) & 0xFF == header[9] and at + 12 + size <= len(stream):
            result.append((header[8], stream[at + 10:at + 10 + size]))
            at = stream.find(b'\xbe\xef\xed', at + 12 + size)
        else:
            at = stream.find(b'\xbe\xef\xed', at + 1)
    return result


def in_pieces(items, limit):
    """The byte strings of items joined into inputs of at most limit bytes (a longer item
    alone)."""
    pieces = []
    current = b''
    for item in items:
        if current and len(current) + len(item) > limit:
            pieces.append(current)
            current = b''
        current += item
    if current:
        pieces.append(current)
    return pieces


def database_files(source, program):
    """The database files that the program builds from every handheld description."""
    if not program or not os.access(program, os.X_OK):
        return []
    result = []
    with tempfile.TemporaryDirectory() as work:
        descriptions = files(source, 'examples/handheld/*.txt', 'tests/e2e/scenarios/*/handheld.txt')
        for number, description in enumerate(descriptions):
            image = os.path.join(work, str(number))
            done = subprocess.run([program, 'image', 'build', description, image],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if done.returncode != 0:
                continue
            for path in files(image, '*.pdb', '*.prc'):
                result.append(read(path))
    return result


def records(database):
    """(database name, record bytes) of each record of a record database file."""
    if len(database) < 78:
        return []
    name = database[:32].split(b'\0')[0].decode('latin-1')
    attributes = struct.unpack('>H', database[32:34])[0]
    count = struct.unpack('>H', database[76:78])[0]
    if attributes & 0x0001:  # a resource database
        return []
    offsets = [struct.unpack('>I', database[78 + 8 * i:82 + 8 * i])[0] for i in range(count)]
    ends = offsets[1:] + [len(database)]
    return [(name, database[start:end]) for start, end in zip(offsets, ends) if start <= end]


def seeds(target, source, program):
    name = target[:-len('_fuzzer')] if target.endswith('_fuzzer') else target
    # Inputs that once made a target fail stay among its seeds, so that every run tries them.
    return ([read(p) for p in files(source, 'tests/fuzz/regressions/%s/*' % name)] +
            made_seeds(name, source, program))


def made_seeds(name, source, program):
    if name == 'list_parser':
        result = []
        for number, path in enumerate(files(source, 'tests/data/iif/*', 'examples/desktop/*',
                                            'tests/e2e/scenarios/*/desktop/*')):
            own = path.lower().endswith('.txt')
            # mode and mask (every list), then the bytes a read gives: 1 to 256 by file.
            control = bytes([(0x80 if own else 0) | 0x7F, (number * 37) % 256])
            result.append(control + read(path))
        return result
    if name == 'registry_file':
        return [read(p) for p in files(source, 'tests/e2e/scenarios/*/registry.reg')]
    if name == 'handheld_description':
        return [read(p) for p in files(source, 'examples/handheld/*.txt',
                                       'tests/e2e/scenarios/*/handheld.txt',
                                       'tests/e2e/scenarios/*/expected-handheld.txt')]
    if name == 'pdb_file':
        return database_files(source, program)
    if name in ('list_item', 'report_record'):
        result = []
        for database in database_files(source, program):
            for database_name, record in records(database):
                if name == 'report_record' and database_name == 'LedgrioDB':
                    result.append(record)
                elif name == 'list_item' and database_name != 'LedgrioDB':
                    project = database_name.endswith('Projects')
                    result.append(bytes([1 if project else 0]) + record)
        return result
    if name == 'packet':
        return [stream for session in sessions(source) for stream in session if stream]
    if name == 'dlp_answer':
        result = []
        for reads, _ in sessions(source):
            for number, (_, payload) in enumerate(packets(reads)[OPENING_READS:]):
                result.append(bytes([number % 13]) + payload)
        return result
    if name == 'played_handheld':
        result = []
        for _, writes in sessions(source):
            requests = [struct.pack('>H', len(p)) + p
                        for _, p in packets(writes)[OPENING_WRITES:] if len(p) < 0x10000]
            result.extend(in_pieces(requests, 4096))
        return result
    if name == 'dlp_backend':
        result = []
        for reads, writes in sessions(source):
            asked = packets(writes)[OPENING_WRITES:]
            answers = packets(reads)[OPENING_READS:]
            steps = []
            for (_, request), (_, answer) in zip(asked, answers):
                if not request or not answer or len(answer) > 0x10000:
                    continue
                step = BACKEND_STEPS.get(request[0], BACKEND_OTHER_STEP)
                # the call and its sizes, then the answer as the payload of a packet (mode 0).
                body = answer[1:]
                steps.append(bytes([step, 0x3F, 0]) + struct.pack('>H', len(body)) + body)
            result.extend(in_pieces(steps, 4096))
        return result
    if name == 'usb_connection_info':
        return usb_connection_info_seeds()
    if name == 'slp':
        result = []
        for number, stream in enumerate(s for session in serial_sessions(source) for s in session):
            # The mode byte: the real size limit, bytes in pieces of 1 to 15 (or as asked).
            for piece in in_pieces([stream[i:i + 512] for i in range(0, len(stream), 512)], 4000):
                result.append(bytes([0x80 | (number % 16)]) + piece)
        return result
    if name == 'padp':
        result = []
        for reads, writes in serial_sessions(source):
            # The handheld's packets to the desktop's side (mode 0, answers under id 1) and the
            # desktop's to the handheld's (mode 3: the long form agreed).
            for mode, stream in ((0x04, reads), (0x03, writes)):
                framed = [bytes([xid]) + struct.pack('>H', len(body)) + body
                          for xid, body in slp_packets(stream)]
                result.extend(bytes([mode]) + piece for piece in in_pieces(framed, 4000))
        return result
    if name == 'cmp':
        result = []
        for reads, writes in serial_sessions(source):
            # The opening of each side, as the fuzzer's records (id, type, flags, size, data).
            for mode, stream in ((0x06, reads), (0x0E, writes)):
                fragments = []
                for xid, body in slp_packets(stream)[:24]:
                    if len(body) < 4 or body[0] == 0 or body[1] & 0x10 and len(body) < 6:
                        continue
                    long_form = body[1] & 0x10
                    size = struct.unpack('>I', body[2:6])[0] if long_form else \
                        struct.unpack('>H', body[2:4])[0]
                    data = body[6:] if long_form else body[4:]
                    fragments.append(bytes([xid, body[0], body[1] & 0xEF]) +
                                   struct.pack('>H', size & 0xFFFF) + bytes([min(len(data), 255)]) +
                                   data[:255])
                result.append(bytes([mode]) + b''.join(fragments))
        return result
    return []


def usb_connection_info_seeds():
    """Answers to the USB connection-information requests as the documented layouts have a
    handheld give them, each with an interface of two bulk pairs (usb_connection_info_fuzzer's
    input: model, extended answer, older answer, endpoints)."""
    def extended(ports, differ=0):
        body = bytes([len(ports), differ, 0, 0])
        for function, port, endpoints in ports:
            body += function + bytes([port, endpoints, 0, 0])
        return body
    def older(ports):
        return struct.pack('<H', len(ports)) + b''.join(bytes(p) for p in ports)
    endpoints = bytes([0x81, 1, 3, 0x01, 1, 3, 0x82, 1, 3, 0x02, 1, 3, 0x83, 0, 1])
    answers = [
        (extended([(b'cnys', 2, 0)]), b''),
        (extended([(b'_ppp', 1, 0), (b'cnys', 0, 0x21)], differ=1), b''),
        (extended([(b'Lsfr', 1, 0)]), b''),
        (b'', older([(0, 1), (2, 2)])),
        (extended([]), older([(2, 1)])),
    ]
    result = []
    for model in (0, 9, 12, 34, 40):
        for ext, old in answers:
            result.append(bytes([model, len(ext)]) + ext + bytes([len(old)]) + old + endpoints)
    return result


def main():
    if len(sys.argv) != 5:
        sys.exit('usage: make_seeds.py SOURCE_DIR HOTSYNC_PROGRAM TARGET OUT_DIR')
    source, program, target, out = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    written = 0
    for seed in seeds(target, source, program):
        path = os.path.join(out, hashlib.sha1(seed).hexdigest())
        if not os.path.exists(path):
            with open(path, 'wb') as f:
                f.write(seed)
            written += 1
    print(written)


if __name__ == '__main__':
    main()
