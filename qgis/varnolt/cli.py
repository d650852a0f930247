"""Finding and running varnolt-cli, the program that converts.

The conversion runs in a process of its own, so that nothing it meets can
take QGIS down. Its progress comes as lines on standard error, in the form
of ``varnolt-cli --progress=plain``::

    progress INPUT/INPUTS PERCENT RECORDS NAME
"""

import contextlib
import os
import queue
import re
import shutil
import subprocess
import sqlite3
import sys
import threading
import urllib.parse

from . import messages

CLI_SETTING = "VARNOLT_CLI_PATH"

# Where the Windows installer records its folder (the user's install
# first, then the machine's), and where it installs by default.
REGISTRY_KEY = r"Software\varnolt"
REGISTRY_VALUE = "InstallDir"
PROGRAM = "varnolt-cli.exe"


def registry_folders():
    """The install folders the Windows installer recorded, the user's
    first; none elsewhere."""
    if sys.platform != "win32":
        return []
    import winreg

    folders = []
    for root in (winreg.HKEY_CURRENT_USER, winreg.HKEY_LOCAL_MACHINE):
        try:
            with winreg.OpenKey(root, REGISTRY_KEY) as key:
                folders.append(winreg.QueryValueEx(key, REGISTRY_VALUE)[0])
        except OSError:
            pass
    return folders


def default_folders():
    """The installer's default folders: the user's own programs folder,
    then the machine's."""
    folders = []
    local = os.environ.get("LOCALAPPDATA")
    if local:
        folders.append(os.path.join(local, "Programs", "varnolt"))
    programs = os.environ.get("ProgramFiles")
    if programs:
        folders.append(os.path.join(programs, "varnolt"))
    return folders


def setting_path():
    try:
        from processing.core.ProcessingConfig import ProcessingConfig

        value = ProcessingConfig.getSetting(CLI_SETTING)
    except Exception:  # noqa: BLE001 - Processing not loaded (tests)
        value = None
    return value or os.environ.get(CLI_SETTING, "")


def find_cli(windows=None):
    """The path of varnolt-cli, or None: the path set in Processing's
    options; on Windows the folder the installer recorded, then its default
    folders, then a program shipped inside the plugin (a private build);
    then varnolt-cli on PATH."""
    configured = setting_path()
    if configured:
        is_program = os.path.isfile(configured) and os.access(configured, os.X_OK)
        return configured if is_program else None
    if sys.platform == "win32" if windows is None else windows:
        shipped = os.path.join(os.path.dirname(__file__), "bin")
        for folder in registry_folders() + default_folders() + [shipped]:
            program = os.path.join(folder, PROGRAM)
            if os.path.isfile(program):
                return program
    return shutil.which("varnolt-cli")


def find_match(windows=None):
    """The path of varnolt-match, or None: beside varnolt-cli wherever that
    is found (the two are installed together)."""
    program = find_cli(windows)
    if program is None:
        return None
    folder, name = os.path.split(program)
    extension = ".exe" if name.lower().endswith(".exe") else ""
    beside = os.path.join(folder, "varnolt-match" + extension)
    if os.path.isfile(beside):
        return beside
    return shutil.which("varnolt-match")


def output_file(destination):
    """The file varnolt-cli is to write for a Processing destination: a
    shapefile or a GeoPackage as the name asks (any case, the extension
    written in lower case, as the command line writes it), a GeoPackage for
    any other name. Raises ValueError, with the message, for a destination
    that is no file of its own."""
    if destination.startswith("ogr:"):
        # QGIS's "GeoPackage に保存…": a table added to a GeoPackage, which
        # may hold other tables. varnolt-cli writes a whole file, and would
        # replace them.
        raise ValueError(messages.TABLE_IN_GEOPACKAGE)
    scheme = re.match(r"^([A-Za-z][A-Za-z0-9+.-]+):", destination)
    if scheme is not None:
        # memory:, postgres:, ...: layers that are no files. (A drive
        # letter is one character.)
        raise ValueError(messages.not_a_file(destination))
    stem, extension = os.path.splitext(destination)
    if extension.lower() in (".gpkg", ".shp"):
        return stem + extension.lower()
    return stem + ".gpkg"


def parse_progress(line):
    """(percent, records, name) from a progress line, or None."""
    parts = line.rstrip("\r\n").split(" ", 4)
    if len(parts) != 5 or parts[0] != "progress":
        return None
    try:
        return float(parts[2]), int(parts[3]), parts[4]
    except ValueError:
        return None


def run(arguments, on_progress, is_canceled):
    """Runs varnolt-cli with `arguments` (which hold --progress=plain and
    --stop-on-stdin). Calls on_progress(percent, records, name) for each
    report, and looks at is_canceled() ten times a second, whether or not a
    line arrives; a cancel closes the program's standard input, which stops
    it as Ctrl+C does, on every system, up to the moment its commit begins:
    from there it completes. Returns (exit status, standard output, the
    error lines, whether a cancel was asked). The program writes UTF-8."""
    flags = 0
    if sys.platform == "win32":
        flags = subprocess.CREATE_NO_WINDOW
    with subprocess.Popen(
        arguments,
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        creationflags=flags,
    ) as process:
        lines = queue.Queue()
        output = []

        def read_errors():
            for raw in iter(process.stderr.readline, b""):
                lines.put(raw)
            lines.put(None)

        readers = [
            threading.Thread(target=read_errors, daemon=True),
            threading.Thread(target=lambda: output.append(process.stdout.read()), daemon=True),
        ]
        for reader in readers:
            reader.start()
        errors = []
        canceled = False
        while True:
            try:
                raw = lines.get(timeout=0.1)
            except queue.Empty:
                raw = b""
            if raw is None:
                break
            line = raw.decode("utf-8", errors="replace")
            report = parse_progress(line)
            if report is not None:
                on_progress(*report)
            elif line.strip():
                errors.append(line.rstrip("\r\n"))
            if not canceled and is_canceled():
                canceled = True
                try:
                    process.stdin.close()
                except OSError:  # it has ended already
                    pass
        for reader in readers:
            reader.join()
        status = process.wait()
    out = b"".join(output).decode("utf-8", errors="replace")
    return status, out, errors, canceled


def geopackage_tables(path):
    """The feature tables of the GeoPackage `path`, in the order they were
    written; none for another file."""
    if not path.lower().endswith(".gpkg") or not os.path.exists(path):
        return []
    with contextlib.closing(
        sqlite3.connect(f"file:{urllib.parse.quote(path)}?mode=ro", uri=True)
    ) as db:
        rows = db.execute(
            "SELECT table_name FROM gpkg_contents "
            "WHERE data_type = 'features' ORDER BY rowid"
        ).fetchall()
    return [row[0] for row in rows]
