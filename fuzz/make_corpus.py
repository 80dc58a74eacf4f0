#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: valid files of each kind and the
malformed shapes the tests know.

    fuzz/make_corpus.py FOLDER    makes FOLDER/wave_reader, FOLDER/setup_file,
                                  FOLDER/any_format and FOLDER/conversion
"""
import math
import os
import struct
import sys


def chunk(cid, payload, size=None):
    c = cid + struct.pack("<I", len(payload) if size is None else size) + payload
    return c + (b"\0" if len(payload) % 2 else b"")


def riff(form, body, size=None):
    content = form + body
    return b"RIFF" + struct.pack("<I", len(content) if size is None else size) + content


def fmt(tag, channels, rate, bits, length=16):
    align = channels * bits // 8
    block = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits) + b"\0\0"
    return chunk(b"fmt ", block[:length])


def tone(count, rate, freq, level=100):
    return bytes(
        max(0, min(255, 128 + round(level * math.sin(2 * math.pi * freq * k / rate))))
        for k in range(count)
    )


def wave8(samples, rate=11025):
    return riff(b"WAVE", fmt(1, 1, rate, 8) + chunk(b"data", samples))


def wave_files():
    files = wave_shapes()
    files.update(pipe_waves())
    return files


def wave_shapes():
    fmt8 = fmt(1, 1, 11025, 8)
    data = chunk(b"data", b"\x80\x81\x7f\x00\xff")
    return {
        "tone_8bit_mono": wave8(tone(1500, 11025, 440)),
        "stereo_16bit": riff(b"WAVE", fmt(1, 2, 22050, 16) + chunk(b"data", bytes(range(16)))),
        "fmt_18_bytes_and_odd_list": riff(
            b"WAVE", fmt(1, 1, 8000, 8, 18) + chunk(b"LIST", b"INFOabcdefghi") + data),
        "other_riff_first": riff(b"AVI ", b"") + wave8(b"\x80" * 7),
        "empty": b"",
        "midi_file": b"MThd\0\0\0\x06\0\0\0\x01\x01\xe0",
        "not_wave_form": riff(b"AVI ", fmt8 + data),
        "no_fmt": riff(b"WAVE", data),
        "fmt_cut_short": riff(b"WAVE", b"fmt " + struct.pack("<I", 16) + b"\x01\x00\x01"),
        "fmt_14_bytes": riff(b"WAVE", fmt(1, 1, 11025, 8, 14) + data),
        "format_tag_2": riff(b"WAVE", fmt(2, 1, 11025, 4) + data),
        "format_tag_3": riff(b"WAVE", fmt(3, 1, 11025, 32) + data),
        "fmt_size_0": riff(b"WAVE", chunk(b"fmt ", b"") + data),
        "no_data": riff(b"WAVE", fmt8 + chunk(b"LIST", b"abc")),
        "data_before_fmt": riff(b"WAVE", data + fmt8),
        "data_beyond_riff": riff(b"WAVE", fmt8) + data,
        "data_past_end": riff(b"WAVE", fmt8 + chunk(b"data", b"\x80" * 5, 8)),
        "data_4gib": riff(b"WAVE", fmt8 + chunk(b"data", b"\x80" * 5, 0xFFFFFFFF)),
        "data_size_0": riff(b"WAVE", fmt8 + chunk(b"data", b"")),
        "huge_chunk_before_data": riff(
            b"WAVE", fmt8 + chunk(b"junk", b"xx", 0xFFFFFFFF) + data, 0xFFFFFFFF),
        "riff_size_ffffffff": riff(b"WAVE", fmt8 + data, 0xFFFFFFFF),
        "truncated_header": wave8(b"\x80" * 9)[:20],
    }


def crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def flac(frames_declared, values):
    """A mono 16-bit FLAC stream at 44100 Hz: one frame of 4096 samples of a
    constant value for each of values; the stream info declares frames_declared."""
    fields = (44100 << 44) | (0 << 41) | (15 << 36) | frames_declared
    info = struct.pack(">HH", 4096, 4096) + bytes(6) + fields.to_bytes(8, "big") + bytes(16)
    stream = b"fLaC" + bytes([0x80]) + len(info).to_bytes(3, "big") + info
    for number, value in enumerate(values):
        head = bytes([0xFF, 0xF8, 0xC9, 0x08, number])
        head += bytes([crc8(head)])
        body = head + b"\x00" + struct.pack(">h", value)
        stream += body + struct.pack(">H", crc16(body))
    return stream


def pipe_waves():
    """WAV files as programs writing to a pipe leave them: a "data" chunk of
    length 0, 0xFFFFFFFF or 0x7FFFF000 before the samples."""
    samples = tone(1500, 11025, 440)
    head = riff(b"WAVE", fmt(1, 1, 11025, 8), 0xFFFFFFFF)
    return {
        "pipe_length_0": head + b"data" + struct.pack("<I", 0) + samples,
        "pipe_length_ffffffff": head + b"data" + struct.pack("<I", 0xFFFFFFFF) + samples,
        "pipe_length_7ffff000": head + b"data" + struct.pack("<I", 0x7FFFF000) + samples,
    }


def any_format_files():
    files = {name: data for name, data in wave_files().items()}
    files["float_stereo"] = riff(b"WAVE", fmt(3, 2, 8000, 32) + chunk(
        b"data", b"".join(struct.pack("<f", math.sin(k / 5.0)) for k in range(64))))
    files["pcm_24bit"] = riff(b"WAVE", fmt(1, 1, 8000, 24) + chunk(b"data", bytes(range(90))))
    files["nan_floats"] = riff(b"WAVE", fmt(3, 1, 8000, 32) + chunk(b"data", b"\xff\xff\xff\x7f" * 8))
    # An AIFF file: FORM, COMM (1 channel, 4 frames, 8 bits, 8000 Hz), SSND.
    rate80 = b"\x40\x0b\xfa\x00\x00\x00\x00\x00\x00\x00"
    comm = b"COMM" + struct.pack(">IhIh", 18, 1, 4, 8) + rate80
    ssnd = b"SSND" + struct.pack(">III", 12, 0, 0) + b"\x00\x40\x80\xc0"
    files["aiff_8bit"] = b"FORM" + struct.pack(">I", 4 + len(comm) + len(ssnd)) + b"AIFF" + comm + ssnd
    files["flac_two_frames"] = flac(8192, [1000, -1000])
    files["flac_cut_after_one_frame"] = flac(8192, [1000])
    files["flac_declaring_2300000000_frames"] = flac(2300000000, [0])
    files["wav_16bit_cut_short"] = riff(b"WAVE", fmt(1, 1, 8000, 16) + chunk(b"data", bytes(40), 4000))
    files.update(pipe_waves())
    return files


def setup_bytes(from_, to, program, single):
    return struct.pack("<16h16h16h4h", *from_, *to, *program, *single)


def setup_files():
    off = [-1] * 15
    start = setup_bytes([36] + off, [80] + off, [0] + off, [20, 3, 480, 240])
    mixed = setup_bytes(
        [80, 0, 200, -7] + [-1] * 12, [36, 127, 10, 5] + [-1] * 12,
        [1, 127, 3, -1] + [-1] * 12, [0, -32768, 0, 0])
    return {
        "start_settings": start,
        "map_all_off": setup_bytes(off + [-1], off + [-1], off + [-1], [20, 3, 480, 240]),
        "mixed_map": mixed,
        "size_0": b"",
        "size_96": start[:96],
        "size_97": start[:97],
        "size_103": start[:103],
        "size_200": start + bytes(96),
        "all_ff": b"\xff" * 104,
    }


# The settings prefix of a conversion input: tempo, time base (16 bits each),
# filter percent, sustain windows (one byte each), then the choice of the
# channel map (low two bits) and of the refined analysis (top bit).
def conversion_input(tempo, time_base, filter_percent, sustain, channel_map, wave):
    return struct.pack("<hhbbB", tempo, time_base, filter_percent, sustain, channel_map) + wave


def conversion_files():
    chord = bytes(
        (a + b) // 2 for a, b in zip(tone(2000, 8000, 440), tone(2000, 8000, 659.25)))
    return {
        "tone_start_settings": conversion_input(240, 480, 20, 3, 0, wave8(tone(3000, 8000, 440), 8000)),
        "chord_millisecond_mode": conversion_input(480, 0, 10, 1, 1, wave8(chord, 8000)),
        "silence": conversion_input(240, 480, 20, 3, 0, wave8(b"\x80" * 2000, 8000)),
        "filter_0": conversion_input(240, 480, 0, 3, 0, wave8(tone(2000, 8000, 440), 8000)),
        "slow_tempo": conversion_input(1, 96, 20, 3, 2, wave8(tone(4000, 8000, 220), 8000)),
        "negative_tempo": conversion_input(-5, 480, 20, 3, 0, wave8(tone(2000, 8000, 440), 8000)),
        "low_rate": conversion_input(240, 480, 20, 0, 3, wave8(tone(200, 100, 20), 100)),
        "stereo": conversion_input(240, 480, 20, 3, 0, wave_files()["stereo_16bit"]),
        "bad_wave": conversion_input(240, 480, 20, 3, 0, wave_files()["data_past_end"]),
        "refined_chord": conversion_input(240, 480, 20, 3, 0x81, wave8(chord, 8000)),
        "refined_tone": conversion_input(120, 0, 30, 2, 0x80, wave8(tone(6000, 8000, 330), 8000)),
        "refined_silence": conversion_input(240, 480, 20, 3, 0x80, wave8(b"\x80" * 3000, 8000)),
        "pipe_length_0": conversion_input(240, 480, 20, 3, 0, pipe_waves()["pipe_length_0"]),
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    top = sys.argv[1]
    for kind, files in (("wave_reader", wave_files()), ("setup_file", setup_files()),
                        ("any_format", any_format_files()), ("conversion", conversion_files())):
        os.makedirs(os.path.join(top, kind), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(top, kind, name), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
