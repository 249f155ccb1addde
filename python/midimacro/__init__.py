"""Standard MIDI Files to MML (Music Macro Language), as the program midimacro does it.

    >>> import midimacro
    >>> song = midimacro.convert(open("examples/demo.mid", "rb").read(), velocity=True, quantize=16)
    >>> print(song.text, end="")          # what `midimacro -v -q 16 demo.mid` prints
    >>> song.report["channels"][0]["kept"]  # the figures of --report

convert() turns the bytes of a MIDI file into the document, render() an MML
document into the MIDI file it plays. Both let go of the interpreter while
they work, so a thread pool converts songs side by side. A refused file
raises MidiError, a refused document MmlError, an option value out of range
ValueError: str(error) says why in plain words, and the error's attributes
say the rest: kind ("option", "midi", "mml", "file"), field (the option's
keyword), track and byte (where a MIDI file is refused), line and column
(where a document is), and message, the line the program prints.
"""

import inspect as _inspect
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


def convert(data, /, **options) -> Conversion:
    text, report = _midimacro.convert(data, **options)
    return Conversion(text, _json.loads(report))


def _describe_convert() -> None:
    """convert's keywords, their defaults and its docstring, from the library's option table."""
    table = _midimacro.option_table()
    parameters = [_inspect.Parameter("data", _inspect.Parameter.POSITIONAL_ONLY, annotation=bytes)]
    lines = []
    for option in table:
        flag = option["kind"] == "flag"
        parameters.append(_inspect.Parameter(option["keyword"], _inspect.Parameter.KEYWORD_ONLY,
                                             default=option["default"], annotation=bool if flag else int | None))
        given = f"{option['keyword']}={not option['default'] if flag else 'n'}"
        word = f"-{option['letter']}" if option["letter"] else f"--{option['long_name']}"
        if not flag:
            word += " n"
        explanation = option["explanation"]
        if not flag:
            explanation = f"{explanation.rstrip('.')} (n from {option['minimum']} to {option['maximum']})."
        lines.append(f"      {given:<21} {word:<12} {explanation}")
    convert.__signature__ = _inspect.Signature(parameters, return_annotation=Conversion)
    convert.__doc__ = """Convert the bytes of a Standard MIDI File into an MML document.

    Each option is one of the program's, as a keyword (flags must be bools):
""" + "\n".join(lines) + """

    Returns a Conversion (.text, .report); the document is heard back for
    the report, at 16 bytes per note of the song. Raises MidiError for a
    file the program refuses and ValueError for a count out of its bounds
    (str(error) in plain words, error.message the program's own line);
    TypeError for a keyword that is no option's or a value of the wrong type
    (a bool for a number too).
    """


_describe_convert()


def render(text: str | bytes) -> bytes:
    """Render an MML document into the Standard MIDI File that plays it.

    The document may be the converter's or written by hand, as
    `midimacro --render` takes it; the bytes returned are the file it writes.
    Raises MmlError for a document it refuses: str(error) says why,
    error.line and error.column where, error.message is the program's line.
    """
    return _midimacro.render(text)
