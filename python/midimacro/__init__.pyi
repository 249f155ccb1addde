from typing import Any

__version__: str

class MidiError(ValueError):
    kind: str
    field: str | None
    words: str
    message: str
    track: int | None
    byte: int | None
    line: int | None
    column: int | None

class MmlError(ValueError):
    kind: str
    field: str | None
    words: str
    message: str
    track: int | None
    byte: int | None
    line: int | None
    column: int | None

class FileError(ValueError):
    kind: str
    field: str | None
    words: str
    message: str
    track: int | None
    byte: int | None
    line: int | None
    column: int | None

class Conversion:
    @property
    def text(self) -> str: ...
    @property
    def report(self) -> dict[str, Any]: ...
    def __init__(self, text: str, report: dict[str, Any]) -> None: ...

def convert(
    data: bytes | bytearray | memoryview,
    /,
    *,
    velocity: bool = False,
    expression: bool = False,
    volume: bool = False,
    pitch_bend: bool = False,
    pan: bool = False,
    reverse_octaves: bool = False,
    hold: bool = True,
    quantize: int | None = None,
    voices: int | None = None,
    retrigger: bool = False,
) -> Conversion: ...
def render(text: str | bytes) -> bytes: ...
