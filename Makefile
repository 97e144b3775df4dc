# make test: install what is missing, configure, build, run every test suite.
# make demo: install, build, and run the launcher against a local development server.
BUILD ?= build
JOBS ?= $(shell nproc)
PRESET := default
ifeq ($(SANITIZE),1)
  BUILD := build-asan
  PRESET := asan
endif

.PHONY: all deps configure build test demo clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake --preset $(PRESET) -B $(BUILD) >/dev/null

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

demo: build
	scripts/demo $(BUILD)

clean:
	rm -rf build build-asan
