#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into the folders beside this file.

Real frames of the module's register map: a request and a reply of each kind, write echoes,
exception replies, and the byte-stream shapes the frame-end rule is about. Run it again after
changing an input layout (the layouts are described at the top of each fuzz_*.cpp)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(hex_text):
    data = bytes.fromhex(hex_text)
    return data + struct.pack('<H', crc16(data))


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


# Requests as the buttons build them (station 01), and a reply to each.
REQUESTS = {
    'read_temperature': '01 03 00 28 00 01',
    'read_k_ch3': '01 03 06 06 00 01',
    'read_offset': '01 03 01 F4 00 01',
    'read_sensor_type': '01 03 00 DC 00 01',
    'read_baud': '01 03 00 1F 00 01',
    'read_inputs': '01 03 00 08 00 01',
    'write_k': '01 06 06 04 27 10',
    'write_all_b': '01 10 05 F0 00 08 10' + ' 00 64' * 8,
    'restart': '01 06 00 25 55 AA',
    'comm_reset': '00 06 01 09 A5 5A',
    'scan_probe': '00 03 00 00 00 05',
}

# Kinds in the order of fuzz_replies.cpp's table, with a real reply each.
KINDS = ['detecting', 'write', 'temperature', 'k', 'b', 'offset', 'resistance', 'comm_reset',
         'module_temperature', 'station_address', 'baud', 'sensor_type', 'enable', 'id',
         'inputs', 'stop_bits', 'parity', 'unknown_1', 'unknown_99']
REPLIES = {
    'detecting': '01 03 0A 00 00 00 00 00 00 00 00 00 00',
    'write': '01 06 06 04 27 10',
    'temperature': '01 03 02 00 EB',           # 23.5
    'k': '01 03 02 27 10',
    'b': '01 03 02 FF 9C',
    'offset': '01 03 02 FF 38',                # -200
    'resistance': '01 03 02 04 4C',
    'comm_reset': '01 06 01 09 A5 5A',
    'module_temperature': '01 03 02 F8 00',    # -2048: sensor fault
    'station_address': '01 03 02 00 01',
    'baud': '01 03 02 00 08',                  # 43000, shown as 9600
    'sensor_type': '01 03 02 00 1F',
    'enable': '01 03 02 00 01',
    'id': '01 03 02 12 34',
    'inputs': '01 03 02 00 05',
    'stop_bits': '01 03 02 00 02',
    'parity': '01 03 02 00 01',
    'unknown_1': '01 03 02 00 01',
    'unknown_99': '01 10 05 F0 00 08',
}


def hextext():
    target = 'fuzz_hextext'
    for name, text in REQUESTS.items():
        write(target, name, bytes([0, 0x11]) + text.encode())
    reply = ' '.join('%02X' % b for b in frame(REPLIES['temperature']))
    write(target, 'reply_with_crc', bytes([0, 0x22]) + reply.encode())
    write(target, 'lenient_digits', bytes([0, 3]) + b' 1 3 0 28 0 1  ')
    write(target, 'leading_zeros', bytes([0, 4]) + b'001 0ff 00000A')
    write(target, 'comma_list', bytes([2 << 2, 5]) + b'01,03,00,28')
    write(target, 'two_blanks', bytes([3 << 2, 6]) + b'01  03  00')
    write(target, 'value_too_big', bytes([0, 7]) + b'01 100')
    write(target, 'double_blank', bytes([0, 8]) + b'01  03')
    write(target, 'not_hex', bytes([0, 9]) + b'01 0G')
    write(target, 'utf8_blank', bytes([1, 10]) + '01\u300003'.encode())
    write(target, 'utf16', bytes([2, 11]) + '0A 0b'.encode('utf-16-le'))


def replies():
    target = 'fuzz_replies'
    for index, kind in enumerate(KINDS):
        data = frame(REPLIES[kind])
        write(target, kind, bytes([index]) + data)
        # The same bytes, the CRC left to the harness.
        write(target, kind + '_sealed', bytes([0x80 | index]) + bytes.fromhex(REPLIES[kind]))
    k = KINDS.index('k')
    write(target, 'bad_crc', bytes([k]) + frame(REPLIES['k'])[:-1] + b'\x00')
    write(target, 'stray_byte', bytes([k]) + b'\x01')
    for code in (1, 2, 3, 4, 6, 0x0B, 0x55):
        write(target, 'exception_%02x' % code, bytes([k]) + frame('01 83 %02X' % code))
    write(target, 'exception_write', bytes([KINDS.index('write')]) + frame('01 86 02'))
    write(target, 'short_read', bytes([KINDS.index('temperature')]) + frame('01 03 02'))


def steps_burst(data, length=None):
    return bytes([0]) + struct.pack('<H', length or len(data)) + bytes([len(data)]) + data


def steps_tick(ms):
    return bytes([10, ms])


def steps_tick32(ms):
    return bytes([26]) + struct.pack('<I', ms)


GET = bytes([22])
CLOSE = bytes([31])


def bytestream():
    target = 'fuzz_bytestream'
    reply = frame(REPLIES['temperature'])
    request = frame(REQUESTS['read_temperature'])

    def seed(name, start, take, *steps):
        write(target, name, struct.pack('<I', start) + bytes([take]) + b''.join(steps))

    ticks = [steps_tick(50)] * 3
    seed('one_reply', 1000, 0, steps_burst(reply), *ticks, GET)
    seed('one_reply_taken_on_end', 1000, 1, steps_burst(reply), *ticks)
    # Two bursts 80 ms apart are one frame; 250 ms apart, two.
    seed('bursts_80ms', 0, 0, steps_burst(reply[:3]), steps_tick(50), steps_tick(30),
         steps_burst(reply[3:]), *ticks, GET)
    seed('bursts_250ms', 0, 0, steps_burst(reply[:3]), steps_tick(50), steps_tick(200),
         steps_burst(reply[3:]), *ticks, GET)
    seed('tick_wrap', 0xFFFFFFC0, 0, steps_burst(request), steps_tick(50), steps_tick(50),
         steps_tick(50), GET)
    seed('gap_exactly_100', 5, 0, steps_burst(reply), steps_tick(100), steps_tick(1), GET)
    seed('huge_gap', 7, 0, steps_burst(reply), steps_tick32(0xFFFFFFFF), steps_tick32(1 << 31))
    # More than the buffer holds before anyone takes it.
    big = b''.join([steps_burst(bytes([i, 0x55, 0xAA]), 2048) for i in range(11)])
    seed('overflow', 0, 0, big, *[steps_tick(10)] * 24, GET)
    seed('close_while_pending', 0, 0, steps_burst(reply), steps_tick(10), CLOSE,
         *ticks, steps_burst(reply), *ticks)
    seed('get_with_nothing', 0, 0, GET, steps_burst(reply), GET, *ticks, GET)


if __name__ == '__main__':
    hextext()
    replies()
    bytestream()
