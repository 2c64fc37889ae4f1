# Front door: `make`, `make test`, `make demo`, `make bench`, `make install`,
# `make fuzz`.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GEN := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
CORPUS ?= $(if $(wildcard ../shared/corpus/*.wav),../shared/corpus,)
FUZZ_CXX ?= clang++
# Whether $(FUZZ_CXX) links a libFuzzer target with ASan and UBSan: only
# then does `make test` build the fuzz targets and run their smoke test.
HAVE_FUZZER = $(shell t=$$(mktemp) && echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' \
  | $(FUZZ_CXX) -x c++ -fsanitize=fuzzer,address,undefined -o $$t - >/dev/null 2>&1 && echo yes; rm -f $$t)

.PHONY: all test fuzz fuzz-smoke demo bench install clean

all:
	cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS) --target tarsel untarsel make_sample

test:
	cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)
	cmake -S . -B build-asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DTARSEL_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)
	$(if $(HAVE_FUZZER),$(MAKE) fuzz-smoke,@echo "$(FUZZ_CXX) with libFuzzer not found: fuzz smoke test skipped")

# The libFuzzer targets in build-fuzz/fuzz/, with their seed corpora.
fuzz:
	cmake -S . -B build-fuzz $(GEN) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=Debug -DTARSEL_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS)

# A fixed, short run of each target over its seeds.
fuzz-smoke: fuzz
	cd build-fuzz && ctest --output-on-failure -j $(JOBS)

demo: all
	tools/demo.sh build

bench: all
	tools/bench.sh build "$(CORPUS)"

install: all
	install -d $(DESTDIR)$(PREFIX)/bin
	install -m 755 build/tarsel build/untarsel $(DESTDIR)$(PREFIX)/bin/

clean:
	rm -rf build build-asan build-fuzz
