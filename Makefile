# Front door: `make demo` converts the bundled example, `make test` builds and
# runs every test.  The real build is CMake; this only spells the commands.

BUILD ?= build
CLANG_BUILD ?= build-clang
WEB_BUILD ?= build-web
PACKAGE_BUILD ?= build-package
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 110
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# The fuzzers' build (clang, everything instrumented), which the sanitized
# tests share.
FUZZ_CONFIGURE = CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DMIDIMACRO_FUZZ=ON -DMIDIMACRO_WERROR=ON \
	-DMIDIMACRO_BENCH=OFF
BENCH_FLAGS ?=

.PHONY: all build demo test test-clang test-sanitize fuzz fuzz-mml bench compare compare-collection compare-corpus memory lint-man package package-check consumer-test python test-python web web-test format format-check clean

all: build

build:
	cmake -S . -B $(BUILD) -DMIDIMACRO_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Only what an install takes (the program, its manual page, the library and
# the module): the tests and benchmarks are not needed to see it work, and
# `cmake --install $(BUILD)` after it installs the whole.
demo:
	cmake -S . -B $(BUILD) -DMIDIMACRO_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target installed
	./$(BUILD)/midimacro examples/demo.mid

# --no-tests=error: a machine without GoogleTest must not pass by running nothing.
test: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# The same tests built with clang, whose warnings and code generation differ
# from GCC's.
test-clang:
	CC=clang CXX=clang++ cmake -S . -B $(CLANG_BUILD) -DMIDIMACRO_WERROR=ON -DMIDIMACRO_BENCH=OFF -DMIDIMACRO_PYTHON=OFF
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# by clang, in the fuzzers' build (which instruments everything for them
# anyway), so that CI compiles the converter with sanitizers once; any report
# fails the run.
test-sanitize:
	$(FUZZ_CONFIGURE)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(FUZZ_BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# The libFuzzer target (clang) for FUZZ_SECONDS, starting from the seed songs
# and every saved crash; it keeps what it learns in $(FUZZ_BUILD)/corpus and
# stops with a non-zero status on a crash, leak, sanitizer report or timeout.
fuzz:
	$(FUZZ_CONFIGURE)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target midimacro_fuzzer make_fuzz_seeds
	./$(FUZZ_BUILD)/fuzz/make_fuzz_seeds $(FUZZ_BUILD)/seeds
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/artifacts
	./$(FUZZ_BUILD)/fuzz/midimacro_fuzzer $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/seeds fuzz/regressions \
		-dict=fuzz/midi.dict -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
		-max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(FUZZ_BUILD)/artifacts/ -print_final_stats=1

# The MML fuzz target in the same build, for FUZZ_SECONDS: any text through
# the renderer, starting from the documents of the seed songs and the example
# and from every saved finding; it keeps what it learns in
# $(FUZZ_BUILD)/mml-corpus.
fuzz-mml:
	$(FUZZ_CONFIGURE)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target midimacro_mml_fuzzer make_mml_seeds
	./$(FUZZ_BUILD)/fuzz/make_mml_seeds $(FUZZ_BUILD)/mml-seeds examples/demo.mid
	mkdir -p $(FUZZ_BUILD)/mml-corpus $(FUZZ_BUILD)/mml-artifacts
	./$(FUZZ_BUILD)/fuzz/midimacro_mml_fuzzer $(FUZZ_BUILD)/mml-corpus $(FUZZ_BUILD)/mml-seeds fuzz/mml_regressions \
		-dict=fuzz/mml.dict -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
		-max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(FUZZ_BUILD)/mml-artifacts/ -print_final_stats=1

# The stage microbenchmarks (Google Benchmark, libbenchmark-dev): reading,
# conversion pass and document writing over 10k, 100k and 1M events.
bench: build
	./$(BUILD)/bench/stage_benchmarks $(BENCH_FLAGS)

# midimacro against midicsv: the 73 real songs of two Debian packages, one
# process each (and a bare walk of each file, the floor), and songs of 2 and
# 4 million events: generated, real music, dense random polyphony.
compare: build
	bench/compare.sh $(BUILD)

# A collection of 1,460 real songs in one --out-dir run, against a shell loop
# of midicsv and one of midimacro, one process per file.
compare-collection: build
	bench/collection.sh $(BUILD)

# The same collection on a local Dask cluster of 2 worker processes, through
# the Python module, against the program's --out-dir --jobs 2.
compare-corpus: build python
	bench/corpus.sh $(BUILD)

# Peak memory per input byte on 1 MiB files of loop markers, program changes
# and pitch bends, each run held to a time and an address-space limit.
memory: build
	bench/memory.sh $(BUILD)

# The manual page must format without a single warning.
lint-man: build
	@out=$$(groff -man -ww -z $(BUILD)/midimacro.1 2>&1); \
	if [ -n "$$out" ]; then echo "$$out"; exit 1; fi; echo "manual page: no warnings"

# The packages (tests/package/check.sh says which) link the program
# dynamically, as Debian wants, so that the system's updates of the C and
# C++ libraries reach it; they have their own build folder, since the program
# in $(BUILD) is linked statically, and are laid out for /usr (the library in
# Debian's multiarch folder).
package:
	cmake -S . -B $(PACKAGE_BUILD) -DMIDIMACRO_WERROR=ON -DMIDIMACRO_STATIC=OFF -DMIDIMACRO_TESTS=OFF \
		-DMIDIMACRO_BENCH=OFF -DMIDIMACRO_PYTHON=ON -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target midimacro manpage midimacro_shared midimacro_static \
		midimacro_python
	rm -f $(PACKAGE_BUILD)/*.deb
	cd $(PACKAGE_BUILD) && cpack -G DEB

# Unpacks the Debian packages into a scratch root and checks what each holds
# and that it works: the program (linked dynamically) converts the example
# exactly like the build (linked statically) does, the C++ example of doc/library.md
# builds against the library and prints what the program prints, and Debian's
# Python imports the module and converts the example.
package-check: package lint-man
	tests/package/check.sh $(PACKAGE_BUILD) $(BUILD)/midimacro

# The Python module alone, for Debian's /usr/bin/python3: $(BUILD)/python/midimacro.
PYTHON ?= /usr/bin/python3
python:
	cmake -S . -B $(BUILD) -DMIDIMACRO_WERROR=ON -DMIDIMACRO_PYTHON=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target midimacro_python

# The module's tests (Debian's python3-pytest) against the program and the
# test songs of the same build.
test-python: python
	cmake --build $(BUILD) -j $(JOBS) --target midimacro make_web_fixtures make_damaged_files make_midi
	PYTHONPATH=$(BUILD)/python MIDIMACRO_BUILD=$(BUILD) $(PYTHON) -m pytest -q -p no:cacheprovider tests/python

# The C++ example of doc/library.md built against the tree that CONSUMER_BUILD
# installs (pkg-config, shared and static, and CMake's find_package), its
# output compared with the program's; package-check does the same with the
# packages' tree.
CONSUMER_BUILD ?= $(BUILD)
consumer-test: build
	tests/consumer/run.sh $(CONSUMER_BUILD) $(BUILD)/midimacro

# The converter as a web page (Debian's emscripten): $(WEB_BUILD)/site/index.html.
web:
	web/build.sh $(WEB_BUILD)

# The page in headless Chromium, compared byte for byte with the program.
web-test:
	WEB_BUILD=$(WEB_BUILD) web/test/run.sh

# The sources in the house style of .clang-format: format rewrites them,
# format-check fails on the first difference (CI runs it).
CLANG_FORMAT ?= clang-format
format:
	git ls-files -z '*.cpp' '*.h' | xargs -0 $(CLANG_FORMAT) -i

format-check:
	git ls-files -z '*.cpp' '*.h' | xargs -0 $(CLANG_FORMAT) --dry-run --Werror

clean:
	rm -rf $(BUILD) $(CLANG_BUILD) $(WEB_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD)
