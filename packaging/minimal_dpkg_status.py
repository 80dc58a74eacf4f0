#!/usr/bin/python3
"""Prints a dpkg status file of a minimal Debian system made from this machine's: the packages
that are required or essential and what they depend on, nothing else. Given to apt as
Dir::State::status, it shows what apt would install on such a system."""
import re
import sys


def installed_packages(status_text):
    packages = {}
    for stanza in status_text.strip().split("\n\n"):
        name = re.search(r"^Package: (\S+)$", stanza, re.M)
        if name and re.search(r"^Status: install ok installed$", stanza, re.M):
            packages[name.group(1)] = stanza
    return packages


def dependencies(stanza):
    """Each dependency as its alternatives' names."""
    for field in ("Pre-Depends", "Depends"):
        value = re.search(r"^%s: (.*)$" % field, stanza, re.M)
        if not value:
            continue
        for alternatives in value.group(1).split(","):
            yield [a.strip().split()[0].split(":")[0] for a in alternatives.split("|")]


def minimal_system(packages):
    kept = {name for name, stanza in packages.items()
            if re.search(r"^(Priority: required|Essential: yes)$", stanza, re.M)}
    missing = True
    while missing:
        missing = False
        for name in sorted(kept):
            for alternatives in dependencies(packages[name]):
                if any(a in kept for a in alternatives):
                    continue
                present = [a for a in alternatives if a in packages]
                if present:
                    kept.add(present[0])
                    missing = True
    return kept


def main():
    status = sys.argv[1] if len(sys.argv) > 1 else "/var/lib/dpkg/status"
    with open(status, encoding="utf-8") as f:
        packages = installed_packages(f.read())
    kept = minimal_system(packages)
    sys.stdout.write("\n\n".join(packages[name] for name in sorted(kept)) + "\n")


if __name__ == "__main__":
    main()
