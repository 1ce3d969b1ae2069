# The two commands of the README, and a few helpers.
#   make run    install what is missing, build release, write the demo data set, run the benchmark
#   make test   install what is missing, build dev (sanitizers), run every test
#   make test-xvfb  the window-related tests again, with a display (Xvfb), and
#               the benchmark's ends with a display, ten times each way out
#   make clang  build everything with clang without sanitizers (make test builds with clang and them)
#   make fuzz   build the file readers' fuzz targets (clang), seed them from the
#               demo data set and run each for FUZZ_SECONDS (default 60)
.PHONY: all deps test test-xvfb run bench format tsan clang fuzz clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RUN_DIR := build/release/run

all: test

deps:
	@scripts/install-deps

test: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	QSB_REQUIRE_GL=1 ctest --preset dev -j $(JOBS)

test-xvfb: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS) --target win32_tests mfc_tests d3d9_tests QSBenchSet qsb_capture_compare app_tests
	scripts/test-xvfb build/dev/bin

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	QSB_REQUIRE_GL=1 ctest --preset tsan -j $(JOBS)

clang:
	@scripts/install-deps
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS)

fuzz:
	@scripts/install-deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	cmake --build --preset fuzz --target fuzz_corpus
	scripts/run-fuzzers build/fuzz

release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: release
	build/release/bin/qsb-datagen $(RUN_DIR)
	@scripts/run-benchmark $(RUN_DIR)

bench: release
	@scripts/run-benches build/release/bin

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
