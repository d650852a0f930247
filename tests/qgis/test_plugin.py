"""The QGIS plugin in real QGIS (PyQGIS, headless): the provider and its
algorithm registered, conversions of a CSV and an archive read back through
QGIS, a failure with the command line's message, cancel, and a missing
command line.

    QT_QPA_PLATFORM=offscreen PATH=build/cli:$PATH \\
        /usr/bin/python3 tests/qgis/test_plugin.py
"""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXAMPLES = os.path.join(ROOT, "examples")

from qgis.core import (  # noqa: E402
    QgsApplication,
    QgsProcessingException,
    QgsProcessingFeedback,
    QgsProject,
    QgsVectorLayer,
)

QgsApplication.setPrefixPath("/usr", True)
APP = QgsApplication([], False)
APP.initQgis()
sys.path.append("/usr/share/qgis/python/plugins")
from processing.core.Processing import Processing  # noqa: E402

Processing.initialize()
import processing  # noqa: E402

sys.path.insert(0, os.environ.get("VARNOLT_PLUGIN_DIR", os.path.join(ROOT, "qgis")))
import varnolt  # noqa: E402

PLUGIN = varnolt.classFactory(None)
PLUGIN.initProcessing()


def layer(path):
    result = QgsVectorLayer(path, "layer", "ogr")
    assert result.isValid(), path
    return result


class CancelAtFirstReport(QgsProcessingFeedback):
    def __init__(self):
        super().__init__()
        self.reports = 0

    def setProgress(self, progress):  # noqa: N802
        self.reports += 1
        if self.reports == 1:
            self.cancel()
        super().setProgress(progress)


class Recorded(QgsProcessingFeedback):
    """Every text the algorithm writes to QGIS's log."""

    def __init__(self):
        super().__init__()
        self.texts = []

    def pushInfo(self, info):  # noqa: N802
        self.texts.append(info)
        super().pushInfo(info)

    def pushWarning(self, warning):  # noqa: N802
        self.texts.append(warning)
        super().pushWarning(warning)

    def reportError(self, error, fatalError=False):  # noqa: N802, N803
        self.texts.append(error)
        super().reportError(error, fatalError)


class CancelAtTheEnd(QgsProcessingFeedback):
    """Cancel pressed when the bar reaches 100 %, as the run moves to its
    index, its flushes and its commit."""

    def setProgress(self, progress):  # noqa: N802
        if progress >= 100:
            self.cancel()
        super().setProgress(progress)


class RecordedProgress(QgsProcessingFeedback):
    """Every figure the algorithm gives QGIS's bar."""

    def __init__(self):
        super().__init__()
        self.figures = []

    def setProgress(self, progress):  # noqa: N802
        self.figures.append(progress)
        super().setProgress(progress)


class PluginTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varnolt-qgis-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def files(self):
        return sorted(os.listdir(self.dir))

    def test_provider_and_algorithm_are_registered(self):
        provider = QgsApplication.processingRegistry().providerById("varnolt")
        self.assertIsNotNone(provider)
        self.assertEqual(provider.name(), "varnolt (位置参照情報)")
        algorithm = QgsApplication.processingRegistry().algorithmById("varnolt:convert")
        self.assertIsNotNone(algorithm)
        self.assertEqual(algorithm.displayName(), "位置参照情報を変換")
        names = [p.name() for p in algorithm.parameterDefinitions()]
        self.assertEqual(names, ["INPUTS", "XY", "DATUM", "OUTPUT"])
        matcher = QgsApplication.processingRegistry().algorithmById("varnolt:match")
        names = [p.name() for p in matcher.parameterDefinitions()]
        self.assertEqual(names, ["INPUT", "FIELD", "REFERENCES", "REFERENCE_FILES", "OUTPUT"])
        # Found by a search of the toolbox in either language, in a group.
        self.assertEqual(matcher.group(), "アドレスマッチング (ジオコーディング)")
        for word in ("ジオコーディング", "アドレスマッチング", "geocoding", "住所"):
            self.assertIn(word, matcher.tags())

    def test_addresses_of_a_table_are_placed_into_each_format(self):
        algorithm = QgsApplication.processingRegistry().algorithmById("varnolt:match")
        self.assertIsNotNone(algorithm)
        self.assertEqual(algorithm.displayName(), "住所から位置を求める")
        reference = processing.run(
            "varnolt:convert",
            {
                "INPUTS": [
                    os.path.join(EXAMPLES, "fukushima-sample.zip"),
                    os.path.join(EXAMPLES, "fukushima-town-sample.zip"),
                ],
                "OUTPUT": self.path("reference.gpkg"),
            },
        )
        references = [layer(f"{self.path('reference.gpkg')}|layername={table}")
                      for table in ("reference_gaiku", "reference_ooaza")]
        table = QgsVectorLayer("None?field=id:integer&field=所在地:string", "list", "memory")
        provider = table.dataProvider()
        from qgis.core import QgsFeature

        for number, address in ((1, "福島県福島市飯野町字東１２番地"), (2, "どこにもない")):
            feature = QgsFeature(table.fields())
            feature.setAttributes([number, address])
            provider.addFeature(feature)
        self.assertTrue(reference["OUTPUT"])
        for output in ("placed.gpkg", "placed.shp"):
            with self.subTest(output=output):
                result = processing.run(
                    "varnolt:match",
                    {
                        "INPUT": table,
                        "FIELD": ["所在地"],
                        "REFERENCES": references,
                        "OUTPUT": self.path(output),
                    },
                )
                read = layer(result["OUTPUT"])
                # Every row, the one not placed without a point.
                self.assertEqual(read.featureCount(), 2)
                placed = [f for f in read.getFeatures() if f["id"] == 1][0]
                self.assertEqual(placed["level"], 4)
                self.assertEqual(placed["town"], "飯野町字東")
                self.assertAlmostEqual(placed.geometry().asPoint().x(), 140.481234, 5)
                self.assertEqual(read.crs().authid(), "EPSG:4612")
                missed = [f for f in read.getFeatures() if f["id"] == 2][0]
                self.assertEqual(missed["level"], 0)
                # No point: none, or an empty one (as QGIS's writer puts it).
                self.assertTrue(not missed.hasGeometry() or missed.geometry().isEmpty())

    def test_the_tables_types_are_kept_and_the_downloads_serve_as_they_are(self):
        from qgis.core import QgsFeature
        from qgis.PyQt.QtCore import QDate, QVariant

        table = QgsVectorLayer(
            "None?field=No:integer&field=開設日:date&field=定員:integer&field=比率:double"
            "&field=市区町村:string&field=番地:string",
            "施設一覧",
            "memory",
        )
        feature = QgsFeature(table.fields())
        feature.setAttributes([7, QDate(2024, 4, 1), 60, 0.5, "福島市", "飯野町字東12"])
        table.dataProvider().addFeature(feature)
        project = QgsProject.instance()
        project.removeAllMapLayers()
        processing.runAndLoadResults(
            "varnolt:match",
            {
                "INPUT": table,
                "FIELD": ["市区町村", "番地"],
                "REFERENCE_FILES": [
                    os.path.join(EXAMPLES, "fukushima-sample.zip"),
                    os.path.join(EXAMPLES, "fukushima-town-sample.zip"),
                ],
                "OUTPUT": self.path("typed.gpkg"),
            },
        )
        loaded = list(project.mapLayers().values())
        self.assertEqual([lay.name() for lay in loaded], ["施設一覧"])
        read = loaded[0]
        types = {f.name(): f.type() for f in read.fields()}
        self.assertEqual(types["No"], QVariant.Int)
        self.assertEqual(types["開設日"], QVariant.Date)
        self.assertEqual(types["定員"], QVariant.Int)
        self.assertEqual(types["比率"], QVariant.Double)
        self.assertEqual(types["lat"], QVariant.Double)
        self.assertEqual(types["lon"], QVariant.Double)
        self.assertEqual(types["level"], QVariant.Int)
        self.assertEqual(types["code"], QVariant.String)
        row = next(read.getFeatures())
        self.assertEqual(row["No"], 7)
        self.assertEqual(row["開設日"], QDate(2024, 4, 1))
        self.assertEqual(row["定員"], 60)
        self.assertEqual(row["level"], 4)
        self.assertEqual(row["code"], "072010102000")
        self.assertAlmostEqual(row["lat"], 37.712345, 6)
        project.removeAllMapLayers()

    def test_points_are_named_in_any_system_and_keep_their_place(self):
        from qgis.core import (QgsCoordinateReferenceSystem, QgsCoordinateTransform,
                               QgsFeature, QgsGeometry, QgsPointXY)
        from qgis.PyQt.QtCore import QDate, QVariant

        algorithm = QgsApplication.processingRegistry().algorithmById("varnolt:reverse")
        self.assertEqual(algorithm.displayName(), "位置から住所を求める")
        self.assertIn("逆ジオコーディング", algorithm.tags())
        downloads = [os.path.join(EXAMPLES, "fukushima-sample.zip"),
                     os.path.join(EXAMPLES, "fukushima-town-sample.zip")]
        geographic = QgsCoordinateReferenceSystem("EPSG:4612")
        # The same point in latitude and longitude and in plane zone IX.
        for authid in ("EPSG:4612", "EPSG:2451"):
            with self.subTest(crs=authid):
                crs = QgsCoordinateReferenceSystem(authid)
                points = QgsVectorLayer(
                    f"Point?crs={authid}&field=No:integer&field=調査日:date", "調査地点", "memory")
                to = QgsCoordinateTransform(geographic, crs, QgsProject.instance())
                at = to.transform(QgsPointXY(140.481240, 37.712350))
                feature = QgsFeature(points.fields())
                feature.setAttributes([3, QDate(2024, 5, 1)])
                feature.setGeometry(QgsGeometry.fromPointXY(at))
                points.dataProvider().addFeature(feature)
                result = processing.run(
                    "varnolt:reverse",
                    {"INPUT": points, "REFERENCE_FILES": downloads, "MAX_DISTANCE": 100,
                     "OUTPUT": self.path(f"named-{authid[5:]}.gpkg")})
                read = layer(result["OUTPUT"])
                self.assertEqual(read.crs().authid(), authid)
                types = {f.name(): f.type() for f in read.fields()}
                self.assertEqual(types["No"], QVariant.Int)
                self.assertEqual(types["調査日"], QVariant.Date)
                self.assertEqual(types["level"], QVariant.Int)
                self.assertEqual(types["dist_m"], QVariant.Double)
                row = next(read.getFeatures())
                self.assertEqual(row["level"], 4)
                self.assertEqual(row["town"], "飯野町字東")
                self.assertEqual(row["address"], "福島県福島市飯野町字東12番")
                self.assertLess(row["dist_m"], 2.0)
                self.assertAlmostEqual(row.geometry().asPoint().x(), at.x(), 6)

    def test_a_csv_and_an_archive_into_each_format(self):
        inputs = [
            os.path.join(EXAMPLES, "13_sample.csv"),
            os.path.join(EXAMPLES, "fukushima-sample.zip"),
        ]
        for output in ("japan.gpkg", "japan.shp"):
            with self.subTest(output=output):
                result = processing.run(
                    "varnolt:convert", {"INPUTS": inputs, "OUTPUT": self.path(output)}
                )
                read = layer(result["OUTPUT"])
                self.assertEqual(read.crs().authid(), "EPSG:4612")
                fields = [f.name() for f in read.fields()]
                for name in ("no", "ken", "city", "ooaza", "ido", "keido"):
                    self.assertIn(name, fields)
                numbers = sorted(f["no"] for f in read.getFeatures())
                self.assertEqual(numbers, list(range(1, read.featureCount() + 1)))
                self.assertGreater(read.featureCount(), 10)
                # The original layout's texts keep their quotes, byte for byte.
                kens = {f["ken"].strip('"') for f in read.getFeatures()}
                self.assertTrue({"東京都", "福島県"} <= kens, kens)

    def test_both_levels_load_as_a_layer_each(self):
        inputs = [
            os.path.join(EXAMPLES, "fukushima-sample.zip"),
            os.path.join(EXAMPLES, "fukushima-town-sample.zip"),
        ]
        project = QgsProject.instance()
        project.removeAllMapLayers()
        processing.runAndLoadResults(
            "varnolt:convert", {"INPUTS": inputs, "OUTPUT": self.path("both.gpkg")}
        )
        loaded = {lay.name(): lay for lay in project.mapLayers().values()}
        self.assertEqual(sorted(loaded), ["both_gaiku", "both_ooaza"])
        towns = loaded["both_ooaza"]
        self.assertEqual(towns.featureCount(), 7)
        self.assertEqual(towns.crs().authid(), "EPSG:4612")
        first = next(towns.getFeatures())
        self.assertEqual(first["ken_cd"], "07")
        self.assertEqual(first["ooaza"], "大町")
        self.assertEqual(loaded["both_gaiku"].featureCount(), 7)  # one line at 0
        project.removeAllMapLayers()
        # One level keeps the one layer of the output's name.
        result = processing.run(
            "varnolt:convert", {"INPUTS": inputs[1:], "OUTPUT": self.path("t.shp")}
        )
        self.assertEqual(layer(result["OUTPUT"]).featureCount(), 7)

    def test_the_registrys_kinds_load_as_a_layer_each_with_their_names(self):
        # The Address Base Registry's sample: a folder of position files and
        # the masters that name them.
        project = QgsProject.instance()
        project.removeAllMapLayers()
        processing.runAndLoadResults(
            "varnolt:convert",
            {
                "INPUTS": [os.path.join(EXAMPLES, "registry")],
                "OUTPUT": self.path("abr.gpkg"),
            },
        )
        loaded = {lay.name(): lay for lay in project.mapLayers().values()}
        self.assertEqual(sorted(loaded), ["abr_machiaza", "abr_rsdt"])
        houses = loaded["abr_rsdt"]
        self.assertEqual(houses.featureCount(), 12)
        self.assertEqual(houses.crs().authid(), "EPSG:6668")
        first = next(houses.getFeatures())
        self.assertEqual(first["address"], "東京都千代田区霞が関一丁目1番1号")
        self.assertEqual(first["lg_code"], "131016")
        self.assertTrue(float(first["dist_m"]) < 5000)
        project.removeAllMapLayers()

    def test_the_bar_rises_by_the_share_of_bytes_read(self):
        # A small file, a large one and an archive: the bar never jumps
        # ahead at an input's end, nor back at the next one's start.
        with open(os.path.join(EXAMPLES, "13_sample.csv"), "rb") as f:
            sample = f.read()
        header, _, rows = sample.partition(b"\r\n")
        with open(self.path("large.csv"), "wb") as f:
            f.write(header + b"\r\n" + rows * 40000)
        inputs = [
            os.path.join(EXAMPLES, "13_sample.csv"),
            self.path("large.csv"),
            os.path.join(EXAMPLES, "fukushima-sample.zip"),
        ]
        feedback = RecordedProgress()
        processing.run(
            "varnolt:convert",
            {"INPUTS": inputs, "OUTPUT": self.path("bar.gpkg")},
            feedback=feedback,
        )
        figures = feedback.figures
        self.assertGreater(len(figures), 3, figures)
        self.assertEqual(figures, sorted(figures), figures)
        # The small first file is a sliver of the whole, not a third.
        self.assertLess(figures[0], 5, figures)
        self.assertEqual(figures[-1], 100, figures)

    def test_plane_coordinates_declare_the_zone(self):
        result = processing.run(
            "varnolt:convert",
            {
                "INPUTS": [os.path.join(EXAMPLES, "13_sample.csv")],
                "XY": True,
                "DATUM": 1,
                "OUTPUT": self.path("xy.gpkg"),
            },
        )
        # Tokyo's sample is in zone 9: JGD2011 / Japan Plane Rectangular CS IX.
        self.assertEqual(layer(result["OUTPUT"]).crs().authid(), "EPSG:6677")

    def test_a_bad_coordinate_fails_with_the_message_and_writes_nothing(self):
        bad = self.path("bad.csv")
        with open(os.path.join(EXAMPLES, "13_sample.csv"), "rb") as f:
            header = f.readline()
        with open(bad, "wb") as f:
            f.write(header + b"a,b,c,d,1,9,1,2,35.5,abc,1,1,0,0\r\n")
        with self.assertRaises(QgsProcessingException) as failure:
            processing.run("varnolt:convert", {"INPUTS": [bad], "OUTPUT": self.path("out.gpkg")})
        self.assertIn("'abc' は浮動小数点数ではありません", str(failure.exception))
        self.assertEqual(self.files(), ["bad.csv"])

    def test_the_error_is_logged_once(self):
        bad = self.path("bad.csv")
        with open(bad, "wb") as f:
            f.write(b"h\r\na,b,c,1,9,1,2,35.5,abc,0,1,0,0\r\n")
        feedback = Recorded()
        with self.assertRaises(QgsProcessingException) as failure:
            processing.run(
                "varnolt:convert",
                {"INPUTS": [bad], "OUTPUT": self.path("out.gpkg")},
                feedback=feedback,
            )
        message = "'abc' は浮動小数点数ではありません"
        # QGIS logs the exception's text: the log repeats it nowhere else.
        self.assertIn(message, str(failure.exception))
        self.assertEqual(sum(message in t for t in feedback.texts), 0, feedback.texts)

    def test_a_name_picks_the_format_the_command_lines_pick(self):
        # The table varnolt-cli's and varnolt-match's tests read: a name
        # that picks a layer's format picks it here too, and any other is
        # written as a GeoPackage.
        from varnolt import cli
        table = os.path.join(os.path.dirname(__file__), "..", "data",
                             "output_names.tsv")
        names = 0
        with open(table, encoding="utf-8") as rows:
            for row in rows:
                row = row.rstrip("\n")
                if not row or row.startswith("#"):
                    continue
                name, format_ = row.split("\t")
                if format_ in ("Csv", "Workbook"):
                    continue  # a list of addresses, not a layer
                written = cli.output_file(name)
                extension = {"Shapefile": ".shp"}.get(format_, ".gpkg")
                self.assertTrue(written.endswith(extension), (name, written))
                names += 1
        self.assertGreater(names, 5)

    def test_only_files_are_offered_and_the_file_written_is_returned(self):
        algorithm = QgsApplication.processingRegistry().algorithmById("varnolt:convert")
        self.assertFalse(algorithm.parameterDefinition("OUTPUT").supportsNonFileBasedOutput())
        self.assertFalse(algorithm.provider().supportsNonFileBasedOutput())
        sample = [os.path.join(EXAMPLES, "13_sample.csv")]
        # An upper-case extension: the command line writes it in lower case.
        result = processing.run("varnolt:convert", {"INPUTS": sample, "OUTPUT": self.path("UP.SHP")})
        self.assertEqual(result["OUTPUT"], self.path("UP.shp"))
        self.assertTrue(layer(result["OUTPUT"]).featureCount() > 0)
        # A table inside a GeoPackage ("GeoPackage に保存…"), and a memory
        # layer, are refused, and write nothing anywhere.
        before = set(os.listdir(os.getcwd()))
        for destination, says in (
            (f"ogr:dbname='{self.path('named.gpkg')}' table=\"東京\" (geom)", "テーブルとしては保存できません"),
            ("memory:", "ファイルではありません"),
        ):
            with self.subTest(destination=destination):
                with self.assertRaises(QgsProcessingException) as failure:
                    processing.run("varnolt:convert", {"INPUTS": sample, "OUTPUT": destination})
                self.assertIn(says, str(failure.exception))
        self.assertEqual(set(os.listdir(os.getcwd())), before)
        self.assertFalse(os.path.exists(self.path("named.gpkg")))

    def test_cancel_leaves_every_file_as_it_was(self):
        with open(os.path.join(EXAMPLES, "13_sample.csv"), "rb") as f:
            lines = f.readlines()
        big = self.path("big.csv")
        with open(big, "wb") as f:
            f.write(lines[0])
            f.write(lines[1] * 1_000_000)
        feedback = CancelAtFirstReport()
        processing.run(
            "varnolt:convert",
            {"INPUTS": [big], "OUTPUT": self.path("out.gpkg")},
            feedback=feedback,
        )
        self.assertTrue(feedback.isCanceled())
        self.assertEqual(self.files(), ["big.csv"])

    def test_a_cancel_at_the_end_reports_what_happened_to_the_layer(self):
        with open(os.path.join(EXAMPLES, "13_sample.csv"), "rb") as f:
            lines = f.readlines()
        big = self.path("big.csv")
        with open(big, "wb") as f:
            f.write(lines[0])
            f.write(lines[1] * 600_000)
        earlier = self.path("out.gpkg")
        processing.run("varnolt:convert", {"INPUTS": [os.path.join(EXAMPLES, "13_sample.csv")], "OUTPUT": earlier})
        earlier_count = layer(earlier).featureCount()
        outcomes = set()
        for _ in range(3):
            feedback = CancelAtTheEnd()
            result = processing.run("varnolt:convert", {"INPUTS": [big], "OUTPUT": earlier}, feedback=feedback)
            self.assertTrue(feedback.isCanceled())
            count = layer(earlier).featureCount()
            if result:
                # "Written": the whole new layer is there.
                self.assertEqual(result["OUTPUT"], earlier)
                self.assertEqual(count, 600_000)
                outcomes.add("written")
            else:
                # "Nothing changed": the earlier layer is there.
                self.assertEqual(count, earlier_count)
                outcomes.add("stopped")
            self.assertEqual(sorted(n for n in self.files() if "~" in n), [])
            processing.run("varnolt:convert", {"INPUTS": [os.path.join(EXAMPLES, "13_sample.csv")], "OUTPUT": earlier})
        self.assertTrue(outcomes)

    def failure_with_cli_at(self, configured):
        """The failure of a conversion with the command line's path set to
        `configured`."""
        os.environ["VARNOLT_CLI_PATH"] = configured
        try:
            with self.assertRaises(QgsProcessingException) as failure:
                processing.run(
                    "varnolt:convert",
                    {
                        "INPUTS": [os.path.join(EXAMPLES, "13_sample.csv")],
                        "OUTPUT": self.path("out.gpkg"),
                    },
                )
        finally:
            del os.environ["VARNOLT_CLI_PATH"]
        return str(failure.exception)

    def test_a_layer_held_by_this_qgis_is_named_as_such(self):
        # On Windows a layer in the project holds its GeoPackage open, and
        # varnolt-cli reports another program: here a stand-in says so.
        output = self.path("out.gpkg")
        processing.run(
            "varnolt:convert",
            {"INPUTS": [os.path.join(EXAMPLES, "13_sample.csv")], "OUTPUT": output},
        )
        stand_in = self.path("varnolt-cli")
        with open(stand_in, "w", encoding="utf-8") as f:
            f.write(
                "#!/bin/sh\n"
                f"echo \"varnolt-cli: {output}: 'out.gpkg' は別のプログラムが"
                "開いています。QGIS などでこのファイルを閉じてから、もう一度"
                "実行してください\" >&2\nexit 1\n"
            )
        os.chmod(stand_in, 0o755)
        self.assertIn("は別のプログラムが開いています", self.failure_with_cli_at(stand_in))
        held = QgsVectorLayer(output, "held", "ogr")
        self.assertTrue(held.isValid())
        QgsProject.instance().addMapLayer(held)
        try:
            failure = self.failure_with_cli_at(stand_in)
        finally:
            QgsProject.instance().removeAllMapLayers()
        self.assertIn("'out.gpkg' はこの QGIS のプロジェクトにレイヤとして", failure)
        self.assertIn("レイヤパネルでそのレイヤを削除してから", failure)

    def test_a_missing_command_line_says_how_to_install_it(self):
        failure = self.failure_with_cli_at(self.path("no-such-program"))
        self.assertIn("varnolt-cli が見つかりません", failure)

    def test_a_configured_path_that_is_no_program_says_how_to_install_it(self):
        text = self.path("varnolt-cli")
        with open(text, "w", encoding="utf-8") as f:
            f.write("not a program\n")
        os.chmod(text, 0o644)
        folder = self.path("folder")
        os.mkdir(folder)
        for configured in (text, folder):
            with self.subTest(configured=configured):
                failure = self.failure_with_cli_at(configured)
                self.assertIn("varnolt-cli が見つかりません", failure)
        # An executable file that is no program: the system refuses it.
        os.chmod(text, 0o755)
        self.assertIn("varnolt-cli が見つかりません", self.failure_with_cli_at(text))

    def test_the_command_line_is_found_where_the_installer_put_it(self):
        from unittest import mock

        from varnolt import cli

        def program(folder):
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, "varnolt-cli.exe")
            with open(path, "w", encoding="utf-8") as f:
                f.write("")
            return path

        recorded = self.path("recorded")
        default = self.path("default")
        on_path = "/usr/bin/varnolt-cli"
        environment = {k: v for k, v in os.environ.items() if k != "VARNOLT_CLI_PATH"}
        with mock.patch.dict(os.environ, environment, clear=True), mock.patch.object(
            cli, "registry_folders", return_value=[recorded]
        ), mock.patch.object(cli, "default_folders", return_value=[default]), mock.patch.object(
            cli.shutil, "which", return_value=on_path
        ):
            # Nothing installed: PATH.
            self.assertEqual(cli.find_cli(windows=True), on_path)
            # The default folder, and before it the folder the registry names.
            self.assertEqual(cli.find_cli(windows=True), on_path)
            in_default = program(default)
            self.assertEqual(cli.find_cli(windows=True), in_default)
            in_recorded = program(recorded)
            self.assertEqual(cli.find_cli(windows=True), in_recorded)
            # Elsewhere than Windows, PATH alone.
            self.assertEqual(cli.find_cli(windows=False), on_path)
            # The path set in Processing's options comes before all.
            os.environ["VARNOLT_CLI_PATH"] = sys.executable
            self.assertEqual(cli.find_cli(windows=True), sys.executable)
        # Without its mocks the registry is read only on Windows.
        if sys.platform != "win32":
            self.assertEqual(cli.registry_folders(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
