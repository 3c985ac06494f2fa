"""PEP 517 build backend for kirune-py, written with the standard library only.

A wheel is the kirune_py extension module built by the project's CMake build
for the running interpreter (Release, Ninja, no tests, no benchmarks) and
installed by `cmake --install --component python` as the package kirune_py/:
the module as kirune_py/__init__<EXT_SUFFIX>, its stubs as __init__.pyi and
the py.typed marker, with the licence files (LICENSE, the project's own
MIT licence, and data/README.md, the data tables' provenance and licences)
under its .dist-info/licenses/. An sdist is the project's tracked source tree
with a PKG-INFO at its top; it always holds the licence files, tracked yet or
not, since the wheel built from it names them.

Config settings (pip: `--config-settings KEY=VALUE`):
  gaiji-descriptions  on|off  compile in the composed gaiji description table
                              (GPL-2.0-or-later data); default on, or the
                              KIRUNE_GAIJI_DESCRIPTIONS environment variable
  build-dir           PATH    CMake build directory to use and keep, so that a
                              later build only compiles what changed; default a
                              temporary directory removed afterwards
"""

import base64
import csv
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BACKEND = "kirune_build"
CONFIG_KEYS = ("gaiji-descriptions", "build-dir")
# [project] keys this backend turns into metadata; any other is refused
# rather than silently dropped.
PROJECT_KEYS = {"name", "description", "readme", "requires-python", "keywords", "classifiers",
                "license-files", "dynamic"}


class BuildFailed(SystemExit):
    """Stops the build with one line on standard error and exit status 1: the
    output of the failed step has already been written above it."""

    def __init__(self, message):
        super().__init__(f"{BACKEND}: error: {message}")


# ----------------------------------------------------------------- settings

def _flag(value, origin):
    text = str(value).strip().lower()
    if text in ("on", "1", "true", "yes"):
        return True
    if text in ("off", "0", "false", "no"):
        return False
    raise BuildFailed(f"{origin} is {value!r}; use on or off")


def _settings(config_settings):
    config = dict(config_settings or {})
    unknown = sorted(set(config) - set(CONFIG_KEYS))
    if unknown:
        raise BuildFailed(f"unknown config setting {', '.join(unknown)}; known: {', '.join(CONFIG_KEYS)}")
    if "gaiji-descriptions" in config:
        descriptions = _flag(config["gaiji-descriptions"], "config setting gaiji-descriptions")
    elif os.environ.get("KIRUNE_GAIJI_DESCRIPTIONS"):
        descriptions = _flag(os.environ["KIRUNE_GAIJI_DESCRIPTIONS"], "KIRUNE_GAIJI_DESCRIPTIONS")
    else:
        descriptions = True
    build_dir = config.get("build-dir")
    return descriptions, (Path(build_dir).resolve() if build_dir else None)


# ----------------------------------------------------------------- metadata

def _read_pyproject():
    try:
        import tomllib
    except ImportError:
        raise BuildFailed(f"building kirune-py needs CPython 3.12 or later; this is {sys.version.split()[0]}")
    with open(ROOT / "pyproject.toml", "rb") as f:
        return tomllib.load(f)


def _version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"\bproject\(\s*kirune\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)", text)
    if not match:
        raise BuildFailed("CMakeLists.txt has no `project(kirune VERSION x.y.z ...)` line")
    return match.group(1)


def _normalized_name(name):
    return re.sub(r"[-_.]+", "_", name).lower()


def _license_files(project):
    files = []
    for pattern in project.get("license-files", []):
        matches = sorted(p for p in ROOT.glob(pattern) if p.is_file())
        if not matches:
            raise BuildFailed(f"license-files pattern {pattern!r} matches no file")
        files += [p.relative_to(ROOT).as_posix() for p in matches]
    return files


class _Metadata:
    """The package's core metadata, from pyproject.toml and CMakeLists.txt."""

    def __init__(self, descriptions):
        pyproject = _read_pyproject()
        project = pyproject["project"]
        extra = sorted(set(project) - PROJECT_KEYS)
        if extra:
            raise BuildFailed(f"pyproject.toml: {BACKEND} does not handle [project] {', '.join(extra)}")
        tool = pyproject.get("tool", {}).get("kirune_build", {})
        self.project = project
        self.name = project["name"]
        self.version = _version()
        self.dist = f"{_normalized_name(self.name)}-{self.version}"
        self.license_files = _license_files(project)
        self.license = tool["license-with-descriptions" if descriptions else "license-without-descriptions"]
        # An sdist holds every table, so its own licence is the default build's.
        self.sdist_license = tool["license-with-descriptions"]

    def text(self, license_expression, dynamic=()):
        p = self.project
        lines = ["Metadata-Version: 2.4", f"Name: {self.name}", f"Version: {self.version}"]
        if "description" in p:
            lines.append(f"Summary: {p['description']}")
        if p.get("keywords"):
            lines.append(f"Keywords: {','.join(p['keywords'])}")
        lines.append(f"License-Expression: {license_expression}")
        lines += [f"License-File: {f}" for f in self.license_files]
        if "requires-python" in p:
            lines.append(f"Requires-Python: {p['requires-python']}")
        lines += [f"Classifier: {c}" for c in p.get("classifiers", [])]
        lines += [f"Dynamic: {field}" for field in dynamic]
        body = ""
        if "readme" in p:
            readme = p["readme"]
            path = readme if isinstance(readme, str) else readme["file"]
            kind = "text/markdown" if path.endswith(".md") else "text/plain"
            lines.append(f"Description-Content-Type: {kind}")
            body = "\n" + (ROOT / path).read_text(encoding="utf-8")
        return "\n".join(lines) + "\n" + body


# ----------------------------------------------------------------- wheel tag

def _wheel_tag():
    if sys.implementation.name != "cpython":
        raise BuildFailed(f"kirune_py is a CPython extension module; this is {sys.implementation.name}")
    if sys.version_info < (3, 12):
        raise BuildFailed(f"kirune_py needs CPython 3.12 or later; this is {sys.version.split()[0]}")
    interpreter = f"cp{sys.version_info[0]}{sys.version_info[1]}"
    # SOABI is e.g. cpython-312-x86_64-linux-gnu, cpython-313t-... (free-threaded)
    # or cpython-312d-... (debug); the ABI tag is cp plus its second field.
    soabi = sysconfig.get_config_var("SOABI") or ""
    fields = soabi.split("-")
    abi = f"cp{fields[1]}" if len(fields) > 1 and fields[0] == "cpython" else interpreter
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{interpreter}-{abi}-{platform}"


# ----------------------------------------------------------------- CMake

def _stderr_fd():
    try:
        sys.stderr.flush()
        return sys.stderr.fileno()
    except (AttributeError, OSError, ValueError):
        return None


def _run(step, command, hint=""):
    """Runs one CMake step with its output on our standard error."""
    print(f"{BACKEND}: {step}: {' '.join(map(str, command))}", file=sys.stderr, flush=True)
    fd = _stderr_fd()
    try:
        result = subprocess.run([str(c) for c in command], stdout=fd, stderr=fd)
    except OSError as e:
        raise BuildFailed(f"{step}: cannot run {command[0]}: {e}")
    if result.returncode != 0:
        raise BuildFailed(f"{step} failed (exit status {result.returncode}); CMake's output is above{hint}")


def _tool(name, package):
    path = shutil.which(name)
    if not path:
        raise BuildFailed(f"`{name}` not found on PATH; install it (Debian: apt-get install {package})")
    return path


def _build_module(build_dir, staging, descriptions, kept):
    """Configures, builds and installs the python component into `staging`."""
    hint = "" if kept else " (the build directory is removed; --config-settings build-dir=PATH keeps it)"
    cmake = _tool("cmake", "cmake")
    ninja = _tool("ninja", "ninja-build")
    if (build_dir / "CMakeCache.txt").exists():
        configure = [cmake, "-S", ROOT, "-B", build_dir]  # generator and compiler stay as cached
    else:
        configure = [cmake, "-S", ROOT, "-B", build_dir, "-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}"]
    configure += [
        "-DCMAKE_BUILD_TYPE=Release",
        "-DKIRUNE_BUILD_TESTS=OFF",
        "-DKIRUNE_BUILD_BENCH=OFF",
        "-DKIRUNE_BUILD_FUZZ=OFF",
        "-DKIRUNE_SANITIZE=OFF",
        "-DKIRUNE_BUILD_PYTHON=ON",
        "-DKIRUNE_PYTHON_ONLY_EXECUTABLE=ON",
        f"-DPython_EXECUTABLE={sys.executable}",
        f"-DKIRUNE_TABLE_PYTHON={sys.executable}",
        f"-DKIRUNE_GAIJI_DESCRIPTIONS={'ON' if descriptions else 'OFF'}",
        "-DKIRUNE_PYTHON_INSTALL_DIR=.",
    ]
    _run("CMake configure", configure, hint)
    _run("CMake build", [cmake, "--build", build_dir], hint)
    _run("CMake install", [cmake, "--install", build_dir, "--component", "python", "--prefix", staging], hint)
    module = staging / "kirune_py" / ("__init__" + sysconfig.get_config_var("EXT_SUFFIX"))
    if not module.is_file():
        raise BuildFailed(f"the install step did not produce {module.relative_to(staging)}")


# ----------------------------------------------------------------- archives

def _timestamp():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    return int(epoch) if epoch else None


def _record_hash(data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"sha256={digest}"


def _write_wheel(path, files):
    """Writes `files` ([(archive name, bytes, executable)], the .dist-info ones
    last) and a RECORD of them into the wheel at `path`."""
    epoch = _timestamp()
    date_time = time.gmtime(max(epoch, 315532800))[:6] if epoch is not None else (1980, 1, 1, 0, 0, 0)
    record_name = next(n for n, _, _ in files if n.endswith(".dist-info/METADATA")).replace("METADATA", "RECORD")
    record = io.StringIO()
    writer = csv.writer(record, lineterminator="\n")
    for name, data, _ in files:
        writer.writerow([name, _record_hash(data), len(data)])
    writer.writerow([record_name, "", ""])
    entries = files + [(record_name, record.getvalue().encode("utf-8"), False)]
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for name, data, executable in entries:
            info = zipfile.ZipInfo(name, date_time)
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)


def _dist_info_files(meta, tag):
    dist_info = f"{meta.dist}.dist-info"
    wheel = (f"Wheel-Version: 1.0\nGenerator: {BACKEND} {meta.version}\n"
             f"Root-Is-Purelib: false\nTag: {tag}\n")
    files = [(f"{dist_info}/METADATA", meta.text(meta.license).encode("utf-8"), False),
             (f"{dist_info}/WHEEL", wheel.encode("utf-8"), False)]
    files += [(f"{dist_info}/licenses/{f}", (ROOT / f).read_bytes(), False) for f in meta.license_files]
    return files


def _sdist_members(required=()):
    """The tracked files of the source tree (git), or, outside a git checkout
    (an unpacked sdist), every file but build output and local clutter; and
    the `required` files (the licence files) in either case."""
    if (ROOT / ".git").exists() and shutil.which("git"):
        listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], capture_output=True)
        if listed.returncode == 0:
            names = {n for n in listed.stdout.decode("utf-8").split("\0") if n} | set(required)
            return sorted(n for n in names if (ROOT / n).is_file())
    skipped_anywhere = {".git", "node_modules", "__pycache__"}
    skipped_at_top = {"build", "dist", ".venv", "work"}
    members = []
    for directory, dirs, files in os.walk(ROOT):
        top = Path(directory) == ROOT
        dirs[:] = sorted(d for d in dirs if d not in skipped_anywhere and not (top and d in skipped_at_top))
        for f in files:
            name = (Path(directory) / f).relative_to(ROOT).as_posix()
            if name != "PKG-INFO":
                members.append(name)
    return sorted(set(members) | set(required))


# ----------------------------------------------------------------- hooks

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    tag = _wheel_tag()
    descriptions, _ = _settings(config_settings)
    meta = _Metadata(descriptions)
    for name, data, _ in _dist_info_files(meta, tag):
        target = Path(metadata_directory) / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
    return f"{meta.dist}.dist-info"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    tag = _wheel_tag()
    descriptions, build_dir = _settings(config_settings)
    meta = _Metadata(descriptions)
    with tempfile.TemporaryDirectory(prefix="kirune-wheel-") as scratch:
        staging = Path(scratch) / "staging"
        _build_module(build_dir or Path(scratch) / "cmake", staging, descriptions, kept=build_dir is not None)
        files = []
        for path in sorted(p for p in staging.rglob("*") if p.is_file()):
            name = path.relative_to(staging).as_posix()
            files.append((name, path.read_bytes(), name.endswith(".so") or os.access(path, os.X_OK)))
        files += _dist_info_files(meta, tag)
        wheel_name = f"{meta.dist}-{tag}.whl"
        _write_wheel(Path(wheel_directory) / wheel_name, files)
    print(f"{BACKEND}: wrote {wheel_name}", file=sys.stderr)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    _settings(config_settings)
    meta = _Metadata(True)
    epoch = _timestamp()
    top = meta.dist
    sdist_name = f"{top}.tar.gz"

    def add(archive, name, data, mode, mtime):
        info = tarfile.TarInfo(f"{top}/{name}")
        info.size, info.mode, info.mtime = len(data), mode, mtime
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        archive.addfile(info, io.BytesIO(data))

    pkg_info = meta.text(meta.sdist_license, dynamic=["License-Expression"]).encode("utf-8")
    with tarfile.open(Path(sdist_directory) / sdist_name, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        add(archive, "PKG-INFO", pkg_info, 0o644, epoch if epoch is not None else int(time.time()))
        for name in _sdist_members(meta.license_files):
            path = ROOT / name
            st = path.stat()
            mode = 0o755 if st.st_mode & 0o111 else 0o644
            add(archive, name, path.read_bytes(), mode, epoch if epoch is not None else int(st.st_mtime))
    return sdist_name
