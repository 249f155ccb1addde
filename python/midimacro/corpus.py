"""Convert a corpus of MIDI files on a Dask cluster, as `midimacro --out-dir` does on one machine.

    python3 -m midimacro.corpus SRC... --out DIR [--scheduler ADDRESS] [--workers N]
                                [--batch-size N] [-v] [-e] [-l] [-b] [-p] [-o] [-h]
                                [-q n] [--voices n] [--retrigger]

Each SRC is a folder, walked for .mid, .midi, .kar and .rmi files (in any
case, in sorted order, links to folders not followed), a song named
directly (written under its base name), or a text file listing such names,
one per line. Every song is written to DIR under its path relative to the
folder named, its extension replaced by .mml, under a temporary name renamed
into place; DIR/report.jsonl holds one JSON object per input, in input
order, as `midimacro --out-dir DIR --report=json` writes it.

The work goes out in batches of files, each converted on a worker through
this module. A rerun skips every output that is newer than its input (and
was not written by this run), so a run that stopped goes on where it was;
a worker that dies loses nothing, since its batches are done again and an
output only ever appears whole.

By default the cluster is a local one of N worker processes (the CPUs this
process may use); --scheduler tcp://host:8786 uses a running cluster, whose
workers must import this module and see SRC and DIR at the same paths.

Exit status as the program's batch mode: 0 when every input was converted
or skipped, 1 when an input was refused, 255 when an output (or DIR, or the
report) could not be written.
"""

from __future__ import annotations

import argparse
import collections
import concurrent.futures
import inspect
import json
import os
import re
import stat
import sys
import tempfile
import threading
import time
from dataclasses import dataclass

from . import MidiError, _midimacro, convert

__all__ = ["Input", "Outcome", "collect_inputs", "convert_batch", "local_cluster", "run", "main"]

EXIT_REFUSED = 1
EXIT_FAILED = 255

SONG_SUFFIXES = (".mid", ".midi", ".kar", ".rmi")
REPORT_NAME = "report.jsonl"

# The program's own lines, where a corpus run says the same thing.
FILE_OPEN_ERROR = "File open error, abort..."
FILE_READ_ERROR = "File read error, abort..."
SAME_OUTPUT = "error: {} and {} would both be written to {}, nothing converted"
OUT_DIR_NOT_MADE = "Folder {} could not be made."
SUMMARY = "converted {}, refused {}, skipped {} in {} s"

# A temporary output: the output's name behind a dot, then this and random
# letters, beside the output, as the program names its own.
TEMPORARY = re.compile(r"^\..+\.midimacro-[A-Za-z0-9_]{6,8}$")


@dataclass(frozen=True)
class Input:
    """One input of a run: its path as named, and its output's path relative
    to DIR ("" for a folder that could not be read)."""

    path: str
    output: str


@dataclass
class Outcome:
    """What became of one input: its status, its line of report.jsonl (without
    the line end), the line said for it when it was refused, and whether it
    failed for want of writing its output (which makes the run's status 255)."""

    status: str
    line: str
    said: str = ""
    output_failed: bool = False


# ---------------------------------------------------------------- the inputs

def is_song_name(name: str) -> bool:
    return name.lower().endswith(SONG_SUFFIXES)


def _walk(top: str, relative: str, files: list[str], unreadable: list[str]) -> None:
    try:
        with os.scandir(os.path.join(top, relative) if relative else top) as entries:
            entries = list(entries)
    except OSError:
        unreadable.append(relative)
        return
    for entry in entries:
        inside = os.path.join(relative, entry.name) if relative else entry.name
        try:
            folder = not entry.is_symlink() and entry.is_dir()
        except OSError:
            folder = False
        if folder:
            _walk(top, inside, files, unreadable)
        elif is_song_name(entry.name):
            try:
                if entry.is_dir():
                    continue
            except OSError:
                pass
            files.append(inside)


def _byte_order(path: str) -> bytes:
    return os.fsencode(path)


def _output_name(relative: str) -> str:
    stem, _ = os.path.splitext(relative)
    # splitext leaves a leading dot alone (".mid" has no extension), as the program's paths do
    return stem + ".mml"


def _named(name: str) -> list[Input]:
    if not os.path.isdir(name):
        return [Input(name, _output_name(os.path.basename(name)))]
    files: list[str] = []
    unreadable: list[str] = []
    _walk(name, "", files, unreadable)
    found = [Input(os.path.join(name, folder) if folder else name, "")
             for folder in sorted(unreadable, key=_byte_order)]
    found += [Input(os.path.join(name, file), _output_name(file)) for file in sorted(files, key=_byte_order)]
    return found


def _listed(list_file: str) -> list[str]:
    with open(list_file, encoding="utf-8", errors="surrogateescape") as lines:
        return [line.rstrip("\r\n") for line in lines if line.strip()]


def collect_inputs(sources: list[str], out_dir: str) -> list[Input]:
    """The inputs of a run in order, as the program's --out-dir takes them.

    A source that is a folder is walked, a song (by its name or its first
    bytes) taken as it is, and any other file read as a list of names (one
    per line, each a folder or a song). Raises ValueError with the program's line when two inputs would
    be written to the same output.
    """
    inputs: list[Input] = []
    for source in sources:
        if os.path.isfile(source) and not is_song_name(source) and not _is_midi(_head(source)):
            for name in _listed(source):
                inputs += _named(name)
        else:
            inputs += _named(source)
    taken: dict[str, Input] = {}
    for one in inputs:
        if not one.output:
            continue
        first = taken.setdefault(one.output, one)
        if first is not one:
            raise ValueError(SAME_OUTPUT.format(first.path, one.path, os.path.join(out_dir, one.output)))
    return inputs


# ---------------------------------------------------------- one conversion

def _readable(name: str) -> str:
    """A name as JSON holds it: bytes that make no UTF-8 character as U+FFFD."""
    return os.fsencode(name).decode("utf-8", "replace")


_json_line = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode


def _outcome(path: str, output: str, status: str, reason: str = "", report: str = "",
             output_failed: bool = False) -> Outcome:
    """An input's outcome; report is the module's JSON object of the
    conversion's figures, which follow the input's own fields on its line."""
    record = {"path": _readable(path), "output": _readable(output), "status": status}
    said = ""
    if status == "refused":
        record["reason"] = reason
        said = f"{record['path']}: {reason}"
    line = _json_line(record)
    if len(report) > 2:  # not "{}"
        line = f"{line[:-1]},{report[1:]}"
    return Outcome(status, line, said, output_failed)


def _umask() -> int:
    # Read from /proc rather than by setting it: another thread of the worker
    # may be writing a file at that moment.
    try:
        with open("/proc/self/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError):
        pass
    return 0o022


_UMASK = _umask()


def _head(path: str) -> bytes:
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            return b""
        with open(path, "rb") as file:
            return file.read(12)
    except OSError:
        return b""


def _is_midi(head: bytes) -> bool:
    return head.startswith(b"MThd") or (head.startswith(b"RIFF") and len(head) == 12 and head[8:] == b"RMID")


def _stat(path: str) -> os.stat_result | None:
    try:
        return os.stat(path)
    except OSError:
        return None


def _up_to_date(path: str, there: os.stat_result | None, started_ns: int) -> bool:
    """The output (there, its status) exists, is newer than its input, and
    was there before this run began: one written by an earlier attempt of
    this run's batch (on a worker that then died) is written again, so that
    it is reported as converted with its figures."""
    if there is None or there.st_mtime_ns >= started_ns:
        return False
    source = _stat(path)
    return source is not None and source.st_mtime_ns < there.st_mtime_ns


def _read_song(path: str) -> tuple[bytes, os.stat_result] | str:
    """The song's bytes and its file's status, or the line to report."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError:
        return FILE_OPEN_ERROR
    try:
        source = os.fstat(fd)
        if stat.S_ISDIR(source.st_mode):
            return FILE_OPEN_ERROR
        regular = stat.S_ISREG(source.st_mode)
        parts = [os.read(fd, source.st_size + 1 if regular else 1 << 16)]
        # A regular file gives less than asked only at its end.
        while parts[-1] and not (regular and len(parts) == 1 and len(parts[0]) <= source.st_size):
            parts.append(os.read(fd, 1 << 16))
        return b"".join(parts), source
    except OSError:
        return FILE_READ_ERROR
    finally:
        os.close(fd)


def _write_all(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _temporary(output: str, existing: os.stat_result | None, folders: set[str]):
    """A temporary file beside the output, as the program names its own, with
    the mode (and owner, as far as allowed) of the output it replaces: its
    descriptor, its name and the name it is renamed to, or the line to
    report. folders are those already made."""
    final = output
    if existing is not None:
        # The rename would replace a file the user could not write.
        try:
            os.close(os.open(output, os.O_WRONLY | os.O_CLOEXEC))
        except OSError:
            return f"File {output} open error."
        final = os.path.realpath(output)
    folder = os.path.dirname(final) or "."
    try:
        if folder not in folders:
            os.makedirs(folder, exist_ok=True)
            folders.add(folder)
        fd, temporary = tempfile.mkstemp(prefix=f".{os.path.basename(final)}.midimacro-", suffix="", dir=folder)
    except OSError:
        return f"File {output} open error."
    try:
        if existing is not None:
            _keep_owner(fd, existing)
        os.fchmod(fd, stat.S_IMODE(existing.st_mode) if existing is not None else 0o666 & ~_UMASK)
    except OSError:
        os.close(fd)
        _unlink(temporary)
        return f"File {output} write error."
    return fd, temporary, final


def _putter(output: str, fd: int, temporary: str, final: str):
    """The call that flushes a written temporary file to the disk and renames
    it into place: the line to report, or None once it is in place."""
    def put_in_place() -> str | None:
        try:
            try:
                os.fsync(fd)
            finally:
                os.close(fd)
            os.rename(temporary, final)
        except OSError:
            _unlink(temporary)
            return f"File {output} write error."
        return None
    return put_in_place


def _keep_owner(fd: int, existing: os.stat_result) -> None:
    """The replacement keeps the old file's owner and group, as far as the
    process may set them (only root gives a file away)."""
    try:
        os.fchown(fd, existing.st_uid, existing.st_gid)
    except OSError:
        try:
            os.fchown(fd, -1, existing.st_gid)
        except OSError:
            pass


def _unlink(path: str) -> None:
    try:
        os.unlink(path)
    except OSError:
        pass


def _write_through(output: str, text: bytes) -> str | None:
    """Writes straight into what is not a regular file (a FIFO, a device),
    as the program does."""
    try:
        fd = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o666)
    except OSError:
        return f"File {output} open error."
    try:
        _write_all(fd, text)
    except OSError:
        return f"File {output} write error."
    finally:
        os.close(fd)
    return None


def _convert_one(one: Input, out_dir: str, options: tuple, started_ns: int, folders: set[str]):
    """What became of one input, and the call that puts its output in place
    (None when there is nothing to put in place)."""
    if not one.output:
        return _outcome(one.path, "", "refused", FILE_OPEN_ERROR), None
    output = os.path.join(out_dir, one.output)
    there = _stat(output)
    if _up_to_date(one.path, there, started_ns):
        return _outcome(one.path, output, "skipped"), None
    song = _read_song(one.path)
    if isinstance(song, str):
        return _outcome(one.path, output, "refused", song), None
    data, source = song
    if there is not None:
        if stat.S_ISREG(source.st_mode) and (there.st_dev, there.st_ino) == (source.st_dev, source.st_ino):
            return _outcome(one.path, output, "refused", f"File {output} is the input file, not overwritten.",
                            output_failed=True), None
        if stat.S_ISREG(there.st_mode) and _is_midi(_head(output)):
            return _outcome(one.path, output, "refused", f"File {output} is a MIDI file, not overwritten.",
                            output_failed=True), None
    if there is not None and not stat.S_ISREG(there.st_mode):
        return _convert_through(one.path, output, data, options), None
    made = _temporary(output, there, folders)
    if isinstance(made, str):
        # The program converts before it writes: a refused song says so first.
        try:
            _midimacro.convert_bytes(data, options)
        except MidiError as error:
            return _outcome(one.path, output, "refused", str(error)), None
        return _outcome(one.path, output, "refused", made, output_failed=True), None
    fd, temporary, final = made
    try:
        report = _midimacro.convert_into(data, fd, options)
    except (MidiError, OSError) as error:
        os.close(fd)
        _unlink(temporary)
        if isinstance(error, MidiError):
            return _outcome(one.path, output, "refused", str(error)), None
        return _outcome(one.path, output, "refused", f"File {output} write error.", output_failed=True), None
    return _outcome(one.path, output, "converted", report=report), _putter(output, fd, temporary, final)


def _convert_through(path: str, output: str, data: bytes, options: tuple) -> Outcome:
    """An output that is not a regular file (a FIFO, a device) is opened and
    written straight, once the song has converted, as the program does."""
    try:
        text, report = _midimacro.convert_bytes(data, options)
    except MidiError as error:
        return _outcome(path, output, "refused", str(error))
    if (failure := _write_through(output, text)) is not None:
        return _outcome(path, output, "refused", failure, output_failed=True)
    return _outcome(path, output, "converted", report=report)


# The conversion's keywords and their defaults, in the order the compiled module takes them.
_OPTIONS = {name: parameter.default for name, parameter in inspect.signature(convert).parameters.items()
            if parameter.kind is parameter.KEYWORD_ONLY}


def _module_arguments(options: dict) -> tuple:
    """The conversion options (convert's keywords) as the compiled module takes them."""
    if unknown := options.keys() - _OPTIONS.keys():
        raise TypeError(f"unknown conversion options: {', '.join(sorted(unknown))}")
    given = {**_OPTIONS, **options}
    return tuple(given[name] for name in _OPTIONS)


_FLUSHING = 8  # flushes to the disk at once, which the file system commits together
_flushers = None
_flushers_made = threading.Lock()


def _flusher_pool():
    global _flushers
    with _flushers_made:
        if _flushers is None:
            _flushers = concurrent.futures.ThreadPoolExecutor(_FLUSHING, thread_name_prefix="midimacro-flush")
        return _flushers


def convert_batch(inputs: list[Input], out_dir: str, options: dict, started_ns: int) -> list[Outcome]:
    """Converts a batch of inputs, one after the other, on the worker it
    runs on; what became of each, in order, once every output is in place.
    Flushing an output to the disk waits on the disk, not on a CPU, so it
    is left to threads of the worker's own while the next songs convert, as
    the program's batch mode does. Done again whole when its worker dies,
    which rewrites the same outputs."""
    outcomes: list[Outcome] = []
    flushing: collections.deque = collections.deque()
    arguments = _module_arguments(options)
    folders: set[str] = set()

    def settle(index: int, future) -> None:
        if (failure := future.result()) is not None:
            one = inputs[index]
            outcomes[index] = _outcome(one.path, os.path.join(out_dir, one.output), "refused", failure,
                                       output_failed=True)

    for index, one in enumerate(inputs):
        outcome, put_in_place = _convert_one(one, out_dir, arguments, started_ns, folders)
        outcomes.append(outcome)
        if put_in_place is not None:
            flushing.append((index, _flusher_pool().submit(put_in_place)))
        while len(flushing) > 4 * _FLUSHING:  # each holds an open file
            settle(*flushing.popleft())
    while flushing:
        settle(*flushing.popleft())
    return outcomes


def remove_leftovers(out_dir: str, inputs: list[Input]) -> None:
    """Removes the temporary files that a worker killed while writing left
    beside the outputs of these inputs."""
    folders = {os.path.dirname(os.path.join(out_dir, one.output)) for one in inputs if one.output}
    for folder in folders:
        try:
            with os.scandir(folder) as entries:
                stale = [entry.path for entry in entries if TEMPORARY.match(entry.name)]
        except OSError:
            continue
        for path in stale:
            _unlink(path)


# --------------------------------------------------------------- the run

@dataclass
class Totals:
    converted: int = 0
    refused: int = 0
    skipped: int = 0
    output_failed: bool = False

    def count(self, outcome: Outcome) -> None:
        if outcome.status == "converted":
            self.converted += 1
        elif outcome.status == "skipped":
            self.skipped += 1
        else:
            self.refused += 1
        self.output_failed = self.output_failed or outcome.output_failed


def batches_for(inputs: list[Input], workers: int, size: int | None = None) -> list[list[Input]]:
    """The inputs in batches, in order: of size files each when it is given;
    else each batch half of what is left per worker, at most 512 files
    (so that a million files make thousands of tasks, not a million) and at
    least 16 (a task costs the cluster some milliseconds), so that few tasks
    carry the bulk and the small ones at the end share it out evenly."""
    batches = []
    at = 0
    while at < len(inputs):
        left = len(inputs) - at
        step = size or max(16, min(512, -(-left // (2 * max(1, workers)))))
        batches.append(inputs[at:at + step])
        at += step
    return batches


def run(client, inputs: list[Input], out_dir: str, options: dict, *, batch_size: int | None = None,
        progress=None, say=None) -> tuple[int, Totals]:
    """Converts the inputs (collect_inputs) into out_dir, which exists, on
    the cluster that client reaches.

    progress(done, total, refused) is called as batches come back; say(line)
    with each refused input's line, in input order. Returns the exit status
    and the totals. Raises OSError with the program's line when report.jsonl
    cannot be written.
    """
    from distributed import as_completed

    started_ns = time.time_ns()
    if not client.nthreads():
        client.wait_for_workers(1)
    workers = max(1, sum(client.nthreads().values()))
    batches = batches_for(inputs, workers, batch_size)
    report_path = os.path.join(out_dir, REPORT_NAME)
    if _is_midi(_head(report_path)):
        raise OSError(f"File {report_path} is a MIDI file, not overwritten.")
    report = _Report(out_dir, report_path)
    totals = Totals()
    if progress:
        progress(0, len(inputs), 0)
    # A few batches per worker thread in flight: the client holds the
    # outcomes that wait for an earlier batch, and no more.
    in_flight = 4 * workers
    waiting: dict[int, list[Outcome]] = {}
    index_of: dict[str, int] = {}
    futures = as_completed()
    submitted = written = done = 0

    def submit() -> None:
        nonlocal submitted
        future = client.submit(convert_batch, batches[submitted], out_dir, options, started_ns, pure=False)
        index_of[future.key] = submitted
        futures.add(future)
        submitted += 1

    try:
        while submitted < min(len(batches), in_flight):
            submit()
        for future in futures:
            index = index_of.pop(future.key)
            try:
                outcomes = future.result()
            except Exception as error:  # a batch the cluster gave up on, its workers lost again and again
                reason = f"midimacro.corpus: batch not converted ({type(error).__name__}: {error})"
                outcomes = [_outcome(one.path, os.path.join(out_dir, one.output) if one.output else "",
                                     "refused", reason, output_failed=True) for one in batches[index]]
            future.release()
            waiting[index] = outcomes
            done += len(outcomes)
            while written in waiting:
                for outcome in waiting.pop(written):
                    totals.count(outcome)
                    if outcome.said and say:
                        say(outcome.said)
                    report.add(outcome.line)
                written += 1
            if submitted < len(batches):
                submit()
            if progress:
                later = sum(outcome.status == "refused" for batch in waiting.values() for outcome in batch)
                progress(done, len(inputs), totals.refused + later)
        failure = report.finish()
    finally:
        report.discard()
        remove_leftovers(out_dir, inputs)
    status = EXIT_REFUSED if totals.refused else 0
    if totals.output_failed or failure:
        status = EXIT_FAILED
    if failure and say:
        say(failure)
    return status, totals


class _Report:
    """report.jsonl, written under a temporary name and renamed into place
    at the end, as the program writes it; a failed write is kept and
    reported once at the end."""

    def __init__(self, out_dir: str, path: str):
        self.path = path
        self.failed = False
        self.file = tempfile.NamedTemporaryFile("w", encoding="utf-8", dir=out_dir,
                                                prefix=f".{REPORT_NAME}.midimacro-", suffix="", delete=False)

    def add(self, line: str) -> None:
        if self.failed:
            return
        try:
            self.file.write(line + "\n")
        except OSError:
            self.failed = True

    def finish(self) -> str | None:
        """Puts the report in place; the line to say when that failed."""
        try:
            if not self.failed:
                self.file.flush()
                os.fsync(self.file.fileno())
                self.file.close()
                os.chmod(self.file.name, 0o666 & ~_UMASK)
                os.rename(self.file.name, self.path)
                return None
        except OSError:
            pass
        return f"File {self.path} write error."

    def discard(self) -> None:
        """Closes the report and removes it unless it was put in place."""
        try:
            self.file.close()
        except OSError:
            pass
        _unlink(self.file.name)


# --------------------------------------------------------- the command line

def local_cluster(workers: int):
    """A cluster of worker processes on this machine, one thread each.

    Dask's nanny starts its workers with MALLOC_TRIM_THRESHOLD_=65536,
    which hands every song's memory back to the system as soon as it is
    freed, so that the next song faults its pages in again: a batch took
    2.2 times its CPU time so. The workers start with the C library's own
    setting instead.
    """
    import logging

    import dask
    from distributed import LocalCluster

    environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ", {}))
    environ.pop("MALLOC_TRIM_THRESHOLD_", None)
    with dask.config.set({"distributed.nanny.pre-spawn-environ": environ}):
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                            silence_logs=logging.ERROR)


def _count(low: int, high: int, message: str):
    def parse(text: str) -> int:
        try:
            value = int(text, 10)
        except ValueError:
            value = low - 1
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(message)
        return value
    return parse


class _Parser(argparse.ArgumentParser):
    def error(self, message: str):
        # The program's status for a command line it cannot take.
        self.print_usage(sys.stderr)
        self.exit(EXIT_FAILED, f"{self.prog}: error: {message}\n")


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="python3 -m midimacro.corpus", add_help=False,
        description="Convert a corpus of MIDI files into DIR on a Dask cluster, as midimacro --out-dir does.",
        epilog="-h is not help: it disables the hold pedal, as in midimacro.")
    parser.add_argument("sources", nargs="+", metavar="SRC",
                        help="a folder of songs, a song, or a text file listing them one per line")
    parser.add_argument("--out", required=True, metavar="DIR", help="where the documents and report.jsonl go")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running cluster's scheduler (tcp://host:8786); a local cluster by default")
    parser.add_argument("--workers", type=_count(1, 1024, "--workers n requires 1 ~ 1024"), metavar="N",
                        help="worker processes of the local cluster (the CPUs by default)")
    parser.add_argument("--batch-size", type=_count(1, 100000, "--batch-size n requires 1 ~ 100000"),
                        metavar="N", help="files per task (by default half of what is left per worker, 16 to 512 files)")
    options = parser.add_argument_group("conversion options, as midimacro's")
    options.add_argument("-v", dest="velocity", action="store_true", help="enable velocity")
    options.add_argument("-e", dest="expression", action="store_true", help="enable expression")
    options.add_argument("-l", dest="volume", action="store_true", help="enable level change")
    options.add_argument("-b", dest="pitch_bend", action="store_true", help="enable pitch bend")
    options.add_argument("-p", dest="pan", action="store_true", help="enable panpot")
    options.add_argument("-o", dest="reverse_octaves", action="store_true", help="reverse octave shift")
    options.add_argument("-h", dest="hold", action="store_false", help="disable hold")
    options.add_argument("-q", dest="quantize", type=int, metavar="n",
                         help="enable quantize (n requires mml length 1 ~ 192)")
    options.add_argument("--voices", type=int, metavar="n", help="start every channel with n voices (1 ~ 26)")
    options.add_argument("--retrigger", action="store_true", help="a note struck again ends the one still held")
    parser.add_argument("--help", action="help", help="show this text")
    return parser


def _conversion_options(arguments: argparse.Namespace) -> dict:
    return {name: getattr(arguments, name) for name in
            ("velocity", "expression", "volume", "pitch_bend", "pan", "reverse_octaves", "hold", "quantize",
             "voices", "retrigger")}


def _cpus() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _check_options(options: dict) -> str | None:
    """The program's line for an option value out of range, found by asking
    the module with an empty song (which refuses the song, not the option)."""
    try:
        convert(b"", **options)
    except MidiError:
        return None
    except ValueError as error:
        return str(error)
    return None


def main(argv: list[str] | None = None) -> int:
    arguments = _parser().parse_args(argv)
    options = _conversion_options(arguments)
    if (problem := _check_options(options)) is not None:
        print(problem, file=sys.stderr)
        return EXIT_FAILED
    start = time.monotonic()
    try:
        inputs = collect_inputs(arguments.sources, arguments.out)
    except ValueError as error:
        print(error, file=sys.stderr)
        return EXIT_FAILED
    except OSError:
        print(FILE_OPEN_ERROR, file=sys.stderr)  # a list of names that cannot be read
        return EXIT_FAILED
    try:
        os.makedirs(arguments.out, exist_ok=True)
    except OSError:
        pass
    if not os.path.isdir(arguments.out):
        print(OUT_DIR_NOT_MADE.format(arguments.out), file=sys.stderr)
        return EXIT_FAILED

    from distributed import Client

    terminal = sys.stderr.isatty()
    cluster = None
    if arguments.scheduler:
        client = Client(arguments.scheduler)
    else:
        cluster = local_cluster(arguments.workers or _cpus())
        client = Client(cluster)
    bar = None
    try:
        if terminal:
            from tqdm import tqdm
            bar = tqdm(total=0, unit="file", file=sys.stderr, dynamic_ncols=True, leave=False)

        def progress(done: int, total: int, refused: int) -> None:
            if bar is not None:
                bar.total = total
                bar.update(done - bar.n)
                bar.set_postfix_str(f"{refused} refused", refresh=False)

        def say(line: str) -> None:
            if bar is not None:
                bar.write(line, file=sys.stderr)
            else:
                print(line, file=sys.stderr)

        try:
            status, totals = run(client, inputs, arguments.out, options,
                                 batch_size=arguments.batch_size, progress=progress, say=say)
        except OSError as error:
            say(str(error))
            return EXIT_FAILED
    finally:
        if bar is not None:
            bar.close()
        client.close()
        if cluster is not None:
            cluster.close()
    seconds = time.monotonic() - start
    print(SUMMARY.format(totals.converted, totals.refused, totals.skipped, f"{seconds:.1f}"), file=sys.stderr)
    return status


if __name__ == "__main__":
    # Through the module's own name, so that the workers find the functions
    # that the client sends them where they import them.
    from midimacro.corpus import main as corpus_main
    sys.exit(corpus_main())
