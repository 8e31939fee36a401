# The two commands of the README end in `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: deps build run test test-release test-asan bench clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# Starts in the build folder with the demo index loaded; saved index files land there too.
run: build
	cd $(BUILD) && ./talvor DEMO

# Installs the program, its help file, the man page (gzipped), the bash completion, the
# copyright file and the changelog under $(DESTDIR)$(PREFIX).
.PHONY: install deb
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The same files as a Debian package, $(BUILD)/talvor_<version>_<arch>.deb, built with Debian's
# hardening flags; `lintian` accepts it without errors or warnings (an end-to-end test checks).
deb: build
	cd $(BUILD) && cpack -G DEB

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTALVOR_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

test: test-release test-asan

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTALVOR_BENCH=ON -DTALVOR_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench_*; do echo "== $$b"; ./$$b || exit 1; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench

# A longer fuzz run of the index file reader and merge, of the disk image sources, of the
# companion file reader and of each container reader (FUZZ_SECONDS each, default ten minutes).
.PHONY: fuzz
FUZZ_SECONDS ?= 600
fuzz:
	bash tests/fuzz/run_fuzz.sh . build-fuzz $(FUZZ_SECONDS)
	bash tests/fuzz/run_disk_fuzz.sh . build-fuzz-disk $(FUZZ_SECONDS)
	bash tests/fuzz/run_companion_fuzz.sh . build-fuzz-companion $(FUZZ_SECONDS)
	bash tests/fuzz/run_container_fuzz.sh . build-fuzz-containers $(FUZZ_SECONDS)
