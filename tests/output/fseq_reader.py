#!/usr/bin/python3
"""A reader of FSEQ version 2 files of its own, for the tests: prints, for
each file, one line per header field ("channels 300"), the block index
("block FIRST LENGTH"), the sparse ranges ("range START COUNT"), the
variable headers ("var sp TEXT") and every frame as hex ("frame 00ff..").
zstd blocks are unpacked with the zstd command."""
import struct
import subprocess
import sys
import zlib


def read(path):
    data = open(path, "rb").read()
    assert data[0:4] == b"PSEQ", "magic"
    (data_offset, minor, major, header_length, channels, frames, step, flags,
     comp_byte, blocks_low, ranges, reserved, uid) = struct.unpack_from("<HBBHIIBBBBBBQ", data, 4)
    compression = comp_byte & 0x0F
    blocks = blocks_low | (comp_byte >> 4) << 8
    at = 32
    index = []
    for _ in range(blocks):
        index.append(struct.unpack_from("<II", data, at))
        at += 8
    sparse = []
    for _ in range(ranges):
        b = data[at:at + 6]
        sparse.append((b[0] | b[1] << 8 | b[2] << 16, b[3] | b[4] << 8 | b[5] << 16))
        at += 6
    variables = {}
    at = header_length
    while at + 4 <= data_offset:
        length = struct.unpack_from("<H", data, at)[0]
        if length < 4:
            break
        variables[data[at + 2:at + 4].decode()] = data[at + 4:at + length].rstrip(b"\0").decode()
        at += length
    if compression == 0:
        raw = data[data_offset:data_offset + channels * frames]
    else:
        raw = b""
        at = data_offset
        for first, length in index:
            block = data[at:at + length]
            at += length
            if compression == 1:
                raw += subprocess.run(["zstd", "-d", "-c", "-q"], input=block, stdout=subprocess.PIPE,
                                      check=True).stdout
            else:
                raw += zlib.decompress(block)
    assert len(raw) == channels * frames, "frame bytes %d, expected %d" % (len(raw), channels * frames)
    return {
        "data_offset": data_offset, "minor": minor, "major": major, "header_length": header_length,
        "channels": channels, "frames": frames, "step": step, "flags": flags, "compression": compression,
        "blocks": index, "sparse": sparse, "unique_id": uid, "variables": variables,
        "frame_data": [raw[f * channels:(f + 1) * channels].hex() for f in range(frames)],
    }


if __name__ == "__main__":
    for path in sys.argv[1:]:
        r = read(path)
        for key in ("data_offset", "minor", "major", "header_length", "channels", "frames", "step", "flags",
                    "compression", "unique_id"):
            print(key, r[key])
        for first, length in r["blocks"]:
            print("block", first, length)
        for start, count in r["sparse"]:
            print("range", start, count)
        for code, text in r["variables"].items():
            print("var", code, text)
        for f in r["frame_data"]:
            print("frame", f)
        print("end")
