"""The Python module against the program: the same document, the same
report (--report=json) and the same refusals for the same file and options,
on any thread; render as --render; and the README's example."""

import ast
import concurrent.futures
import inspect
import json
import pathlib
import pydoc
import re
import subprocess
import sys

import pytest

import midimacro
from conftest import ROOT

DEMO = ROOT / "examples" / "demo.mid"

# The program's option words and the same options as keywords.
OPTION_SETS = {
    "none": ([], {}),
    "controllers": (["-v", "-e", "-l", "-b", "-p", "-o"],
                    dict(velocity=True, expression=True, volume=True, pitch_bend=True, pan=True,
                         reverse_octaves=True)),
    "grid, voices, retrigger": (["-h", "-q", "16", "--voices", "2", "--retrigger"],
                                dict(hold=False, quantize=16, voices=2, retrigger=True)),
    "coarse": (["-q", "4", "--voices", "1"], dict(quantize=4, voices=1)),
    "triplets": (["-q", "3", "-b", "-p"], dict(quantize=3, pitch_bend=True, pan=True)),
}

# endless.mid's document is 2.8 GB; the rest are songs of every kind, files
# the reader refuses, a 2-million-event song and an 89 MB document.
SKIPPED_FIXTURES = {"endless.mid"}


def run(program, *args):
    return subprocess.run([str(program), *map(str, args)], capture_output=True, check=False)


def songs(web_fixtures):
    found = [DEMO, *sorted((ROOT / "fuzz" / "regressions").glob("*.mid"))]
    found += [p for p in sorted(web_fixtures.iterdir()) if p.name not in SKIPPED_FIXTURES]
    return found


def json_report(stderr):
    """The figures of the program's --report=json: its object less the names and the status."""
    record = json.loads(stderr)
    assert (record.pop("status"), record.pop("output")) == ("converted", "-")
    record.pop("path")
    return record


@pytest.mark.parametrize("option_set", OPTION_SETS)
def test_converts_as_the_program_does(program, web_fixtures, option_set):
    words, keywords = OPTION_SETS[option_set]
    for song in songs(web_fixtures):
        expected = run(program, "--report=json", *words, song)
        data = song.read_bytes()
        context = f"{song.name} {words}"
        if expected.returncode == 0:
            converted = midimacro.convert(data, **keywords)
            assert converted.text.encode("ascii") == expected.stdout, context
            assert converted.report == json_report(expected.stderr), context
            assert list(converted.report) == list(json_report(expected.stderr)), context  # in its order
        else:
            assert expected.returncode == 1, context
            with pytest.raises(midimacro.MidiError) as refused:
                midimacro.convert(data, **keywords)
            assert refused.value.message + "\n" == expected.stderr.decode(), context


def test_every_damaged_file_raises_plain_words_and_the_readers_line(program, damaged_files):
    assert len(damaged_files) > 50
    for path, what, message in damaged_files:
        with pytest.raises(midimacro.MidiError) as refused:
            midimacro.convert(path.read_bytes())
        error = refused.value
        assert isinstance(error, ValueError)
        assert error.message == message, what
        assert run(program, path).stderr.decode() == message + "\n", what
        assert str(error) == error.words and "KORVA" not in str(error), what
        assert (error.kind, error.field, error.line, error.column) == ("midi", None, None, None), what
        assert isinstance(error.byte, int), what
        assert (error.track is not None) == ("Track" in message or "Running" in message), what
        if error.track is not None:
            assert f"track {error.track}" in str(error), what


def test_a_refusal_names_its_track_and_byte():
    header = b"MThd\0\0\0\6\0\1\0\2\1\xe0"
    whole = b"MTrk\0\0\0\4\0\xff\x2f\0"
    with pytest.raises(midimacro.MidiError) as refused:
        midimacro.convert(header + whole + b"MTrk\0\0\0\2\0\x90")
    assert str(refused.value) == "the file is cut short in track 2"
    assert (refused.value.track, refused.value.byte) == (2, len(header + whole))


QUANTIZE_RANGE = "error: -q[n] / n requires 1 ~ 192"
VOICES_RANGE = "error: --voices n requires 1 ~ 26"


QUANTIZE_WORDS = "quantize must be between 1 and 192"
VOICES_WORDS = "voices must be between 1 and 26"


@pytest.mark.parametrize("keywords, words, message, said", [
    (dict(quantize=0), ["-q", "0"], QUANTIZE_RANGE, QUANTIZE_WORDS),
    (dict(quantize=193), ["-q", "193"], QUANTIZE_RANGE, QUANTIZE_WORDS),
    (dict(quantize=-4), ["-q", "-4"], QUANTIZE_RANGE, QUANTIZE_WORDS),
    (dict(quantize=10**30), ["-q", str(10**30)], QUANTIZE_RANGE, QUANTIZE_WORDS),
    (dict(voices=0), ["--voices", "0"], VOICES_RANGE, VOICES_WORDS),
    (dict(voices=27), ["--voices", "27"], VOICES_RANGE, VOICES_WORDS),
    (dict(quantize=0, voices=0), ["-q", "0", "--voices", "0"], QUANTIZE_RANGE, QUANTIZE_WORDS),
])
def test_option_values_out_of_range_raise_plain_words_and_the_programs_line(program, keywords, words, message,
                                                                            said):
    with pytest.raises(ValueError) as refused:
        midimacro.convert(DEMO.read_bytes(), **keywords)
    error = refused.value
    assert type(error) is ValueError
    assert (str(error), error.words, error.message) == (said, said, message)
    assert (error.kind, error.field) == ("option", said.split()[0])
    assert run(program, *words, DEMO).stderr.decode().splitlines()[0] == message
    with pytest.raises(ValueError) as checked:  # the same check without a song
        midimacro._midimacro.check_options(**keywords)
    assert checked.value.message == message


def test_the_ends_of_each_range_are_taken():
    for quantize, voices in [(1, 1), (192, 26)]:
        assert midimacro.convert(DEMO.read_bytes(), quantize=quantize, voices=voices).text


@pytest.mark.parametrize("call, message", [
    (lambda: midimacro.convert(DEMO.read_bytes(), quantize=True), "quantize must be an int or None, not bool"),
    (lambda: midimacro.convert(DEMO.read_bytes(), voices="3"), "voices must be an int or None, not str"),
    (lambda: midimacro.convert(DEMO.read_bytes(), velocity=1), "velocity must be a bool, not int"),
    (lambda: midimacro.convert(DEMO.read_bytes(), hold=None), "hold must be a bool, not NoneType"),
    (lambda: midimacro.convert(str(DEMO)), "data must be bytes or a bytes-like object, not str"),
    (lambda: midimacro.convert(DEMO.read_bytes(), True), None),  # the options are keywords only
    (lambda: midimacro.convert(DEMO.read_bytes(), volumes=True), "convert() got an unexpected keyword argument 'volumes'"),
    (lambda: midimacro._midimacro.check_options(report=True),
     "check_options() got an unexpected keyword argument 'report'"),
    (lambda: midimacro.render(3), "text must be str or bytes, not int"),
])
def test_values_of_the_wrong_type_raise_type_error(call, message):
    with pytest.raises(TypeError) as refused:
        call()
    if message is not None:
        assert str(refused.value) == message


def test_any_bytes_like_object_is_read():
    data = DEMO.read_bytes()
    expected = midimacro.convert(data, velocity=True).text
    for view in (bytearray(data), memoryview(data)):
        assert midimacro.convert(view, velocity=True).text == expected


def test_a_thread_pool_converts_as_one_thread_does(web_fixtures):
    jobs = [(song.read_bytes(), keywords)
            for song in songs(web_fixtures) if song.name not in {"long-rests.mid", "benchmark.mid"}
            for _, keywords in OPTION_SETS.values()]

    def outcome(job):
        data, keywords = job
        try:
            converted = midimacro.convert(data, **keywords)
            return converted.text, converted.report, midimacro.render(converted.text)
        except (midimacro.MidiError, midimacro.MmlError) as refused:  # a few documents do not render
            return str(refused)

    alone = [outcome(job) for job in jobs]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for _ in range(3):
            assert list(pool.map(outcome, jobs)) == alone


@pytest.mark.parametrize("option_set", ["none", "controllers"])
def test_render_is_the_programs_and_plays_the_song_back(program, tmp_path, option_set):
    words, keywords = OPTION_SETS[option_set]
    document = midimacro.convert(DEMO.read_bytes(), **keywords).text
    path = tmp_path / "song.mml"
    path.write_text(document)
    midi = midimacro.render(document)
    assert midi == run(program, "--render", path).stdout
    assert midimacro.render(document.encode()) == midi
    assert midimacro.convert(midi, **keywords).text == document


@pytest.mark.parametrize("document", [
    "",
    "#MACRO{dynamic};#REV;\n//=== Channel 1 =====================\n#A= o5c0;\nA;\n",
    "#MACRO{dynamic};#REV;\n//=== Channel 17 =====================\n",
])
def test_a_refused_document_raises_the_programs_line(program, tmp_path, document):
    path = tmp_path / "bad.mml"
    path.write_text(document)
    expected = run(program, "--render", path)
    assert expected.returncode == 1
    with pytest.raises(midimacro.MmlError) as refused:
        midimacro.render(document)
    error = refused.value
    assert isinstance(error, ValueError)
    assert error.message + "\n" == expected.stderr.decode()
    assert error.kind == "mml" and str(error) == error.words
    assert error.message == f"MML line {error.line}, column {error.column}: {error}"


def test_version_and_names(program):
    assert run(program, "--version").stdout.decode() == f"midimacro {midimacro.__version__}\n"
    assert midimacro.MidiError.__module__ == "midimacro" and midimacro.MmlError.__module__ == "midimacro"
    assert repr(midimacro.convert(DEMO.read_bytes())) == "<midimacro.Conversion: 330 characters, 2 channels>"


OPTION_TABLE = midimacro._midimacro.option_table()


def test_the_stub_file_says_what_the_module_has():
    """__init__.pyi: the same names, and each call's parameters with the same kinds and defaults."""
    stub = ast.parse(pathlib.Path(midimacro.__file__).with_suffix(".pyi").read_text())
    functions = {node.name: node for node in stub.body if isinstance(node, ast.FunctionDef)}
    classes = {node.name for node in stub.body if isinstance(node, ast.ClassDef)}
    assert set(functions) | classes | {"__version__"} == set(midimacro.__all__)
    for name, node in functions.items():
        parameters = inspect.signature(getattr(midimacro, name)).parameters.values()
        positional = [(a.arg, inspect.Parameter.POSITIONAL_ONLY) for a in node.args.posonlyargs]
        positional += [(a.arg, inspect.Parameter.POSITIONAL_OR_KEYWORD) for a in node.args.args]
        keywords = [(a.arg, inspect.Parameter.KEYWORD_ONLY) for a in node.args.kwonlyargs]
        assert [(p.name, p.kind) for p in parameters] == positional + keywords, name
        defaults = [ast.literal_eval(d) for d in node.args.kw_defaults]
        assert [p.default for p in parameters if p.kind is inspect.Parameter.KEYWORD_ONLY] == defaults, name


def test_the_keywords_and_the_stub_follow_the_option_table():
    """A row of the library's option table is a keyword of convert, in the stub file too, of its kind."""
    stub = ast.parse(pathlib.Path(midimacro.__file__).with_suffix(".pyi").read_text())
    node = next(n for n in stub.body if isinstance(n, ast.FunctionDef) and n.name == "convert")
    kinds = {"bool": "flag", "int | None": "count"}
    in_stub = [(a.arg, kinds[ast.unparse(a.annotation)], ast.literal_eval(d))
               for a, d in zip(node.args.kwonlyargs, node.args.kw_defaults)]
    assert in_stub == [(o["keyword"], o["kind"], o["default"]) for o in OPTION_TABLE]
    keywords = [p.name for p in inspect.signature(midimacro.convert).parameters.values()
                if p.kind is inspect.Parameter.KEYWORD_ONLY]
    assert keywords == [o["keyword"] for o in OPTION_TABLE]
    assert [o["keyword"] for o in OPTION_TABLE] == ["velocity", "expression", "volume", "pitch_bend", "pan",
                                                   "reverse_octaves", "hold", "quantize", "voices", "retrigger"]
    counts = {o["keyword"]: (o["minimum"], o["maximum"]) for o in OPTION_TABLE if o["kind"] == "count"}
    assert counts == {"quantize": (1, 192), "voices": (1, 26)}


def test_the_corpus_runners_flags_follow_the_option_table():
    """Each conversion option of the table is one of the runner's flags, spelled as the program spells it."""
    from midimacro import corpus

    parser = corpus._parser()
    flags = {action.dest: (action.option_strings, action.help) for action in parser._actions}
    for option in OPTION_TABLE:
        word = f"-{option['letter']}" if option["letter"] else f"--{option['long_name']}"
        given = [word] if option["kind"] == "flag" else [word, "3"]
        options = corpus._conversion_options(parser.parse_args(["song.mid", "--out", "out", *given]))
        expected = {o["keyword"]: o["default"] for o in OPTION_TABLE}
        expected[option["keyword"]] = not option["default"] if option["kind"] == "flag" else 3
        assert options == expected, word
        assert flags[option["keyword"]] == ([word], option["help"])


def test_help_shows_the_signature_and_the_options():
    text = pydoc.render_doc(midimacro.convert, renderer=pydoc.plaintext)
    assert "convert(data: bytes, /, *, velocity: bool = False" in text
    for option in OPTION_TABLE:
        assert option["explanation"].rstrip(".") in text
    assert "quantize=n" in text and "-q n" in text and "(n from 1 to 192)" in text


def test_the_readmes_example_prints_what_the_program_prints(program):
    """The three lines under "From Python" in README.md, run as they stand."""
    readme = (ROOT / "README.md").read_text()
    section = readme[readme.index("## From Python"):]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    assert len(example.strip().splitlines()) == 3
    ran = subprocess.run([sys.executable, "-c", example], cwd=ROOT, capture_output=True, check=True)
    assert ran.stdout == run(program, "-v", "-q", "16", DEMO).stdout
