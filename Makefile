# Wraps CMake: make (release build), make run, make test, make asan, make bench,
# make stress (every test with a collection at every creation, under the sanitizers).
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

STRESS_BUILD ?= build-stress

.PHONY: all deps run test asan stress bench clean

all: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh tools/ensure-deps.sh

run: all
	@$(BUILD)/kel examples/hello.kel

test: all
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

# The sanitizer build also dispatches with a switch, so that the test suite
# covers both forms of the interpreter loop (make test runs computed goto).
asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEL_SANITIZE=ON -DKEL_SWITCH_DISPATCH=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest -j $(JOBS) --output-on-failure

stress: deps
	@cmake -S . -B $(STRESS_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEL_SANITIZE=ON -DKEL_GC_STRESS=ON >/dev/null
	@cmake --build $(STRESS_BUILD) -j $(JOBS)
	@cd $(STRESS_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest -j $(JOBS) --timeout 600 --output-on-failure

bench: all
	@sh bench/run.sh $(BUILD)/kel

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(STRESS_BUILD)
