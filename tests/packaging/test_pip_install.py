"""pip install of kirune-py into fresh virtual environments, with no index.

    python3.X test_pip_install.py SOURCE_DIR WORK_DIR on|off

Run by the interpreter under test. Builds an sdist with the in-tree backend,
installs the unpacked sdist with `pip install --no-index` (build isolation on,
the gaiji-descriptions setting as given), imports kirune_py from outside the
tree and runs the unittest suites of tests/python against it, builds a wheel
with `pip wheel` and installs that into a second environment, checks the
wheel's name, contents and RECORD, uninstalls both, and checks that a build
whose compiler is missing stops pip with CMake's message. One CMake build
directory is shared by the two builds, so the module is compiled once.
"""

import base64
import csv
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import time
import zipfile
from pathlib import Path

SOURCE, WORK, GAIJI = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve(), sys.argv[3]
TAG = f"cp{sys.version_info[0]}{sys.version_info[1]}"
EXT_SUFFIX = sysconfig.get_config_var("EXT_SUFFIX")

RUBY_TEXT = "漢《かん》"
RUBY_HTML = "<p><ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby></p>\n"
# A composed description: resolved only when the GPL description table is in.
COMPOSED_TEXT = "※［＃「口＋世」］"
EXPECTED = {
    "on": {
        "license": "MIT AND GPL-2.0-or-later AND PSF-2.0",
        "composed": '<p><span class="kirune-gaiji" data-codepoint="U+546D">呭</span></p>\n',
    },
    "off": {
        "license": "MIT AND PSF-2.0",
        "composed": '<p><span class="kirune-gaiji" data-description="口＋世">口＋世</span></p>\n',
    },
}[GAIJI]
# The project's own licence (MIT) and the data tables' provenance and licences.
LICENSE_FILES = ["LICENSE", "data/README.md"]

# A user's plain environment, not what this process inherited: no module path
# and no pip configuration of the machine (every pip call has --no-index).
ENV = {k: v for k, v in os.environ.items()
       if not k.startswith(("PIP_", "PYTHON")) and k not in ("VIRTUAL_ENV", "PYENV_VERSION")}
ENV.update(PIP_CONFIG_FILE=os.devnull, PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1",
           PIP_CACHE_DIR=str(WORK / "pip-cache"), PYTHONDONTWRITEBYTECODE="1")
START = time.monotonic()


def step(text):
    print(f"[{time.monotonic() - START:6.1f}s] {text}", flush=True)


def run(command, cwd=WORK, env=None, expect_ok=True, timeout=1800):
    proc = subprocess.run([str(c) for c in command], cwd=cwd, env=env or ENV, timeout=timeout,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if expect_ok and proc.returncode != 0:
        sys.exit(f"FAILED (exit status {proc.returncode}): {' '.join(map(str, command))}\n{proc.stdout}")
    return proc


def check(condition, message):
    if not condition:
        sys.exit(f"FAILED: {message}")


def site_packages(venv):
    return Path(run([venv / "bin/python", "-c", "import sysconfig; print(sysconfig.get_paths()['platlib'])"])
                .stdout.strip())


def listing(directory):
    return sorted(p.relative_to(directory).as_posix() for p in directory.rglob("*"))


def make_venv(name):
    venv = WORK / name
    run([sys.executable, "-m", "venv", venv])
    return venv, listing(site_packages(venv))


PROBE = """
import json, kirune_py
print(json.dumps([kirune_py.__file__, kirune_py.parse_to_html(%r), kirune_py.parse_to_html(%r)]))
""" % (RUBY_TEXT, COMPOSED_TEXT)


def check_import(venv):
    """Imports the installed module from a directory outside the source tree."""
    outside = WORK / "outside"
    outside.mkdir(exist_ok=True)
    module_file, ruby, composed = json.loads(run([venv / "bin/python", "-c", PROBE], cwd=outside).stdout)
    check(Path(module_file) == site_packages(venv) / "kirune_py" / f"__init__{EXT_SUFFIX}",
          f"kirune_py imported from {module_file}")
    check(ruby == RUBY_HTML, f"parse_to_html({RUBY_TEXT!r}) gave {ruby!r}")
    check(composed == EXPECTED["composed"], f"parse_to_html({COMPOSED_TEXT!r}) gave {composed!r} (gaiji {GAIJI})")


def check_uninstall(venv, before):
    run([venv / "bin/python", "-m", "pip", "uninstall", "-y", "kirune-py"])
    left = sorted(set(listing(site_packages(venv))) - set(before))
    check(not left, f"left in site-packages after uninstall: {left}")


def build_sdist():
    """The backend's build_sdist, called as a frontend would, from the tree."""
    out = WORK / "sdist"
    out.mkdir()
    code = ("import sys; sys.path.insert(0, 'build_backend'); import kirune_build; "
            "print(kirune_build.build_sdist(sys.argv[1]))")
    name = run([sys.executable, "-c", code, out], cwd=SOURCE).stdout.strip().splitlines()[-1]
    with tarfile.open(out / name) as archive:
        members = archive.getnames()
        top = name.removesuffix(".tar.gz")
        check(members[0] == f"{top}/PKG-INFO", f"first sdist member is {members[0]}")
        check(all(m.startswith(top + "/") for m in members), "sdist members outside its top directory")
        for needed in ("pyproject.toml", "CMakeLists.txt", "build_backend/kirune_build.py",
                       "src/kirune/python/kirune_py.pyi", "tests/python/test_module.py", "data/README.md",
                       "LICENSE"):
            check(f"{top}/{needed}" in members, f"sdist lacks {needed}")
        clutter = [m for m in members if {".git", "node_modules", "__pycache__"} & set(m.split("/"))
                   or m.split("/")[1] in ("build", "dist", "work")]
        check(not clutter, f"sdist holds build output or clutter: {clutter[:5]}")
        archive.extractall(WORK, filter="data")
    return WORK / top


def check_wheel(wheel, version, venv):
    """Name, tag (one of the tags pip accepts here), contents and RECORD."""
    name, version_part, python, abi, platform = wheel.name.removesuffix(".whl").split("-")
    check((name, version_part, python, abi) == ("kirune_py", version, TAG, TAG), f"wheel name {wheel.name}")
    accepted = run([venv / "bin/python", "-c",
                    "from pip._vendor.packaging.tags import sys_tags; print(*sys_tags(), sep='\\n')"]).stdout.split()
    check(f"{python}-{abi}-{platform}" in accepted, f"pip does not accept the tag of {wheel.name} here")
    dist_info = f"kirune_py-{version}.dist-info"
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        expected = {f"kirune_py/__init__{EXT_SUFFIX}", "kirune_py/__init__.pyi", "kirune_py/py.typed",
                    f"{dist_info}/METADATA", f"{dist_info}/WHEEL", f"{dist_info}/RECORD",
                    f"{dist_info}/licenses/LICENSE", f"{dist_info}/licenses/data/README.md"}
        check(sorted(names) == sorted(expected), f"wheel holds {sorted(names)}")
        rows = list(csv.reader(io.StringIO(archive.read(f"{dist_info}/RECORD").decode("utf-8"))))
        check(sorted(r[0] for r in rows) == sorted(names), "RECORD does not list exactly the wheel's files")
        for path, digest, size in rows:
            if path == f"{dist_info}/RECORD":
                check(digest == "" and size == "", "RECORD lists a hash for itself")
                continue
            data = archive.read(path)
            actual = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            check(digest == actual and size == str(len(data)), f"RECORD row for {path} does not match its bytes")
        wheel_file = archive.read(f"{dist_info}/WHEEL").decode("utf-8")
        check("Root-Is-Purelib: false\n" in wheel_file and f"\nTag: {TAG}-{TAG}-{platform}\n" in wheel_file,
              f"WHEEL file:\n{wheel_file}")


def check_metadata(venv):
    code = ("import importlib.metadata as m, json; d = m.distribution('kirune-py'); "
            "print(json.dumps({k: d.metadata[k] for k in ('Name', 'Version', 'License-Expression', "
            "'Requires-Python', 'Description-Content-Type')} | "
            "{'License-File': d.metadata.get_all('License-File')}))")
    meta = json.loads(run([venv / "bin/python", "-c", code]).stdout)
    check(meta["Name"] == "kirune-py" and meta["Requires-Python"] == ">=3.12"
          and meta["Description-Content-Type"] == "text/markdown", f"metadata {meta}")
    check(meta["License-Expression"] == EXPECTED["license"],
          f"License-Expression {meta['License-Expression']!r} for gaiji {GAIJI}")
    check(meta["License-File"] == LICENSE_FILES, f"License-File {meta['License-File']!r}")
    return meta["Version"]


def main():
    if WORK.exists():
        shutil.rmtree(WORK)
    WORK.mkdir(parents=True)
    settings = ["--config-settings", f"gaiji-descriptions={GAIJI}",
                "--config-settings", f"build-dir={WORK / 'cmake'}"]

    step("sdist")
    tree = build_sdist()

    step(f"pip install --no-index {tree.name} (gaiji-descriptions={GAIJI})")
    v1, v1_before = make_venv("v1")
    run([v1 / "bin/python", "-m", "pip", "install", "--no-index", *settings, tree])
    check_import(v1)
    version = check_metadata(v1)

    step("tests/python suites against the installed module")
    suites = run([v1 / "bin/python", "-m", "unittest", "discover", "-s", ".", "-p", "test_*.py"],
                 cwd=tree / "tests/python")
    print(suites.stdout.strip().splitlines()[-1], flush=True)

    step("pip wheel, installed into a second environment")
    run([v1 / "bin/python", "-m", "pip", "wheel", "--no-index", "--no-deps", "-w", WORK / "wheels", *settings, tree])
    wheels = list((WORK / "wheels").glob("*.whl"))
    check(len(wheels) == 1, f"pip wheel wrote {wheels}")
    check_wheel(wheels[0], version, v1)
    v2, v2_before = make_venv("v2")
    run([v2 / "bin/python", "-m", "pip", "install", "--no-index", wheels[0]])
    check_import(v2)

    step("pip uninstall")
    check_uninstall(v1, v1_before)
    check_uninstall(v2, v2_before)

    step("a failed CMake step stops pip with CMake's message")
    missing = WORK / "no-such-compiler"
    failed = run([v1 / "bin/python", "-m", "pip", "install", "--no-index", tree],
                 env=dict(ENV, CXX=str(missing)), expect_ok=False)
    check(failed.returncode != 0, "pip install succeeded without a compiler")
    check("CMake Error" in failed.stdout and str(missing) in failed.stdout
          and "kirune_build: error: CMake configure failed" in failed.stdout
          and "Traceback" not in failed.stdout, f"pip's output:\n{failed.stdout}")

    shutil.rmtree(WORK)
    step("passed")


main()
