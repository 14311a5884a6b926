# SPDX-License-Identifier: GPL-2.0-or-later
"""What the capture checks share: the stream facts of an MP3 file (ffprobe) and its samples as
16-bit integers per channel (ffmpeg), both from Debian's ffmpeg, and a tone's frequency from its
samples."""
import array
import json
import subprocess
import sys


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                          "-of", "json", path], check=True, capture_output=True, text=True).stdout
    return json.loads(out)["streams"][0]


def decode_int16(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"],
                         check=True, capture_output=True).stdout
    samples = array.array("h")
    samples.frombytes(raw[: len(raw) // 4 * 4])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples[0::2], samples[1::2]


def zero_crossing_frequency(x, rate):
    """Frequency of the tone in X from its rising zero crossings, interpolated between samples."""
    crossings = []
    for i in range(1, len(x)):
        if x[i - 1] < 0 <= x[i]:
            crossings.append(i - 1 + (-x[i - 1]) / (x[i] - x[i - 1]))
    if len(crossings) < 2:
        return 0.0
    return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])
