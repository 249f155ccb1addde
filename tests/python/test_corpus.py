"""python3 -m midimacro.corpus against the program's --out-dir: a corpus of
over 2,000 files (generated songs, real songs, damaged files, nested
folders) on a local cluster of two worker processes gives the same
documents, the same report.jsonl and the same refusals; a rerun skips what
is done; a worker killed part way loses nothing."""

import os
import pathlib
import re
import shlex
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time

import pytest

from conftest import BUILD, ROOT

pytest.importorskip("distributed", reason="the corpus runs on Dask: Debian's python3-distributed")

REAL_SONG_FOLDERS = {"mma": pathlib.Path("/usr/share/doc/mma/examples"),
                     "blupi": pathlib.Path("/usr/share/planetblupi/music")}
# The corpus is at least this many songs, copied as often as it takes: with
# the real songs installed, 22 copies; without them, more.
CORPUS_FILES = 2000


def corpus_command(*args):
    return [sys.executable, "-m", "midimacro.corpus", *map(str, args)]


def environment():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(BUILD / "python"), env.get("PYTHONPATH")]))
    return env


def run_corpus(*args):
    return subprocess.run(corpus_command(*args), capture_output=True, text=True, env=environment(), check=False,
                          timeout=600)


def run_program(program, *args):
    return subprocess.run([str(program), *map(str, args)], capture_output=True, text=True, check=False, timeout=600)


def tree(folder):
    """Every file below folder, by its relative path, with its bytes."""
    return {path.relative_to(folder).as_posix(): path.read_bytes() for path in folder.rglob("*") if path.is_file()}


def documents(folder):
    return {name: data for name, data in tree(folder).items() if name != "report.jsonl"}


def report_lines(folder, named_as):
    """report.jsonl with the output folder's name written as named_as, so
    that two runs into two folders compare."""
    return (folder / "report.jsonl").read_text().replace(f'"output":"{folder}/', f'"output":"{named_as}/')


def refusals(stderr):
    return [line for line in stderr.splitlines() if not line.startswith("converted ")]


def summary(stderr):
    return stderr.splitlines()[-1].rsplit(" in ", 1)[0]


@pytest.fixture(scope="module")
def corpus(tmp_path_factory, damaged_files):
    """Songs of the generator, of every size up to 6,000 events, the real
    songs (Debian's mma examples and Planet Blupi's music where they are
    installed, the project's examples always), and a few of the damaged-file
    table's files, copied into nested folders until the songs that convert
    number CORPUS_FILES."""
    originals = tmp_path_factory.mktemp("originals")
    generated = originals / "generated"
    generated.mkdir()
    for seed in range(24):
        subprocess.run([str(BUILD / "bench" / "make_midi"), "--events", str(250 * (seed + 1)), "--seed", str(seed),
                        "--tracks", str(1 + seed % 4), str(generated / f"song{seed:02}.mid")],
                       check=True, capture_output=True)
    real = originals / "real"
    for name, folder in REAL_SONG_FOLDERS.items():
        if folder.is_dir():
            shutil.copytree(folder, real / name, ignore=shutil.ignore_patterns("*.mma", "*.txt", "README*"))
    shutil.copytree(ROOT / "examples", real / "project", ignore=shutil.ignore_patterns("*.cpp", "*.txt", "*.md"))
    damaged = originals / "damaged"
    damaged.mkdir()
    for path, _, _ in damaged_files[::12]:
        shutil.copy(path, damaged / path.name)
    (damaged / "empty.MID").write_bytes(b"")

    missing = [name for name, folder in REAL_SONG_FOLDERS.items() if not folder.is_dir()]
    if missing:
        print(f"corpus without the real songs of {', '.join(missing)} (not installed): more copies of the others")
    per_copy = sum(1 for folder in (generated, real) for path in folder.rglob("*")
                   if path.is_file() and path.suffix.lower() in (".mid", ".midi", ".kar", ".rmi"))
    root = tmp_path_factory.mktemp("corpus") / "songs"
    for copy in range(-(-CORPUS_FILES // per_copy) + 1):  # one more: a real song may be refused
        shutil.copytree(originals, root / f"copy{copy:02}")
    return root


@pytest.fixture(scope="module")
def program_run(program, corpus, tmp_path_factory):
    out = tmp_path_factory.mktemp("program") / "out"
    result = run_program(program, "--out-dir", out, "--report=json", "--jobs", "2", corpus)
    return out, result


def test_corpus_is_big_enough(corpus, program_run):
    out, _ = program_run
    assert sum(1 for _ in corpus.rglob("*.mid")) + sum(1 for _ in corpus.rglob("*.MID")) >= 2000
    assert sum(1 for _ in out.rglob("*.mml")) >= 2000


def test_local_cluster_writes_what_the_program_writes_and_a_rerun_skips_it(corpus, program_run, tmp_path):
    expected_out, expected = program_run
    assert expected.returncode == 1, expected.stderr  # the damaged files
    out = tmp_path / "out"

    first = run_corpus(corpus, "--out", out, "--workers", "2")
    assert first.returncode == 1, first.stderr
    assert documents(out) == documents(expected_out)
    assert report_lines(out, "OUT") == report_lines(expected_out, "OUT")
    assert refusals(first.stderr) == refusals(expected.stderr)
    assert summary(first.stderr) == summary(expected.stderr)
    assert not [name for name in tree(out) if ".midimacro-" in name]

    times = {path: path.stat().st_mtime_ns for path in out.rglob("*.mml")}
    second = run_corpus(corpus, "--out", out, "--workers", "2")
    assert second.returncode == 1, second.stderr  # the damaged files are refused again
    converted = summary(first.stderr).split(",")[0].split()[1]
    assert summary(second.stderr) == f"converted 0, refused {len(refusals(first.stderr))}, skipped {converted}"
    assert {path: path.stat().st_mtime_ns for path in out.rglob("*.mml")} == times


def test_a_worker_killed_part_way_loses_nothing(corpus, program_run, tmp_path):
    """On a cluster the test starts itself, so that it knows the workers'
    process ids: small batches, one worker killed once outputs appear."""
    expected_out, _ = program_run
    total = sum(1 for _ in expected_out.rglob("*.mml"))
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    address = f"tcp://127.0.0.1:{port}"
    dask = [sys.executable, "-m", "distributed.cli"]
    started = []
    try:
        started.append(subprocess.Popen([*dask[:2], "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                         "--port", str(port), "--dashboard-address", ":0"],
                                        env=environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        workers = [subprocess.Popen([*dask[:2], "distributed.cli.dask_worker", address, "--nthreads", "1",
                                     "--no-nanny", "--no-dashboard"],
                                    env=environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                   for _ in range(2)]
        started += workers
        out = tmp_path / "out"
        run = subprocess.Popen(corpus_command(corpus, "--out", out, "--scheduler", address, "--batch-size", "4"),
                               env=environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 300
        while sum(1 for _ in out.rglob("*.mml")) < 100:
            assert run.poll() is None, run.communicate()
            assert time.monotonic() < deadline
            time.sleep(0.02)
        os.kill(workers[0].pid, signal.SIGKILL)
        assert run.poll() is None, "the run ended before the worker was killed"
        assert sum(1 for _ in out.rglob("*.mml")) < total
        _, stderr = run.communicate(timeout=600)
        assert run.returncode == 1, stderr
        assert workers[0].wait(timeout=10) == -signal.SIGKILL
    finally:
        for process in started:
            process.kill()
            process.wait()
    assert documents(out) == documents(expected_out)
    assert report_lines(out, "OUT") == report_lines(expected_out, "OUT")
    assert not [name for name in tree(out) if ".midimacro-" in name]


def test_lists_options_and_refusals_as_the_program_has_them(program, corpus, tmp_path):
    songs = corpus / "copy00"
    named = [songs / "real" / "project" / "demo.mid", songs / "generated"]
    listing = tmp_path / "songs.txt"
    listing.write_text("".join(f"{path}\n" for path in named))
    options = ["-v", "-l", "-q", "16", "--voices", "4", "-h"]

    mine = run_corpus(listing, "--out", tmp_path / "mine", "--workers", "1", *options)
    theirs = run_program(program, *options, "--out-dir", tmp_path / "theirs", "--report=json", *named)
    assert (mine.returncode, theirs.returncode) == (0, 0), mine.stderr + theirs.stderr
    assert documents(tmp_path / "mine") == documents(tmp_path / "theirs")
    assert report_lines(tmp_path / "mine", "OUT") == report_lines(tmp_path / "theirs", "OUT")

    # Refused before anything is converted, with the program's line and status.
    demo = songs / "real" / "project" / "demo.mid"
    cases = {
        "grid out of range": ["-q", "0", demo],
        "voices out of range": ["--voices", "27", demo],
        "two songs, one output": [demo, corpus / "copy01" / "real" / "project" / "demo.mid"],
    }
    for case, words in cases.items():
        out = tmp_path / case
        mine = run_corpus(*words, "--out", out)
        theirs = run_program(program, "--out-dir", out, *words)
        assert mine.returncode == theirs.returncode == 255, case
        assert mine.stderr.splitlines()[0] == theirs.stderr.splitlines()[0], case
        assert not list(out.rglob("*.mml")), case


def test_the_python_guides_example_converts_as_the_program_does(program, tmp_path):
    """The first command under "A corpus on a cluster" in doc/python.md, run
    as it stands in a folder whose songs/ holds the project's examples."""
    readme = (ROOT / "doc" / "python.md").read_text()
    section = readme[readme.index("## A corpus on a cluster"):]
    command = re.search(r"```sh\n(.*?)\n```", section, re.S).group(1)
    shutil.copytree(ROOT / "examples", tmp_path / "songs", ignore=shutil.ignore_patterns("*.cpp", "*.txt", "*.md"))
    ran = subprocess.run(command, shell=True, cwd=tmp_path, env=environment(), capture_output=True, text=True,
                         check=False, timeout=600)
    assert ran.returncode == 0, ran.stderr
    words = shlex.split(command)
    options = words[words.index("--workers") + 2:]
    theirs = run_program(program, *options, "--out-dir", tmp_path / "theirs", "--report=json", tmp_path / "songs")
    assert documents(tmp_path / "mml") == documents(tmp_path / "theirs")


def test_outputs_in_the_way_are_met_as_the_program_meets_them(program, damaged_files, tmp_path):
    """Each case's output set up the same way before the program's run and a
    batch of the corpus's, converted here without a cluster: the same lines
    of report.jsonl, the same refusals said, the same files left."""
    demo = (ROOT / "examples" / "demo.mid").read_bytes()
    damaged = damaged_files[0][0].read_bytes()
    songs = tmp_path / "songs"
    cases = {  # song: (its bytes, what is put where its output goes)
        "midi.mid": (demo, lambda out: (out / "midi.mml").write_bytes(demo)),
        "kept.mid": (demo, lambda out: ((out / "kept.mml").write_text("old\n"), (out / "kept.mml").chmod(0o640))),
        "blocked/song.mid": (demo, lambda out: (out / "blocked").write_text("a file where a folder goes\n")),
        "blocked/damaged.mid": (damaged, lambda out: None),
        "full.mid": (demo, lambda out: (out / "full.mml").symlink_to("/dev/full")),
        "fresh/deep/song.mid": (demo, lambda out: None),
    }
    for name, (data, _) in cases.items():
        (songs / name).parent.mkdir(parents=True, exist_ok=True)
        (songs / name).write_bytes(data)

    def set_up(out):
        out.mkdir()
        for _, put in cases.values():
            put(out)
        for path in out.iterdir():  # older than the songs, so that nothing is up to date
            os.utime(path, ns=(0, 0), follow_symlinks=False)
        return out

    theirs = set_up(tmp_path / "theirs")
    program_run = run_program(program, "--out-dir", theirs, "--report=json", songs)
    assert program_run.returncode == 255, program_run.stderr

    sys.path.insert(0, str(BUILD / "python"))
    from midimacro import corpus as runner
    mine = set_up(tmp_path / "mine")
    outcomes = runner.convert_batch(runner.collect_inputs([str(songs)], str(mine)), str(mine), {})
    assert any(outcome.output_failed for outcome in outcomes)
    lines = "".join(f"{outcome.line}\n" for outcome in outcomes)
    assert lines.replace(str(mine), "OUT") == (theirs / "report.jsonl").read_text().replace(str(theirs), "OUT")
    said = [outcome.said.replace(str(mine), "OUT") for outcome in outcomes if outcome.said]
    assert said == [line.replace(str(theirs), "OUT") for line in refusals(program_run.stderr)]
    assert {name: data for name, data in documents(mine).items()} == documents(theirs)
    assert (mine / "kept.mml").stat().st_mode & 0o777 == (theirs / "kept.mml").stat().st_mode & 0o777 == 0o640
    assert not [name for name in tree(mine) if ".midimacro-" in name]


def test_hostile_trees_are_met_as_the_program_meets_them(program, tmp_path):
    """Links, FIFOs, /dev/zero and odd names, in the songs and where the
    outputs go, set up alike for the program and for the corpus on a local
    cluster: the same lines, statuses and report, and nothing outside the
    output folder read, written or removed."""
    demo = (ROOT / "examples" / "demo.mid").read_bytes()
    songs = tmp_path / "songs"
    (songs / "deep").mkdir(parents=True)
    for name in ("demo.mid", "deep/song.mid", "through-folder/song.mid", "new\nline.mid"):
        (songs / name).parent.mkdir(parents=True, exist_ok=True)
        (songs / name).write_bytes(demo)
    os.mkfifo(songs / "fifo.mid")
    (songs / "zero.mid").symlink_to("/dev/zero")
    outside = tmp_path / "outside"
    (outside / "folder").mkdir(parents=True)
    (outside / "victim.txt").write_text("victim\n")
    (outside / "folder" / ".song.mml.midimacro-abcdef").write_text("a user's file\n")
    before = tree(outside)

    def set_up(out):
        out.mkdir()
        (out / "demo.mml").symlink_to(outside / "victim.txt")
        (out / "through-folder").symlink_to(outside / "folder")
        os.mkfifo(out / "deep.mml")  # not an output of this tree: left alone
        (out / ".left.mml.midimacro-XYZ123").write_text("a killed run's leftover\n")
        return out

    theirs = set_up(tmp_path / "theirs")
    program_run = run_program(program, "--out-dir", theirs, "--report=json", songs)
    mine = set_up(tmp_path / "mine")
    corpus_run = run_corpus(songs, "--out", mine, "--workers", "1")
    assert program_run.returncode == corpus_run.returncode == 255, program_run.stderr + corpus_run.stderr
    said = [line.replace(str(mine), "OUT") for line in refusals(corpus_run.stderr)]
    assert said == [line.replace(str(theirs), "OUT") for line in refusals(program_run.stderr)]
    assert f"{songs}/demo.mid: File OUT/demo.mml is a symbolic link, not followed." in said
    assert f"{songs}/through-folder/song.mid: File OUT/through-folder is a symbolic link, not followed." in said
    assert f"{songs}/fifo.mid: not a regular file, skipped" in said
    assert f"{songs}/zero.mid: not a regular file, skipped" in said
    assert f"'{songs}/new'$'\\n''line.mid': " not in said  # converted: no line at all
    assert ((mine / "report.jsonl").read_text().replace(str(mine), "OUT") ==
            (theirs / "report.jsonl").read_text().replace(str(theirs), "OUT"))
    assert tree(outside) == before
    assert (mine / "demo.mml").is_symlink() and stat.S_ISFIFO((mine / "deep.mml").lstat().st_mode)
    assert not [name for name in tree(mine) if ".midimacro-" in name]
    assert (mine / "new\nline.mml").read_bytes() == (theirs / "new\nline.mml").read_bytes()


def test_a_rerun_converts_again_only_what_other_options_or_songs_make(program, tmp_path):
    songs = tmp_path / "songs"
    songs.mkdir()
    for seed in range(3):
        subprocess.run([str(BUILD / "bench" / "make_midi"), "--events", "400", "--seed", str(seed),
                        str(songs / f"song{seed}.mid")], check=True, capture_output=True)
    out = tmp_path / "out"
    assert summary(run_corpus(songs, "--out", out, "--workers", "1").stderr) == "converted 3, refused 0, skipped 0"
    first = (out / "report.jsonl").read_text().splitlines()
    again = run_corpus(songs, "--out", out, "--workers", "1")
    assert summary(again.stderr) == "converted 0, refused 0, skipped 3"
    # A skipped song's line keeps the figures of the run that wrote it.
    assert [line.replace('"status":"skipped"', '"status":"converted"')
            for line in (out / "report.jsonl").read_text().splitlines()] == first
    velocities = run_corpus(songs, "--out", out, "--workers", "1", "-v")
    assert summary(velocities.stderr) == "converted 3, refused 0, skipped 0"
    assert (out / "song1.mml").read_text() == run_program(program, "-v", songs / "song1.mid").stdout
    (songs / "song2.mid").write_bytes((songs / "song0.mid").read_bytes())
    changed = run_corpus(songs, "--out", out, "--workers", "1", "-v")
    assert summary(changed.stderr) == "converted 1, refused 0, skipped 2"
    # The program's --update reads the same record.
    assert summary(run_program(program, "--update", "-v", "--out-dir", out, songs).stderr) == \
        "converted 0, refused 0, skipped 3"


def test_a_scheduler_that_cannot_be_reached_is_one_line(tmp_path):
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]  # closed again: nothing listens there
    (tmp_path / "songs").mkdir()
    shutil.copy(ROOT / "examples" / "demo.mid", tmp_path / "songs")
    result = subprocess.run(corpus_command(tmp_path / "songs", "--out", tmp_path / "out", "--scheduler",
                                           f"tcp://127.0.0.1:{port}"),
                            capture_output=True, text=True, env=environment(), timeout=120)
    assert result.returncode == 255
    assert result.stderr.startswith(f"midimacro.corpus: cannot reach the scheduler at tcp://127.0.0.1:{port}: ")
    assert len(result.stderr.splitlines()) == 1, result.stderr
