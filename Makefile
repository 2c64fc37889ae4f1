# Front door: `make`, `make test`, `make demo`, `make bench`, `make install`,
# `make uninstall`, `make fuzz`. Only `make test` needs GoogleTest.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GEN := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
CORPUS ?= $(if $(wildcard ../shared/corpus/*.wav),../shared/corpus,)
FUZZ_CXX ?= clang++
# The GStreamer plugin is built where GStreamer's development files are
# (as CMakeLists.txt decides).
GST_PLUGIN = $(shell pkg-config --exists gstreamer-1.0 gstreamer-base-1.0 gstreamer-audio-1.0 2>/dev/null && echo gsttarsel)
FUZZ_CC ?= clang
# Whether $(FUZZ_CXX) links a libFuzzer target with ASan and UBSan: only
# then does `make test` build the fuzz targets and run their smoke test.
HAVE_FUZZER = $(shell t=$$(mktemp) && echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' \
  | $(FUZZ_CXX) -x c++ -fsanitize=fuzzer,address,undefined -o $$t - >/dev/null 2>&1 && echo yes; rm -f $$t)

.PHONY: all test fuzz fuzz-smoke demo bench install uninstall clean

BINDIR = $(DESTDIR)$(PREFIX)/bin
MANDIR = $(DESTDIR)$(PREFIX)/share/man
LIBDIR = $(DESTDIR)$(PREFIX)/lib
INCLUDEDIR = $(DESTDIR)$(PREFIX)/include

all:
	cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS) --target tarsel untarsel make_sample tarsel_shared tarsel_static library_decode $(GST_PLUGIN)

test:
	cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=Release -DTARSEL_TESTS=ON >/dev/null
	cmake --build build -j $(JOBS)
	cmake -S . -B build-asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DTARSEL_SANITIZE=ON -DTARSEL_TESTS=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)
	$(if $(HAVE_FUZZER),$(MAKE) fuzz-smoke,@echo "$(FUZZ_CXX) with libFuzzer not found: fuzz smoke test skipped")

# The libFuzzer targets in build-fuzz/fuzz/, with their seed corpora.
fuzz:
	cmake -S . -B build-fuzz $(GEN) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_C_COMPILER=$(FUZZ_CC) -DCMAKE_BUILD_TYPE=Debug -DTARSEL_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS)

# A fixed, short run of each target over its seeds.
fuzz-smoke: fuzz
	cd build-fuzz && ctest --output-on-failure -j $(JOBS)

demo: all
	tools/demo.sh build

bench: all
	tools/bench.sh build "$(CORPUS)"

# The programs, the library (header, shared and static, pkg-config file),
# the man pages and the GStreamer plugin (lib/gstreamer-1.0), under PREFIX
# (and DESTDIR); tarsel.pc names PREFIX. The programs, the shared library
# and the plugin are installed without their symbol tables (--strip): a
# release build carries no debugging information to keep, and the C
# interface's symbols stay.
install: all
	cmake -S . -B build -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
	cmake --build build -j $(JOBS) --target tarsel untarsel tarsel_shared tarsel_static $(GST_PLUGIN)
	DESTDIR=$(DESTDIR) cmake --install build --strip

# What install put there, found under the same PREFIX and DESTDIR as the
# install was given; each file removed is named.
INSTALLED = $(BINDIR)/tarsel $(BINDIR)/untarsel $(MANDIR)/man1/tarsel.1 $(MANDIR)/man1/untarsel.1 \
  $(MANDIR)/man3/tarsel.3 $(INCLUDEDIR)/tarsel/tarsel.h $(LIBDIR)/libtarsel.so $(LIBDIR)/libtarsel.so.0 \
  $(LIBDIR)/libtarsel.so.0.1.0 $(LIBDIR)/libtarsel.a $(LIBDIR)/pkgconfig/tarsel.pc \
  $(LIBDIR)/gstreamer-1.0/libgsttarsel.so

uninstall:
	@echo "removing the files of make install under $(DESTDIR)$(PREFIX) (give the PREFIX and DESTDIR that the install was given)"
	@n=0; for f in $(INSTALLED); do \
	  if [ -e "$$f" ] || [ -L "$$f" ]; then rm -f "$$f" && echo "removed $$f" && n=$$((n + 1)); fi; \
	done; \
	if [ $$n = 0 ]; then echo "nothing of tarsel was found under $(DESTDIR)$(PREFIX)"; else echo "$$n files removed"; fi
	-@rmdir $(INCLUDEDIR)/tarsel 2>/dev/null && echo "removed $(INCLUDEDIR)/tarsel/" || true
	-@rmdir $(LIBDIR)/gstreamer-1.0 2>/dev/null && echo "removed $(LIBDIR)/gstreamer-1.0/" || true

clean:
	rm -rf build build-asan build-fuzz
