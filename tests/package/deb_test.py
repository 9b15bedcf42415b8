#!/usr/bin/env python3
"""The Debian package as a user gets it.

usage: deb_test.py CASE DEB VERSION SOURCE_DIR BUILD_DIR

  contents  dpkg-deb -c lists exactly the files we install, with their
            modes, owners and the daemon's link to the program
  metadata  the control fields: name, version, section, and a dependency
            for every library the binaries load, and for the Japanese font
  clean     unpacked with dpkg-deb -x into a fresh folder: no file holds a
            path of the source or the build tree; the program answers
            --version there, also through the daemon's link
  lintian   lintian reports no error and no warning
  manual    both manual pages render with man -l without a warning; the
            saver's page has a paragraph for every mode, option and
            environment variable (those of the settings table in docs/platform.md
            too), its sections, and the version
  licence   the package's copyright file is machine-readable, names the
            licence Expat (MIT) with the text of LICENSE at the root and its
            holder; the maintainer, the Windows version resource, the
            installer and the README name the same holder and licence
  data      the daemon's settings file, the screen-saver entry and the
            autostart example say what they must; the README and
            docs/desktops.md show the autostart example as shipped
  headless  the unpacked program runs /s on the headless backend, draws
            moving frames and ends with 0 on Escape
  x11-saver, x11-configure
            the unpacked program on an Xvfb of the test's own: /s covers
            the screen, draws, changes and ends on Escape with 0; /c shows
            the settings box, which Enter closes with 0

Each case unpacks the package into a folder of its own and removes it."""

import configparser
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "x11"))
import saver_test  # noqa: E402  (the X11 saver tests' cases, run here on the unpacked program)
from saver_test import check  # noqa: E402

# Path in the package: kind, then mode or link target.
EXPECTED = {
    "usr/bin/jitterstrike": ("-", 0o755),
    "usr/bin/jitterstrike-render": ("-", 0o755),
    "usr/libexec/xscreensaver/jitterstrike": ("l", "../../bin/jitterstrike"),
    "usr/share/xscreensaver/config/jitterstrike.xml": ("-", 0o644),
    "usr/share/applications/screensavers/jitterstrike.desktop": ("-", 0o644),
    "usr/share/icons/hicolor/32x32/apps/jitterstrike.png": ("-", 0o644),
    "usr/share/man/man6/jitterstrike.6.gz": ("-", 0o644),
    "usr/share/man/man1/jitterstrike-render.1.gz": ("-", 0o644),
    "usr/share/doc/jitterstrike/copyright": ("-", 0o644),
    "usr/share/doc/jitterstrike/changelog.gz": ("-", 0o644),
    "usr/share/doc/jitterstrike/examples/jitterstrike-idle.desktop": ("-", 0o644),
}

# What lintian may still say at warning level or above, with the reason.
LINTIAN_ACCEPTED = {}

# What the saver's page must describe, each in a paragraph of its own: the
# Windows arguments, the Linux options and the environment variables
# (with those of the settings table in docs/platform.md); and its sections.
MANUAL_ENTRIES = ["/s", "/p", "/a", "/c", "--root", "--window-id", "--window", "--idle", "--timeout", "--display", "--help",
                  "--version", "XSCREENSAVER_WINDOW"]
MANUAL_SECTIONS = ["MODES", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"]


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def mode_bits(text):
    bits = 0
    for i, c in enumerate(text[1:10]):
        if c != "-":
            bits |= 1 << (8 - i)
    return bits


def unpack(deb):
    folder = tempfile.mkdtemp(prefix="deb-", dir=saver_test.display.scratch_base())
    result = run(["dpkg-deb", "-x", deb, folder])
    check(result.returncode == 0, "dpkg-deb -x failed: " + result.stderr)
    return folder


def case_contents(deb, version, source, build):
    result = run(["dpkg-deb", "-c", deb])
    check(result.returncode == 0, "dpkg-deb -c failed: " + result.stderr)
    seen = {}
    for line in result.stdout.splitlines():
        fields = line.split(None, 5)
        check(len(fields) == 6, "an odd line in dpkg-deb -c: " + line)
        mode, owner, name = fields[0], fields[1], fields[5]
        check(owner == "root/root", "%s belongs to %s" % (name, owner))
        target = None
        if mode.startswith("l"):
            name, target = name.split(" -> ", 1)
        name = name[2:] if name.startswith("./") else name
        name = name.rstrip("/")
        if mode.startswith("d"):
            check(mode_bits(mode) == 0o755, "folder %s has mode %s" % (name, mode))
            continue
        seen[name] = (mode[0], target if target is not None else mode_bits(mode))
    for name, want in sorted(EXPECTED.items()):
        check(name in seen, "the package lacks " + name)
        got = seen[name]
        check(got == want, "%s: %r, expected %r" % (name, got, want))
    extra = sorted(set(seen) - set(EXPECTED))
    check(not extra, "the package holds files nobody expects: " + ", ".join(extra))
    print("%d files, as expected" % len(seen))


def control_fields(deb):
    result = run(["dpkg-deb", "-f", deb])
    check(result.returncode == 0, "dpkg-deb -f failed: " + result.stderr)
    fields, last = {}, None
    for line in result.stdout.splitlines():
        if line.startswith(" ") and last:
            fields[last] += "\n" + line
        elif ":" in line:
            last, value = line.split(":", 1)
            fields[last] = value.strip()
    return fields


def package_of(path):
    """The installed package that holds a library, by its path or the other
    spelling of it on a merged /usr."""
    candidates = [path, os.path.realpath(path)]
    for p in list(candidates):
        if p.startswith("/usr/lib/"):
            candidates.append(p[4:])
        elif p.startswith("/lib/"):
            candidates.append("/usr" + p)
    for p in candidates:
        result = run(["dpkg", "-S", p])
        if result.returncode == 0:
            return result.stdout.split(":", 1)[0].strip()
    return None


def case_metadata(deb, version, source, build):
    fields = control_fields(deb)
    print("\n".join("%s: %s" % kv for kv in fields.items()))
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    for key, want in (("Package", "jitterstrike"), ("Version", version), ("Architecture", arch),
                      ("Section", "x11"), ("Priority", "optional")):
        check(fields.get(key) == want, "%s is %r, expected %r" % (key, fields.get(key), want))
    check(os.path.basename(deb) == "jitterstrike_%s_%s.deb" % (version, arch), "the file is named " + deb)
    check(re.fullmatch(r"[0-9]+", fields.get("Installed-Size", "")), "Installed-Size is not a number")
    check(re.fullmatch(r".+ <[^@ ]+@[^@ ]+>", fields.get("Maintainer", "")), "no maintainer with an address")
    check("Description" in fields and "\n" in fields["Description"], "no long description")

    depends = [alt.strip() for alt in fields.get("Depends", "").split(",")]
    names = {alternative.split()[0] for group in depends for alternative in group.split("|") if alternative.split()}
    check(any(g.split("|")[0].split()[0] == "fonts-ipafont-gothic" for g in depends if g),
          "no dependency on fonts-ipafont-gothic")
    check(any(re.match(r"libc6 \(>= [0-9.]+\)", g) for g in depends), "no versioned libc6 dependency")

    folder = unpack(deb)
    try:
        for binary in ("usr/bin/jitterstrike", "usr/bin/jitterstrike-render"):
            # The libraries it names itself (what dpkg-shlibdeps looks at),
            # found where the loader finds them.
            elf = run(["readelf", "-d", os.path.join(folder, binary)])
            check(elf.returncode == 0, "readelf -d %s failed: %s" % (binary, elf.stderr))
            needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", elf.stdout))
            check(needed, "%s names no libraries" % binary)
            ldd = run(["ldd", os.path.join(folder, binary)])
            check(ldd.returncode == 0, "ldd %s failed: %s" % (binary, ldd.stderr))
            found = {}
            for line in ldd.stdout.splitlines():
                m = re.match(r"\s*(\S+) => (/\S+)", line)
                if m:
                    found[m.group(1)] = m.group(2)
            for library in sorted(needed):
                check(library in found or library.startswith("ld-linux"),
                      "%s: the loader does not find %s" % (binary, library))
                if library not in found:
                    continue
                package = package_of(found[library])
                check(package is not None, "%s: no package holds %s" % (binary, found[library]))
                check(package in names, "%s loads %s from %s, which Depends does not name" %
                      (binary, library, package))
                print("%s: %s from %s" % (binary, library, package))
    finally:
        shutil.rmtree(folder)


def file_bytes(path):
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if path.endswith(".gz") else data


def case_clean(deb, version, source, build):
    folder = unpack(deb)
    try:
        for needle in {os.path.realpath(source), os.path.realpath(build), source, build}:
            for root, _, files in os.walk(folder):
                for name in files:
                    path = os.path.join(root, name)
                    if os.path.islink(path):
                        continue
                    check(needle.encode() not in file_bytes(path),
                          "%s holds the path %s" % (os.path.relpath(path, folder), needle))
        for program in ("usr/bin/jitterstrike", "usr/libexec/xscreensaver/jitterstrike"):
            result = run([os.path.join(folder, program), "--version"])
            print("%s --version: %s" % (program, result.stdout.strip()))
            check(result.returncode == 0, "%s --version ended with %d" % (program, result.returncode))
            check(result.stdout == "jitterstrike %s\n" % version, "%s --version says %r" % (program, result.stdout))
    finally:
        shutil.rmtree(folder)


def case_lintian(deb, version, source, build):
    # Lintian leaves its ELF cache (mldbm-elf-*) in $TMPDIR: a folder of this case's own.
    scratch = tempfile.mkdtemp(prefix="jitterstrike-lintian-")
    try:
        result = run(["lintian", "--info", "--display-info", "--pedantic", deb], env=dict(os.environ, TMPDIR=scratch))
    finally:
        shutil.rmtree(scratch)
    print(result.stdout)
    problems = []
    for line in result.stdout.splitlines():
        m = re.match(r"([EW]): \S+: (\S+)", line)
        if m and m.group(2) not in LINTIAN_ACCEPTED:
            problems.append(line)
    check(result.returncode in (0, 1) and not re.search(r"^(internal error|lintian: )", result.stderr, re.M),
          "lintian did not run: " + result.stderr)
    check(not problems, "lintian: " + "; ".join(problems))


def readme_variables(source):
    """The variables of the settings table (docs/platform.md)."""
    with open(os.path.join(source, "docs", "platform.md"), encoding="utf-8") as f:
        return sorted(set(re.findall(r"^\| `(JITTERSTRIKE_[A-Z_]+)`", f.read(), re.M)))


def render_manual(path):
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", MAN_KEEP_FORMATTING="")
    result = run(["man", "--warnings", "-l", path], env=env)
    check(result.returncode == 0, "man -l %s ended with %d: %s" % (path, result.returncode, result.stderr))
    check(result.stderr.strip() == "", "man -l %s warns: %s" % (os.path.basename(path), result.stderr.strip()))
    # The text without overstriking.
    return re.sub(r".\x08", "", result.stdout)


def paragraph_tags(source_text):
    """The words of every tagged paragraph's tag (the line after .TP),
    with the roff escapes of a dash taken out."""
    tags = set()
    lines = source_text.splitlines()
    for i, line in enumerate(lines[:-1]):
        if line.strip() == ".TP":
            tag = re.sub(r"^\.[A-Z]+\s*", "", lines[i + 1]).replace("\\-", "-")
            tag = re.sub(r"\\f[BIRP]", "", tag)
            tags.update(w for w in re.split(r'[\s",]+', tag) if w)
    return tags


def case_manual(deb, version, source, build):
    folder = unpack(deb)
    try:
        page = os.path.join(folder, "usr/share/man/man6/jitterstrike.6.gz")
        text = render_manual(page)
        tags = paragraph_tags(file_bytes(page).decode("utf-8"))
        tool_page = os.path.join(folder, "usr/share/man/man1/jitterstrike-render.1.gz")
        tool_text = " ".join(re.sub(r"\u2010\n\s*", "", render_manual(tool_page)).split())
        tool_tags = paragraph_tags(file_bytes(tool_page).decode("utf-8"))
        tool = os.path.join(folder, "usr/bin/jitterstrike-render")
        usage = run([tool, "--no-such-option"])
        unreadable = run([tool, "--compare", os.path.join(folder, "none.png"), os.path.join(folder, "none.png")])
    finally:
        shutil.rmtree(folder)
    # The tool's page: a paragraph for every option its usage names, and
    # the exit codes it gives.
    options = sorted(set(re.findall(r"--[a-z][a-z-]*", usage.stderr)))
    check(usage.returncode == 2 and len(options) > 6, "the tool's usage: %d %r" % (usage.returncode, usage.stderr))
    missing = [o for o in options if o not in tool_tags]
    check(not missing, "jitterstrike-render(1) has no paragraph for: " + ", ".join(missing))
    check(unreadable.returncode == 2, "--compare of unreadable pictures ended with %d" % unreadable.returncode)
    for said in ("0 when no pixel differs, 1 when some do, 2 when a picture cannot be read or the sizes differ",
                 "2 for arguments that are not understood"):
        check(said in tool_text, "jitterstrike-render(1) does not say: " + said)
    check(text.startswith("JITTERSTRIKE(6)"), "the page does not start with its title: " + text[:40])
    check("jitterstrike " + version in text, "the page does not carry the version " + version)
    entries = MANUAL_ENTRIES + readme_variables(source)
    check(len(entries) > len(MANUAL_ENTRIES) + 5, "the settings table of docs/platform.md was not found")
    missing = [e for e in entries if e not in tags]
    check(not missing, "the manual page has no paragraph for: " + ", ".join(missing))
    headings = set(re.findall(r"^([A-Z][A-Z ]+)$", text, re.M))
    missing = [h for h in MANUAL_SECTIONS if h not in headings]
    check(not missing, "the manual page has no section " + ", ".join(missing))
    check("~/.config/jitterstrike/registry" in re.sub(r"\u2010\n\s*", "", text), "the registry file is not named")
    print("the page has a paragraph for each of %d entries; %d lines" % (len(entries), text.count("\n")))


def desktop_entry(path):
    parser = configparser.RawConfigParser()
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    check(parser.has_section("Desktop Entry"), path + " has no [Desktop Entry]")
    return dict(parser.items("Desktop Entry"))


def licence_paragraphs(text):
    return [" ".join(p.split()) for p in re.split(r"\n\s*\n", text.strip()) if p.strip()]


def case_licence(deb, version, source, build):
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as f:
        licence = licence_paragraphs(f.read())
    check(licence[0] == "MIT License", "LICENSE begins %r" % licence[0])
    holder = re.fullmatch(r"Copyright \(c\) (\d{4}) (.+)", licence[1])
    check(holder, "LICENSE has no copyright line: %r" % licence[1])
    year, name = holder.groups()
    folder = unpack(deb)
    try:
        with open(os.path.join(folder, "usr/share/doc/jitterstrike/copyright"), encoding="utf-8") as f:
            text = f.read()
    finally:
        shutil.rmtree(folder)
    print(text)
    # Machine-readable: paragraphs of fields; continuation lines start with a blank, "." a blank line.
    stanzas = [s for s in text.split("\n\n") if s.strip()]
    check(stanzas[0].startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
          "the copyright file is not in the machine-readable format")
    fields = []
    for stanza in stanzas:
        current = {}
        for line in stanza.splitlines():
            if line.startswith(" "):
                current[key] += "\n" + (line[1:] if line.strip() != "." else "")
            else:
                key, _, value = line.partition(":")
                check(key and " " not in key, "not a field: %r" % line)
                current[key] = value.strip()
        fields.append(current)
    files = [f for f in fields if "Files" in f]
    check(len(files) == 1 and files[0]["Files"] == "*", "the copyright file's Files paragraphs: %r" % files)
    check(files[0].get("Copyright") == "%s %s" % (year, name), "Copyright: %r" % files[0].get("Copyright"))
    check(files[0].get("License") == "Expat", "License: %r (Expat is Debian's name for MIT)" % files[0].get("License"))
    texts = [f["License"] for f in fields if "Files" not in f and f.get("License", "").startswith("Expat\n")]
    check(len(texts) == 1, "no stand-alone Expat licence text")
    check(licence_paragraphs(texts[0].split("\n", 1)[1]) == licence[2:],
          "the package's licence text is not LICENSE's")

    maintainer = control_fields(deb).get("Maintainer", "")
    check(maintainer.startswith(name + " <"), "the maintainer is %r, not %s" % (maintainer, name))
    check(not re.search(r"@[^>]*\.example>", maintainer), "a placeholder address: " + maintainer)
    wanted = "Copyright %s %s; MIT licence" % (year, name)
    for path in ("resources/version.rc.in", "resources/windows/jitterstrike.nsi"):
        with open(os.path.join(source, path), encoding="utf-8") as f:
            copyright = re.findall(r'"LegalCopyright",?\s+"([^"]*)"', f.read())
        check(copyright == [wanted], "%s says %r" % (path, copyright))
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    check(re.search(r"MIT[^\n]*\(\[`?LICENSE`?\]\(LICENSE\)\)|\[`?LICENSE`?\]\(LICENSE\)", readme) and "MIT" in readme,
          "the README does not name the licence and link LICENSE")


def case_data(deb, version, source, build):
    folder = unpack(deb)
    try:
        config = ElementTree.parse(os.path.join(folder, "usr/share/xscreensaver/config/jitterstrike.xml")).getroot()
        check(config.tag == "screensaver" and config.get("name") == "jitterstrike",
              "the settings file is <%s name=%r>" % (config.tag, config.get("name")))
        check(config.get("_label"), "the settings file has no _label")
        commands = [c.get("arg") for c in config.findall("command")]
        check(commands == ["--root"], "the settings file's commands are %r" % commands)
        description = config.findtext("_description") or ""
        check("/s" in description and "full-screen" in description,
              "the description does not say that the game is played with /s, full screen")

        saver = desktop_entry(os.path.join(folder, "usr/share/applications/screensavers/jitterstrike.desktop"))
        check(saver.get("Exec") == "jitterstrike --root", "the screen-saver entry runs %r" % saver.get("Exec"))
        check("Screensaver" in saver.get("Categories", "").split(";"), "the entry is not in Screensaver")
        example = os.path.join(folder, "usr/share/doc/jitterstrike/examples/jitterstrike-idle.desktop")
        idle = desktop_entry(example)
        # The documents show the entry the package ships, line for line.
        with open(example, encoding="utf-8") as f:
            shipped = [line for line in f.read().splitlines() if line.strip()]
        for document in ("README.md", "docs/desktops.md"):
            with open(os.path.join(source, document), encoding="utf-8") as f:
                lines = [line.strip() for line in f.read().splitlines()]
            starts = [i for i, line in enumerate(lines) if line == "[Desktop Entry]"]
            shown = [lines[i:i + len(shipped)] for i in starts]
            check(shipped in shown, "%s does not show the shipped autostart entry: %r" % (document, shown))
        check(idle.get("Exec") == "jitterstrike --idle", "the autostart example runs %r" % idle.get("Exec"))
        # The screen-saver category is reserved: without OnlyShowIn the entry lands among ordinary
        # applications, where a click starts a scene on the root window that nothing ends.
        check(saver.get("OnlyShowIn"), "the screen-saver entry has no OnlyShowIn")
        validator = shutil.which("desktop-file-validate")
        check(validator, "desktop-file-validate is not installed")
        for name in ("usr/share/applications/screensavers/jitterstrike.desktop",
                     "usr/share/doc/jitterstrike/examples/jitterstrike-idle.desktop"):
            result = run([validator, os.path.join(folder, name)], timeout=30)
            check(result.returncode == 0 and "error" not in result.stdout,
                  "desktop-file-validate %s: %s" % (name, result.stdout.strip()))
        for entry in (saver, idle):
            check(entry.get("Type") == "Application", "an entry is not an application")
            check(os.path.exists(os.path.join(folder, "usr/bin", entry.get("TryExec", ""))),
                  "TryExec %r is not in the package" % entry.get("TryExec"))
            check(os.path.exists(os.path.join(folder, "usr/share/icons/hicolor/32x32/apps",
                                              entry.get("Icon", "") + ".png")), "no icon %r" % entry.get("Icon"))
        with open(os.path.join(folder, "usr/share/icons/hicolor/32x32/apps/jitterstrike.png"), "rb") as f:
            head = f.read(24)
        check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[16:24] == bytes.fromhex("0000002000000020"),
              "the icon is not a 32 x 32 PNG")
    finally:
        shutil.rmtree(folder)


def case_headless(deb, version, source, build):
    folder = unpack(deb)
    shots = os.path.join(folder, "shots")
    try:
        env = dict(os.environ, JITTERSTRIKE_BACKEND="headless", JITTERSTRIKE_HEADLESS_SCREEN="320x240",
                   JITTERSTRIKE_HEADLESS_CAPTURE=shots, JITTERSTRIKE_HEADLESS_CAPTURE_AT="1000,2000",
                   JITTERSTRIKE_HEADLESS_INPUT="0 down A; 3000 press ESCAPE", XDG_CONFIG_HOME=folder)
        env.pop("DISPLAY", None)
        os.makedirs(shots)
        result = run([os.path.join(folder, "usr/bin/jitterstrike"), "/s"], env=env, timeout=60)
        check(result.returncode == 0, "/s ended with %d: %s" % (result.returncode, result.stderr))
        pictures = sorted(os.listdir(shots))
        check(len(pictures) == 2 and all(re.fullmatch(r"screen-0*[12]000\.png", p) for p in pictures),
              "pictures taken: %r" % pictures)
        first, second = (file_bytes(os.path.join(shots, p)) for p in pictures)
        check(first != second, "the frames do not change")
        check(len(set(first[40:])) > 8, "the first frame looks empty")
        print("two frames of %d and %d bytes" % (len(first), len(second)))
    finally:
        shutil.rmtree(folder)


def x11_case(name):
    def case(deb, version, source, build):
        folder = unpack(deb)
        shots = os.path.join(build, "package-shots")
        os.makedirs(shots, exist_ok=True)
        try:
            os.environ["XDG_CONFIG_HOME"] = folder
            with saver_test.display.Xvfb() as server:
                saver_test.CASES[name](os.path.join(folder, "usr/bin/jitterstrike"), shots, server)
        finally:
            shutil.rmtree(folder)
    return case


CASES = {
    "contents": case_contents,
    "metadata": case_metadata,
    "clean": case_clean,
    "lintian": case_lintian,
    "manual": case_manual,
    "licence": case_licence,
    "data": case_data,
    "headless": case_headless,
    "x11-saver": x11_case("cover"),
    "x11-configure": x11_case("configure"),
}

if __name__ == "__main__":
    if len(sys.argv) != 6 or sys.argv[1] not in CASES:
        print(__doc__)
        sys.exit(2)
    case, deb, version, source, build = sys.argv[1:]
    check(os.path.isfile(deb), "no package at " + deb)
    CASES[case](deb, version, source, build)
    print("ok")
