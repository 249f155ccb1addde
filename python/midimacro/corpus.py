"""Convert a corpus of MIDI files on a Dask cluster, as `midimacro --out-dir` does on one machine.

    python3 -m midimacro.corpus SRC... --out DIR [--scheduler ADDRESS] [--workers N]
                                [--batch-size N] [the conversion options of midimacro]

Each SRC is a folder, walked for .mid, .midi, .kar and .rmi files (in any
case, in sorted order, links to folders not followed, regular files only),
a song named directly (written under its base name), or a text file
listing such names, one per line. Every song is written to DIR under its
path relative to the folder named, its extension replaced by .mml;
DIR/report.jsonl holds one JSON object per input, in input order, as
`midimacro --out-dir DIR --report=json` writes it.

The work goes out in batches of files, each converted on a worker by this
module's compiled part, under the program's own file rules (nothing beneath
DIR followed, every output written whole under a temporary name and renamed
into place, every read bounded). A rerun skips every output that
report.jsonl (or the report of a run that was killed) says was made from the
same song with the same options, as `midimacro --update` does, so a run that
stopped goes on where it was; a worker that dies loses nothing, since its
batches are done again and an output only ever appears whole. This file
holds only what Dask adds: batches, their order, the report's lines in
input order, progress, and the cluster's errors.

By default the cluster is a local one of N worker processes (the CPUs this
process may use); --scheduler tcp://host:8786 uses a running cluster, whose
workers must import this module and see SRC and DIR at the same paths.

Exit status as the program's batch mode: 0 when every input was converted
or skipped, 1 when an input was refused, 255 when an output (or DIR, or the
report) could not be written.
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from dataclasses import dataclass

from . import FileError, _midimacro

__all__ = ["Input", "Outcome", "collect_inputs", "convert_batch", "local_cluster", "run", "main"]

EXIT_REFUSED = 1
EXIT_FAILED = 255

SONG_SUFFIXES = (".mid", ".midi", ".kar", ".rmi")

# The program's own lines, where a corpus run says the same thing.
FILE_OPEN_ERROR = "File open error, abort..."
SUMMARY = "converted {}, refused {}, skipped {} in {} s"
NO_SCHEDULER = "midimacro.corpus: cannot reach the scheduler at {}: {}"

# How long a scheduler named with --scheduler may take to answer.
SCHEDULER_TIMEOUT_S = 10


@dataclass(frozen=True)
class Input:
    """One input of a run: its path as named, its output's path relative to
    DIR ("" for a folder that could not be read), and what the walk found
    (the module's kind: named, found, not a regular file, a folder not read)."""

    path: str
    output: str
    kind: int = 0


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


def _is_list(source: str) -> bool:
    """A text file of names: a regular file, not named as a song, not a MIDI file."""
    if is_song_name(source) or not os.path.isfile(source):
        return False
    try:
        with open(source, "rb") as file:
            head = file.read(12)
    except OSError:
        return False
    return not (head.startswith(b"MThd") or (head.startswith(b"RIFF") and head[8:12] == b"RMID"))


def _listed(list_file: str) -> list[str]:
    with open(list_file, encoding="utf-8", errors="surrogateescape") as lines:
        return [line.rstrip("\r\n") for line in lines if line.strip()]


def collect_inputs(sources: list[str], out_dir: str) -> list[Input]:
    """The inputs of a run in order, as the program's --out-dir takes them.

    A source that is a folder is walked, a song (by its name or its first
    bytes) taken as it is, and any other file read as a list of names (one
    per line, each a folder or a song). Raises FileError with the program's
    line when two inputs would be written to the same output.
    """
    names: list[str] = []
    for source in sources:
        names += _listed(source) if _is_list(source) else [source]
    found = _midimacro.collect_inputs([os.fsencode(name) for name in names], os.fsencode(out_dir))
    return [Input(os.fsdecode(path), os.fsdecode(output), kind) for path, output, kind in found]


# ---------------------------------------------------------- one batch

# The conversion options, one dict each, as the library's option table has them.
_OPTIONS = _midimacro.option_table()


def convert_batch(inputs: list[Input], out_dir: str, options: dict, previous: list[str] = ()) -> list[Outcome]:
    """Converts a batch of inputs, one after the other, on the worker it
    runs on, by the program's file rules; what became of each, in order,
    once every output is in place. previous: the report's lines of earlier
    runs for these outputs, whose outputs are skipped when the same song
    made them with the same options. Done again whole when its worker dies,
    which rewrites the same outputs."""
    done = _midimacro.convert_files([(os.fsencode(one.path), os.fsencode(one.output), one.kind) for one in inputs],
                                    os.fsencode(out_dir), True, list(previous), **options)
    return [Outcome(status, line, said, failed) for status, line, said, failed in done]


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
    the cluster that client reaches, skipping the outputs that an earlier
    run's report says are up to date.

    progress(done, total, refused) is called as batches come back; say(line)
    with each refused input's line, in input order. Returns the exit status
    and the totals. Raises FileError with the program's line when
    report.jsonl cannot be written.
    """
    from distributed import as_completed

    if not client.nthreads():
        client.wait_for_workers(1)
    workers = max(1, sum(client.nthreads().values()))
    batches = batches_for(inputs, workers, batch_size)
    # Read before the leftovers go: a killed run's report holds what it wrote.
    records = _midimacro.read_records(os.fsencode(out_dir))
    outputs = [os.fsencode(one.output) for one in inputs if one.output]
    _midimacro.remove_leftovers(os.fsencode(out_dir), outputs)
    report = _midimacro.ReportFile(os.fsencode(out_dir))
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

    def previous(batch: list[Input]) -> list[str]:
        found = (records.get(os.path.join(out_dir, one.output)) for one in batch if one.output)
        return [line for line in found if line is not None]

    def submit() -> None:
        nonlocal submitted
        batch = batches[submitted]
        future = client.submit(convert_batch, batch, out_dir, options, previous(batch), pure=False)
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
                outcomes = [Outcome(*_midimacro.refusal((os.fsencode(one.path), os.fsencode(one.output), one.kind),
                                                        os.fsencode(out_dir), reason))
                            for one in batches[index]]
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
        del report  # removed unless it was put in place
        _midimacro.remove_leftovers(os.fsencode(out_dir), outputs)  # what a killed worker left
    status = EXIT_REFUSED if totals.refused else 0
    if totals.output_failed or failure:
        status = EXIT_FAILED
    if failure and say:
        say(failure)
    return status, totals


# --------------------------------------------------------- the command line

# Dask's servers and workers sample their threads' stacks 100 times a
# second for the profile, read the system's figures twice a second and time
# their event loops 50 times a second: figures for a dashboard and for
# warnings, and the local cluster has neither (no dashboard, quiet logs).
_UNWATCHED = {
    "distributed.worker.profile.enabled": False,
    "distributed.admin.system-monitor.interval": "5s",
    "distributed.admin.tick.interval": "1s",
}


def local_cluster(workers: int):
    """A cluster of worker processes on this machine, one thread each.

    Dask's nanny starts its workers with MALLOC_TRIM_THRESHOLD_=65536,
    which hands every song's memory back to the system as soon as it is
    freed, so that the next song faults its pages in again: a batch took
    2.2 times its CPU time so. The workers start with the C library's own
    setting instead.

    It has no dashboard and its logs are quiet, so it gathers none of the
    figures kept for them (_UNWATCHED), which took the workers 5 % of their
    time.
    """
    import logging

    import dask
    from distributed import LocalCluster

    environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ", {}))
    environ.pop("MALLOC_TRIM_THRESHOLD_", None)
    with dask.config.set({"distributed.nanny.pre-spawn-environ": environ, **_UNWATCHED}):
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
    for option in _OPTIONS:
        word = f"-{option['letter']}" if option["letter"] else f"--{option['long_name']}"
        if option["kind"] == "flag":
            options.add_argument(word, dest=option["keyword"], help=option["help"],
                                 action="store_false" if option["default"] else "store_true")
        else:
            options.add_argument(word, dest=option["keyword"], type=int, metavar="n", help=option["help"])
    parser.add_argument("--help", action="help", help="show this text")
    return parser


def _conversion_options(arguments: argparse.Namespace) -> dict:
    return {option["keyword"]: getattr(arguments, option["keyword"]) for option in _OPTIONS}


def _cpus() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _check_options(options: dict) -> str | None:
    """The program's line for an option value out of range: the library's one check."""
    try:
        _midimacro.check_options(**options)
    except ValueError as error:
        return error.message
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
    except FileError as error:
        print(error, file=sys.stderr)
        return EXIT_FAILED
    except OSError:
        print(FILE_OPEN_ERROR, file=sys.stderr)  # a list of names that cannot be read
        return EXIT_FAILED

    from distributed import Client

    terminal = sys.stderr.isatty()
    cluster = None
    if arguments.scheduler:
        try:
            client = Client(arguments.scheduler, timeout=SCHEDULER_TIMEOUT_S)
        except Exception as error:  # refused, timed out, a name that does not resolve, a bad address
            reason = str(error) or type(error).__name__
            print(NO_SCHEDULER.format(arguments.scheduler, reason.splitlines()[0]), file=sys.stderr)
            return EXIT_FAILED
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
        except FileError as error:  # the output folder or its report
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
