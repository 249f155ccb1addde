"""Standard MIDI Files to MML (Music Macro Language), as the program midimacro does it.

    >>> import midimacro
    >>> song = midimacro.convert(open("examples/demo.mid", "rb").read(), velocity=True, quantize=16)
    >>> print(song.text, end="")          # what `midimacro -v -q 16 demo.mid` prints
    >>> song.report["channels"][0]["kept"]  # the figures of --report

convert() turns the bytes of a MIDI file into the document, render() an MML
document into the MIDI file it plays. Both let go of the interpreter while
they work, so a thread pool converts songs side by side. A refused file
raises MidiError, a refused document MmlError, an option value out of range
ValueError; the message is always the line the program prints.
"""

import json as _json
from dataclasses import dataclass as _dataclass

from ._midimacro import FileError, MidiError, MmlError, __version__
from . import _midimacro

__all__ = ["Conversion", "FileError", "MidiError", "MmlError", "convert", "render", "__version__"]


@_dataclass(frozen=True, repr=False)
class Conversion:
    """What convert() gives: the document and the figures of the conversion.

    text    -- the document, exactly what midimacro writes to standard output
               for the same file and options (it ends with an empty line).
    report  -- the figures of --report as a dict: the object that
               --report=json writes, without path, output and status
               (doc/report-schema.json): bars, tempo {events, channel when a
               block carries it}, tempo_roundings, smpte (only for a file
               timed in frames), and channels, one dict per channel with notes
               (channel, notes, macros, cut_short, shared, re_struck,
               lengthened, and what the document plays of them, heard back:
               heard_notes, kept, kept_per_cent, moved, heard_cut_short,
               lost); unheard, with the reason, when the document could not
               be heard back.
    """

    text: str
    report: dict

    def __repr__(self) -> str:
        return (f"<midimacro.Conversion: {len(self.text)} characters, "
                f"{len(self.report['channels'])} channels>")


def convert(data: bytes, *, velocity: bool = False, expression: bool = False,
            volume: bool = False, pitch_bend: bool = False, pan: bool = False,
            reverse_octaves: bool = False, hold: bool = True,
            quantize: int | None = None, voices: int | None = None,
            retrigger: bool = False) -> Conversion:
    """Convert the bytes of a Standard MIDI File into an MML document.

    Each option is one of the program's (flags must be bools):
      velocity=True         -v   each note's velocity, as v0 to v15
      expression=True       -e   expression (controller 11), with the volume, as @v
      volume=True           -l   channel volume (controller 7) as @v
      pitch_bend=True       -b   pitch bends as k, scaled by the bend range
      pan=True              -p   pan (controller 10) as @p-64 to @p63
      reverse_octaves=True  -o   > for an octave down and < for up, no #REV;
      hold=False            -h   ignore the hold pedal (controller 64)
      quantize=n            -q n round every event to a grid of 1/n notes, n from 1 to 192
      voices=n              --voices n  every channel starts with n voices, 1 to 26
      retrigger=True        --retrigger  a note struck again ends the one still held

    Returns a Conversion (.text, .report); the document is heard back for
    the report, at 16 bytes per note of the song. Raises MidiError for a
    file the program refuses and ValueError for quantize or voices out of
    range, each with the program's own line as its message; TypeError for
    a value of the wrong type (a bool for a number too).
    """
    text, report = _midimacro.convert(data, (velocity, expression, volume, pitch_bend, pan, reverse_octaves, hold,
                                             quantize, voices, retrigger))
    return Conversion(text, _json.loads(report))


def render(text: str | bytes) -> bytes:
    """Render an MML document into the Standard MIDI File that plays it.

    The document may be the converter's or written by hand, as
    `midimacro --render` takes it; the bytes returned are the file it writes.
    Raises MmlError, with the program's line (which names the line and
    column), for a document it refuses.
    """
    return _midimacro.render(text)
