#!/usr/bin/env python3
"""The facts of the documents that drift, checked against the sources and
the build they describe. Every fact is read from where it is made (the
export list, the header, the tests' list of documented results, the scripts,
the stand-ins, the built DLL, the bench's job table), never from a copy.

    docs_test.py SOURCE_DIR BUILD_DIR

Prints one line per disagreement, naming the document and the fact, and
exits 1 when there is any.
"""
import glob
import os
import re
import subprocess
import sys

SRC, BUILD = sys.argv[1], sys.argv[2]
problems = []


def fail(doc, what):
    problems.append(f"{doc}: {what}")


def read(rel):
    path = os.path.join(SRC, rel)
    if not os.path.exists(path):
        return ""                               # told as missing where it is read as a page
    with open(path, encoding="utf-8") as f:
        return f.read()


def squash(text):
    """One line, single spaces, none inside the parentheses' edges."""
    text = re.sub(r"\s+", " ", text).strip()
    return text.replace("( ", "(").replace(" )", ")")


# CHANGELOG.md tells what each release was: its counts, sizes and paths are
# those of their day. Its links must still land.
HISTORY = {"CHANGELOG.md"}
USER_DOCS = ["README.md", "CHANGELOG.md", "sim/README.md", "examples/README.md"] + \
    sorted(os.path.relpath(p, SRC) for p in glob.glob(os.path.join(SRC, "docs", "*.md")))


# ---- The exports: Dockhand.def, and the header's prototypes ----------------

exports = []                                    # (name, ordinal), by ordinal
for line in read("Dockhand.def").splitlines():
    m = re.match(r"\s+(\w+)\s*=\s*\w+@\d+\s+@(\d+)\s*$", line)
    if m:
        exports.append((m.group(1), int(m.group(2))))
exports.sort(key=lambda e: e[1])
names = {n for n, _ in exports}

header = re.sub(r"/\*.*?\*/", " ", read("include/Dockhand.h"), flags=re.S)
prototypes = {}                                 # name -> (return type, [(type, name)])
for m in re.finditer(r"\b(LPSTR|int)\s+WINAPI\s+(\w+)\(([^)]*)\);", header):
    params = [] if m.group(3).strip() == "void" else \
        [tuple(p.split()) for p in squash(m.group(3)).split(", ")]
    prototypes[m.group(2)] = (m.group(1), params)


def c_prototype(name):
    ret, params = prototypes[name]
    inside = ", ".join(f"{t} {n}" for t, n in params) or "void"
    return f"{ret} WINAPI {name}({inside});"


for name, _ in exports:
    if name not in prototypes:
        fail("include/Dockhand.h", f"declares no {name}, which Dockhand.def exports")

# The README's table: one row per export, at its ordinal.
readme_rows = dict((n, int(o)) for o, n in
                   re.findall(r"^\| (\d+) \| `(\w+)` \|", read("README.md"), re.M))
for name, ordinal in exports:
    if readme_rows.get(name) != ordinal:
        fail("README.md", f"the table of exports has no row '| {ordinal} | `{name}` |'")
for name in readme_rows.keys() - names:
    fail("README.md", f"the table of exports lists {name}, which Dockhand.def does not export")

# docs/exports.md: a section per export, headed with its ordinal, opening
# with the header's prototype.
exports_md = read("docs/exports.md")
sections = {}
for m in re.finditer(r"^## (\w+) \(@(\d+)\)\n(.*?)(?=^## |\Z)", exports_md, re.M | re.S):
    sections[m.group(1)] = (int(m.group(2)), m.group(3))
for name, ordinal in exports:
    if name not in sections or sections[name][0] != ordinal:
        fail("docs/exports.md", f"has no section '## {name} (@{ordinal})'")
        continue
    block = re.search(r"((?:^    .*\n)+)", sections[name][1], re.M)
    if name in prototypes and (not block or squash(block.group(1)) != c_prototype(name)):
        fail("docs/exports.md", f"the section of {name} does not open with the prototype of "
             f"include/Dockhand.h: {c_prototype(name)}")
for name in sections.keys() - names:
    fail("docs/exports.md", f"has a section for {name}, which Dockhand.def does not export")

# docs/calling.md: the table of every export's NSIS, Inno Setup and C line,
# each with the header's parameters in the types of that caller.
NSIS_TYPES = {"LPCSTR": {"m", "p"}, "LPCWSTR": {"w", "p"}, "int": {"i"}}
NSIS_RESULT = {"LPSTR": "m", "int": "i"}
INNO_TYPES = {"LPCSTR": "AnsiString", "LPCWSTR": "String", "int": "Integer"}
INNO_RESULT = {"LPSTR": "PAnsiChar", "int": "Integer"}


def nsis_problem(name, cell):
    m = re.search(r"::" + name + r"\(([^)]*)\) (\w) \.r0", cell)
    if not m:
        return f"no System::Call of {name}(...) with a result into r0"
    ret, params = prototypes[name]
    args = [a.strip() for a in m.group(1).split(",")] if m.group(1).strip() else []
    if len(args) != len(params):
        return f"{len(args)} arguments where {name} takes {len(params)}"
    for arg, (ctype, pname) in zip(args, params):
        if arg.split()[0] not in NSIS_TYPES[ctype]:
            return f"{pname} ({ctype}) passed as '{arg.split()[0]}'"
    if m.group(2) != NSIS_RESULT[ret]:
        return f"the result ({ret}) taken as '{m.group(2)}'"
    return None


def inno_problem(name, cell):
    m = re.search(r"function " + name + r"(?:\(([^)]*)\))?: (\w+); external '" + name +
                  r"@files:Dockhand\.dll stdcall'", cell)
    if not m:
        return f"no 'function {name}(...): ...; external '{name}@files:Dockhand.dll stdcall''"
    ret, params = prototypes[name]
    types = []
    for group in filter(None, (g.strip() for g in (m.group(1) or "").split(";"))):
        group_names, _, group_type = group.partition(":")
        types += [group_type.strip()] * len(group_names.split(","))
    if types != [INNO_TYPES[t] for t, _ in params]:
        return f"parameters {types} where {name} takes {[INNO_TYPES[t] for t, _ in params]}"
    if m.group(2) != INNO_RESULT[ret]:
        return f"the result ({ret}) declared '{m.group(2)}'"
    return None


calling_rows = {}
for line in read("docs/calling.md").splitlines():
    cells = [c.strip() for c in line.split(" | ")]
    m = re.match(r"\| (\d+)$", cells[0]) if len(cells) == 5 else None
    if m:
        calling_rows[cells[1].strip("`")] = (int(m.group(1)), cells[2], cells[3], cells[4].rstrip(" |"))
for name, ordinal in exports:
    if name not in prototypes:
        continue
    if name not in calling_rows or calling_rows[name][0] != ordinal:
        fail("docs/calling.md", f"the table of every export has no row for {name} at {ordinal}")
        continue
    _, nsis, inno, c = calling_rows[name]
    for what, problem in (("NSIS", nsis_problem(name, nsis)), ("Inno Setup", inno_problem(name, inno))):
        if problem:
            fail("docs/calling.md", f"{name}'s {what} line: {problem}")
    if squash(c.strip("`")) != c_prototype(name):
        fail("docs/calling.md", f"{name}'s C line is not the header's {c_prototype(name)}")

# The count and the range of the ordinals where a page states them.
NUMBERS = {"ten": 10, "eleven": 11, "twelve": 12, "thirteen": 13, "fourteen": 14, "fifteen": 15,
           "sixteen": 16}
first, last = exports[0][1], exports[-1][1]
for doc in [d for d in USER_DOCS if d not in HISTORY] + ["include/Dockhand.h",
                                                         "cmake/release-README.txt.in"]:
    text = re.sub(r"\s+", " ", read(doc))
    for m in re.finditer(r"\b(\w+) (?:functions|exports)\b[^.;]{0,60}?\bordinals (\d+) to (\d+)", text):
        count = NUMBERS.get(m.group(1).lower(), int(m.group(1)) if m.group(1).isdigit() else None)
        if count is None or count < len(exports) - 1:
            continue                            # a part of them ("the ten at 2 to 11")
        if (count, int(m.group(2)), int(m.group(3))) != (len(exports), first, last):
            fail(doc, f"says \"{m.group(0)}\": Dockhand.def exports {len(exports)} at "
                 f"ordinals {first} to {last}")


# ---- The results: every documented result has its row ----------------------

fuzz = read("tests/robustness/fuzz_checks.cpp")
table = re.search(r"kDocumentedResults\[\] = \{(.*?)\n\};", fuzz, re.S)
documented = {}
for name, values in re.findall(r'\{"(\w+)", \{([^}]*)\}, \d+\}', table.group(1) if table else ""):
    documented[name] = [v.strip() for v in values.split(",")]
if not documented:
    fail("tests/robustness/fuzz_checks.cpp", "no kDocumentedResults table found")


def result_pattern(value):
    if value == "kEFail":
        return r"-2147467259"
    return re.escape(value) + r"\b(?![.,])"


common = re.search(r"^\| Result \| Name \|.*?\n((?:\|.*\n)+)", exports_md, re.M)
for name, values in documented.items():
    if name not in names:
        fail("tests/robustness/fuzz_checks.cpp", f"documents results of {name}, which is not exported")
        continue
    body = sections.get(name, (0, ""))[1]
    for value in values:
        shown = "-2147467259 (E_FAIL)" if value == "kEFail" else value
        row = r"^\| " + result_pattern(value)
        if not re.search(row, body, re.M):
            fail("docs/exports.md", f"the section of {name} has no row for its result {shown}")
        if value != "kEFail" and not (common and re.search(r"^\| " + result_pattern(value), common.group(1), re.M)):
            fail("docs/exports.md", f"the results table has no row for {shown} ({name})")
if common and not re.search(r"0x80004005|E_FAIL", common.group(1)):
    fail("docs/exports.md", "the results table has no row for E_FAIL")


# ---- Sizes: what the pages say of the DLL holds for the build ---------------

dll = os.path.join(BUILD, "bin", "Dockhand.dll")
size = os.path.getsize(dll) if os.path.exists(dll) else None
if size is None:
    fail(BUILD, "holds no bin/Dockhand.dll to measure")
for doc in USER_DOCS + ["cmake/release-README.txt.in"]:
    if doc.startswith("docs/benchmarks") or doc in HISTORY:
        continue                                # one bench run's figures, dated
    text = read(doc)
    for m in re.finditer(r"\bunder (\d+) (KiB|KB|kB)\b", text):
        limit = int(m.group(1)) * (1024 if m.group(2) == "KiB" else 1000)
        if size is not None and size >= limit:
            fail(doc, f"says \"{m.group(0)}\": {dll} is {size} bytes")
    for m in re.finditer(r"\b\d{1,3}(?:,\d{3})+ bytes|\b\d{5,} bytes", text):
        fail(doc, f"states a size, \"{m.group(0)}\", that the next build changes: state a bound")


# ---- Links, anchors, paths and commands -------------------------------------

def anchors(path):
    """The names a Markdown viewer gives the headings of a page."""
    with open(path, encoding="utf-8") as f:
        heads = re.findall(r"^#+ (.*)$", f.read(), re.M)
    out = set()
    for h in heads:
        slug = re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-")
        out.add(slug)
    return out


TREE_ROOTS = ("scripts/", "src/", "tests/", "cmake/", "sim/", "tools/", "examples/", "include/",
              "docs/", "bench/", "res/")
# The sources where the options of each command are read.
OPTION_SOURCES = {"scripts/bench": ["bench"], "scripts/fuzz": ["tests/robustness"],
                  "scripts/dockhand": ["tools/dockhand"], "dockhand.exe": ["tools/dockhand"]}


def option_known(command, option):
    files = [os.path.join(SRC, command)] if command.startswith("scripts/") else []
    for d in OPTION_SOURCES.get(command, []):
        files += glob.glob(os.path.join(SRC, d, "**", "*.*"), recursive=True)
    for path in files:
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                if option in f.read():
                    return True
    return False


def check_command(doc, words):
    command = words[0]
    if command.startswith("scripts/") and not os.access(os.path.join(SRC, command), os.X_OK):
        fail(doc, f"gives the command {command}, which is not an executable script")
        return
    for w in words[1:]:
        opt = re.match(r"(--[a-z][a-z0-9-]*)", w)
        if opt and not option_known(command, opt.group(1)):
            fail(doc, f"gives {command} {opt.group(1)}, an option that {command} does not have")


# A source file that a page names by its bare name is one of the tree's.
SOURCE_NAME = re.compile(r"[\w.-]+\.(?:cpp|h|def|cmd|sh|cmake|in|nsi|nsh|iss|wxs|dot|py)")
tree_names = set()
for top, dirs, files in os.walk(SRC):
    dirs[:] = [d for d in dirs if d not in ("build", "dist", ".git")]
    tree_names.update(files)

for doc in USER_DOCS:
    path = os.path.join(SRC, doc)
    if not os.path.exists(path):
        fail(doc, "is missing")
        continue
    text = read(doc)
    here = os.path.dirname(path)
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        file, _, part = target.partition("#")
        dest = os.path.normpath(os.path.join(here, file)) if file else path
        if not os.path.exists(dest):
            fail(doc, f"links {target}, which does not exist")
        elif part and dest.endswith(".md") and part not in anchors(dest):
            fail(doc, f"links {target}, a heading that {file or doc} lacks")
    if doc in HISTORY:
        continue
    spans = re.findall(r"`([^`\n]+)`", text)
    blocks = [l.strip() for l in re.findall(r"^    (\S.*)$", text, re.M)]
    for span in spans + blocks:
        words = span.split()
        if not words:
            continue
        word = words[0].rstrip(".,:;")
        local = word.split("/")[0]
        if here != SRC and local and "/" in word and os.path.isdir(os.path.join(here, local)):
            if not os.path.exists(os.path.join(here, word)):
                fail(doc, f"names {word}, which {os.path.relpath(here, SRC)}/ lacks")
        elif word.startswith(TREE_ROOTS) and not re.search(r"[<*?$%{]|VERSION|\.\.\.", word):
            if not os.path.exists(os.path.join(SRC, word)):
                fail(doc, f"names {word}, which the source tree lacks")
            elif word.startswith("scripts/") or word == "dockhand.exe":
                check_command(doc, words)
        elif word == "dockhand.exe":
            check_command(doc, words)
        elif SOURCE_NAME.fullmatch(word) and word not in tree_names:
            fail(doc, f"names {word}, which the source tree lacks")

# The defines that a page gives the build or an example's compiler are ones
# that it reads: CMake's DOCKHAND_ options, makensis -D, ISCC /D, wixl -D.
def sources_of(*patterns):
    text = ""
    for pattern in patterns:
        for path in glob.glob(os.path.join(SRC, pattern), recursive=True):
            with open(path, encoding="utf-8", errors="replace") as f:
                text += f.read()
    return text


DEFINE_READERS = [
    (r"(?<![\w/])-D(?!CMAKE_)([A-Z][A-Z0-9_]+)=", ("CMakeLists.txt", "cmake/*.cmake",
     "tests/**/CMakeLists.txt", "examples/nsis/*.ns?"), "the build or examples/nsis"),
    (r"(?<![\w])/D([A-Z][a-z]\w*)=", ("examples/innosetup/*.iss",), "examples/innosetup"),
    (r"-D ([A-Z][A-Za-z]+)=", ("examples/msi/*.wxs",), "examples/msi"),
]
for pattern, readers, what in DEFINE_READERS:
    reader = sources_of(*readers)
    for doc in USER_DOCS:
        if doc in HISTORY:
            continue
        for name in sorted(set(re.findall(pattern, read(doc)))):
            if not re.search(r"\b" + name + r"\b", reader):
                fail(doc, f"gives the define {name}, which {what} does not read")

# Every option of the HotSync Manager stand-in is in its README.
sim_readme = read("sim/README.md")
for option in re.findall(r'_Option\("(/[a-z-]+)"', read("sim/hotsync/HotSync.cpp")):
    if option not in sim_readme:
        fail("sim/README.md", f"omits HotSync.exe's option {option}")


# ---- The benchmarks: the pages name only the bench's jobs and goals --------

def goal_text(goal, share, ms):
    parts = ([f"≤ {goal:.2f}"] if goal else []) + ([f"≤ {ms:.0f} ms"] if ms else [])
    text = ", ".join(parts) + (f", share ≤ {share * 100:.1f} %" if share else "")
    return text or "none"


jobs_source = read("bench/jobs.cpp")
bench_jobs = {}                                 # id -> its goal as the pages write it
for m in re.finditer(r'^\s*\{"([a-z0-9-]+)",.*?,\s*([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+), '
                     r'(true|false), (true|false)\},', jobs_source, re.M | re.S):
    job, goal, slow, share, ms, _, slow_display = m.groups()
    bench_jobs[job] = goal_text(float(goal), float(share), float(ms))
    if slow_display == "true":
        bench_jobs[job + "-sd"] = goal_text(float(slow) or float(goal), float(share), float(ms))
if jobs_source and not bench_jobs:
    fail("bench/jobs.cpp", "no table of jobs found (kJobs)")
size_goal = re.search(r"goal <= (\d+)", read("bench/main.cpp"))
if size_goal:
    bench_jobs["Dockhand.dll"] = f"≤ {size_goal.group(1)} bytes"
bench_pages = sorted(os.path.relpath(p, SRC) for p in glob.glob(os.path.join(SRC, "docs", "benchmarks*.md")))
for doc in bench_pages if bench_jobs else []:
    text = read(doc)
    for m in re.finditer(r"^\| `([^`]+)` \| [^|]* \| ([^|]*) \|", text, re.M):
        job, goal = m.group(1), m.group(2).strip()
        if job not in bench_jobs:
            fail(doc, f"gives figures of a job `{job}` that the bench does not have")
        elif goal != bench_jobs[job]:
            fail(doc, f"gives `{job}` the goal \"{goal}\" where the bench has \"{bench_jobs[job]}\"")
    only = re.search(r"--only ID,\.\.\.`\s+picks\s+jobs\s+\(([^)]*)\)", text)
    for job in re.findall(r"`([a-z0-9-]+)`", only.group(1) if only else ""):
        if job not in bench_jobs:
            fail(doc, f"names a job `{job}` that the bench does not have")


# ---- The pictures: each rendered from its source, and shown -----------------

linked = "".join(read(d) for d in USER_DOCS if os.path.exists(os.path.join(SRC, d)))
for source in sorted(glob.glob(os.path.join(SRC, "docs", "*.dot"))):
    svg = source[:-4] + ".svg"
    rel = os.path.relpath(svg, SRC)
    try:
        drawn = subprocess.run(["dot", "-Tsvg", source], capture_output=True, check=True,
                               text=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        fail(os.path.relpath(source, SRC), f"does not render with Graphviz's dot: {e}")
        continue
    with open(svg, encoding="utf-8") if os.path.exists(svg) else open(os.devnull) as f:
        committed = f.read()
    if committed != drawn:
        fail(rel, f"is not what {os.path.relpath(source, SRC)} renders: "
             f"dot -Tsvg {os.path.relpath(source, SRC)} -o {rel}")
    if f"]({os.path.basename(svg)})" not in linked:
        fail(rel, "is shown by no document")


for p in problems:
    print("docs: " + p)
if problems:
    sys.exit(1)
print(f"docs: {len(exports)} exports, {sum(map(len, documented.values()))} documented results, "
      f"the links and paths of {len(USER_DOCS)} documents and the pictures agree with the sources "
      f"and {dll} ({size} bytes)")
