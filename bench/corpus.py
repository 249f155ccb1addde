"""A corpus on a local Dask cluster against the program's batch mode.

    python3 bench/corpus.py BUILD_DIR TREE [ROUNDS]      (make compare-corpus)

TREE is the collection of bench/collection.sh (the 73 real songs copied 20
times, 1,460 files). Each round, in turn:
  - midimacro --out-dir OUT --jobs 2 TREE           (and with --report=json,
    which hears every document back as the corpus run does for its report)
  - a local cluster of 2 worker processes started (timed apart), then
    midimacro.corpus.run over the same files: from the first batch submitted
    to report.jsonl in place.
Prints medians and whether the cluster converts at least 0.95 x the files
per second of the program's --jobs 2 --report=json (the same work: every
document heard back for its line of report.jsonl); exits 1 when it does not.
"""

import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def main() -> int:
    build = pathlib.Path(sys.argv[1]).resolve()
    tree = sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    sys.path.insert(0, str(build / "python"))
    from distributed import Client

    from midimacro import corpus

    program = build / "midimacro"
    scratch = pathlib.Path(tempfile.mkdtemp())
    times = {"program": [], "program_json": [], "start": [], "walk": [], "cluster": []}
    files = 0
    try:
        for _ in range(rounds):
            for key, extra in (("program", []), ("program_json", ["--report=json"])):
                shutil.rmtree(scratch / "out", ignore_errors=True)
                begun = time.monotonic()
                subprocess.run([str(program), "--out-dir", str(scratch / "out"), "--jobs", "2", *extra, tree],
                               stderr=subprocess.DEVNULL, check=True)
                times[key].append(time.monotonic() - begun)
            shutil.rmtree(scratch / "out", ignore_errors=True)
            begun = time.monotonic()
            with corpus.local_cluster(2) as cluster, Client(cluster) as client:
                client.wait_for_workers(2)
                times["start"].append(time.monotonic() - begun)
                begun = time.monotonic()
                inputs = corpus.collect_inputs([tree], str(scratch / "out"))
                times["walk"].append(time.monotonic() - begun)
                os.makedirs(scratch / "out", exist_ok=True)
                begun = time.monotonic()
                status, totals = corpus.run(client, inputs, str(scratch / "out"), corpus_options())
                times["cluster"].append(time.monotonic() - begun)
            files = len(inputs)
            assert status == 0 and totals.converted == files, (status, totals)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    median = {key: statistics.median(values) for key, values in times.items()}
    rate = {key: files / median[key] for key in ("program", "program_json", "cluster")}
    ratio = rate["cluster"] / rate["program"]
    ratio_json = rate["cluster"] / rate["program_json"]
    print(f"| {files} files, {rounds} rounds (medians) | time | files/s | x program --jobs 2 |")
    print("|---|---|---|---|")
    print(f"| midimacro --out-dir --jobs 2 | {median['program']:.2f} s | {rate['program']:.0f} | 1 |")
    print(f"| midimacro --out-dir --jobs 2 --report=json | {median['program_json']:.2f} s | "
          f"{rate['program_json']:.0f} | {rate['program_json'] / rate['program']:.2f} |")
    print(f"| midimacro.corpus, local cluster of 2 workers | {median['cluster']:.2f} s | {rate['cluster']:.0f} | "
          f"{ratio:.2f} ({ratio_json:.2f} x with --report=json) |")
    print(f"| (the cluster's start, apart) | {median['start']:.2f} s | | |")
    print(f"| (the folder walk, apart) | {median['walk']:.2f} s | | |")
    print()
    verdict = "met" if ratio_json >= 0.95 else "missed"
    print(f"target {verdict}: the cluster at least 0.95 x the files per second of the program with --report=json "
          f"({ratio_json:.2f})")
    return 0 if ratio_json >= 0.95 else 1


def corpus_options() -> dict:
    return dict(velocity=False, expression=False, volume=False, pitch_bend=False, pan=False,
                reverse_octaves=False, hold=True, quantize=None, voices=None, retrigger=False)


if __name__ == "__main__":
    sys.exit(main())
