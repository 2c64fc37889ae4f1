# Front door: `make`, `make test`, `make demo`, `make bench`, `make install`.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GEN := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
CORPUS ?= $(if $(wildcard ../shared/corpus/*.wav),../shared/corpus,)

.PHONY: all test demo bench install clean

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

demo: all
	tools/demo.sh build

bench: all
	tools/bench.sh build "$(CORPUS)"

install: all
	install -d $(DESTDIR)$(PREFIX)/bin
	install -m 755 build/tarsel build/untarsel $(DESTDIR)$(PREFIX)/bin/

clean:
	rm -rf build build-asan
