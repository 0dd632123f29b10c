# The whole set-up is two commands: `make run` and `make test`. Each installs what is missing first.
.PHONY: run test package bench fuzz format

run:
	@scripts/run.sh

test:
	@scripts/test.sh

# The Debian package of a Release build (build/package/plotboard_….deb).
package:
	@scripts/package.sh

# Conveniences.
bench:
	@scripts/bench.sh

fuzz:
	@scripts/fuzz.sh

format:
	@scripts/format.sh
