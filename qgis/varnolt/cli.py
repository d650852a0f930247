"""Finding and running varnolt-cli, the program that converts.

The conversion runs in a process of its own, so that nothing it meets can
take QGIS down. Its progress comes as lines on standard error, in the form
of ``varnolt-cli --progress=plain``::

    progress INPUT/INPUTS PERCENT RECORDS NAME
"""

import os
import re
import shutil
import subprocess
import sys

CLI_SETTING = "VARNOLT_CLI_PATH"

INSTALL_HINT = (
    "varnolt-cli が見つかりません。Linux では varnolt パッケージを入れてください "
    "(sudo apt install ./varnolt_VERSION_amd64.deb)。Windows では Windows 版の "
    "プラグイン ZIP から入れ直すか、Processing のオプション (プロバイダー → "
    "varnolt) で varnolt-cli.exe のパスを設定してください。 / varnolt-cli was "
    "not found: install the varnolt package, or set its path in Processing's "
    "options (Providers → varnolt)."
)


def setting_path():
    try:
        from processing.core.ProcessingConfig import ProcessingConfig

        value = ProcessingConfig.getSetting(CLI_SETTING)
    except Exception:  # noqa: BLE001 - Processing not loaded (tests)
        value = None
    return value or os.environ.get(CLI_SETTING, "")


def find_cli():
    """The path of varnolt-cli, or None: the path set in Processing's
    options, then the program shipped inside the plugin (Windows), then
    varnolt-cli on PATH."""
    configured = setting_path()
    if configured:
        is_program = os.path.isfile(configured) and os.access(configured, os.X_OK)
        return configured if is_program else None
    if sys.platform == "win32":
        shipped = os.path.join(os.path.dirname(__file__), "bin", "varnolt-cli.exe")
        if os.path.isfile(shipped):
            return shipped
    return shutil.which("varnolt-cli")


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
        raise ValueError(
            "GeoPackage の中のテーブルとしては保存できません (varnolt は "
            "GeoPackage をファイルごと書き換えるため、ほかのテーブルが"
            "失われます)。「ファイルに保存…」で .gpkg か .shp のファイル名を"
            "指定してください"
        )
    scheme = re.match(r"^([A-Za-z][A-Za-z0-9+.-]+):", destination)
    if scheme is not None:
        # memory:, postgres:, ...: layers that are no files. (A drive
        # letter is one character.)
        raise ValueError(
            f"出力先 '{destination}' はファイルではありません。"
            "「ファイルに保存…」で .gpkg か .shp のファイル名を指定してください"
        )
    stem, extension = os.path.splitext(destination)
    if extension.lower() in (".gpkg", ".shp"):
        return stem + extension.lower()
    return stem + ".gpkg"


def console_encoding():
    # varnolt-cli writes the ANSI code page (932) on Windows, UTF-8 elsewhere.
    return "cp932" if sys.platform == "win32" else "utf-8"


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
    """Runs varnolt-cli with `arguments`. Calls on_progress(percent, records,
    name) for each report; stops the process when is_canceled() turns true.
    Returns (exit status, standard output, the error lines), or None when
    canceled."""
    flags = 0
    if sys.platform == "win32":
        flags = subprocess.CREATE_NO_WINDOW
    with subprocess.Popen(
        arguments,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        creationflags=flags,
    ) as process:
        errors = []
        encoding = console_encoding()
        canceled = False
        for raw in iter(process.stderr.readline, b""):
            line = raw.decode(encoding, errors="replace")
            report = parse_progress(line)
            if report is not None:
                on_progress(*report)
            elif line.strip():
                errors.append(line.rstrip("\r\n"))
            if is_canceled():
                # SIGTERM: the run stops at its next report and removes what
                # it wrote; on Windows the process ends, and the next run
                # removes what it left. The layer is as it was either way.
                canceled = True
                process.terminate()
                break
        out = process.stdout.read().decode(encoding, errors="replace")
        status = process.wait()
    if canceled:
        return None
    return status, out, errors
