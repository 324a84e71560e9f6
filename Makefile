# Wraps CMake: make (release build), make run, make test, make asan, make bench,
# make stress (every test with a collection at every creation, under the sanitizers),
# make tsan (the tests of states and threads under ThreadSanitizer, with clang),
# make install PREFIX=DIR (default /usr/local), make fuzz (the libFuzzer harnesses,
# FUZZ_SECONDS each, default 60), make editors (the VS Code extension's tests and
# its package, $(BUILD)/editors/kel-VERSION.vsix), make wasm (the WebAssembly
# build, its tests under node and the playground's in a headless browser).
BUILD ?= build
ASAN_BUILD ?= build-asan
STRESS_BUILD ?= build-stress
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
WASM_BUILD ?= build-wasm
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

.PHONY: all deps run test asan stress tsan bench install fuzz editors wasm clean

all: deps
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh tools/ensure-deps.sh

run: deps
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j $(JOBS) --target kel_driver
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

# The tests that run states side by side on threads (labels "threads" and
# "states") and the debugger's engine with its reader thread ("tools"), with
# the whole library built for ThreadSanitizer: any report
# fails the test it came from.  Needs clang and its sanitizer runtimes, as
# make fuzz does.
TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer
tsan:
	@sh tools/ensure-deps.sh fuzz
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS="$(TSAN_FLAGS)" -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target unit_vm_states unit_vm_threads unit_tools_debugengine pool
	@cd $(TSAN_BUILD) && TSAN_OPTIONS="second_deadlock_stack=1 $(TSAN_OPTIONS)" \
	  ctest -j $(JOBS) -L '^(threads|states|tools)$$' --output-on-failure

# Needs clang with libFuzzer; the whole library is instrumented, under the sanitizers.
fuzz:
	@sh tools/ensure-deps.sh fuzz
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DKEL_FUZZ=ON -DKEL_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kelc fuzz_source fuzz_chunk fuzz_pattern fuzz_lsp fuzz_dap
	@sh tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Needs only kel and kelc (against which the grammar and snippets are checked), node and npm.
editors: deps
	@sh tools/ensure-deps.sh editors
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j $(JOBS) --target kel_driver kelc
	@sh editors/vscode/test/run.sh $(BUILD)/editors $(BUILD)/kel $(BUILD)/kelc

# Debian's emscripten finds its JavaScript parser (acorn) only in Debian's
# module folder, which the machine's node may not search by itself.
WASM_ENV = NODE_PATH=/usr/share/nodejs
wasm:
	@sh tools/ensure-deps.sh wasm
	@$(WASM_ENV) emcmake cmake -S . -B $(WASM_BUILD) -DCMAKE_BUILD_TYPE=Release -DKEL_LIBEDIT=OFF >/dev/null
	@$(WASM_ENV) cmake --build $(WASM_BUILD) -j $(JOBS)
	@cd $(WASM_BUILD) && ctest -j $(JOBS) --output-on-failure

# The peers that Debian packages (ruby, mruby, tclsh) and GNU time are
# installed as root, or named with the command that installs them.
# The peers first: the build looks for mruby's C interface.
bench: deps
	@sh tools/ensure-deps.sh bench
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j $(JOBS)
	@sh bench/run.sh $(BUILD)/kel
	@echo
	@$(BUILD)/bench/bench_states
	@if [ -x $(BUILD)/bench/bench_states_mruby ]; then $(BUILD)/bench/bench_states_mruby; fi
	@$(BUILD)/bench/bench_threads bench/fib/fib.kel
	@echo
	@$(BUILD)/bench/bench_lsp $(BUILD)/kel

# Builds only what is installed (no tests).
install: deps
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j $(JOBS) --target kel_driver kelc kel kel_shared
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(STRESS_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WASM_BUILD)
