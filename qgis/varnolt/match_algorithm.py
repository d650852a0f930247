"""「住所から位置を求める」: varnolt:match."""

import csv
import os
import tempfile

from qgis.core import (
    Qgis,
    QgsCoordinateReferenceSystem,
    QgsFeature,
    QgsField,
    QgsFields,
    QgsGeometry,
    QgsPointXY,
    QgsProcessing,
    QgsProcessingAlgorithm,
    QgsProcessingException,
    QgsProcessingParameterFeatureSource,
    QgsProcessingParameterField,
    QgsProcessingParameterMultipleLayers,
    QgsProcessingParameterVectorDestination,
    QgsVectorFileWriter,
    QgsVectorLayer,
    QgsWkbTypes,
)
from qgis.PyQt.QtCore import QDate, QDateTime, QTime, QVariant

from . import cli, messages
from .algorithm import finish

# The columns varnolt-match adds, and the type each is written as.
ADDED = (
    ("lat", "Double"),
    ("lon", "Double"),
    ("level", "Int"),
    ("pref", "String"),
    ("city", "String"),
    ("town", "String"),
    ("block", "String"),
    ("code", "String"),
    ("cands", "Int"),
    ("house", "String"),
    ("address", "String"),
    ("rest", "String"),
    ("old_city", "String"),
)


def source_type(name):
    """Processing's source type `name` ("VectorPoint"): Qgis.ProcessingSourceType
    from QGIS 3.36 on (the QgsProcessing.Type… names are gone in QGIS 4)."""
    types = getattr(Qgis, "ProcessingSourceType", None)
    if types is not None:
        return getattr(types, name)
    return getattr(QgsProcessing, "Type" + name)


def field_parameter_type(name):
    """A field parameter's data type ("String"), likewise."""
    types = getattr(Qgis, "ProcessingFieldParameterDataType", None)
    if types is not None:
        return getattr(types, name)
    return getattr(QgsProcessingParameterField, name)


def new_field(name, kind):
    """A field of type `kind` ("Double", "Int", "String"): QgsField takes a
    QMetaType.Type from QGIS 3.38 on, and only that in QGIS 4."""
    if Qgis.QGIS_VERSION_INT >= 33800:
        from qgis.PyQt.QtCore import QMetaType

        field = QgsField(name, getattr(QMetaType.Type, "QString" if kind == "String" else kind))
    else:
        field = QgsField(name, getattr(QVariant, kind))
    if kind == "String":
        field.setLength(254)  # what a shapefile's table holds
    return field


def layer_file(source):
    """The file a layer of the project reads, without its layer name."""
    path = source.split("|")[0]
    return path if os.path.isfile(path) else None


def text_of(value):
    """A value as the address column's text."""
    if value is None or (isinstance(value, QVariant) and value.isNull()):
        return ""
    if isinstance(value, (QDate, QDateTime, QTime)):
        return value.toString("yyyy-MM-dd") if isinstance(value, QDate) else value.toString()
    text = str(value)
    return "" if text == "NULL" else text


def typed(kind, text):
    """An added column's text as the value of its type (None when empty)."""
    if text is None or text == "":
        return None
    if kind == "Double":
        return float(text)
    if kind == "Int":
        return int(text)
    return text


class MatchAlgorithm(QgsProcessingAlgorithm):
    INPUT = "INPUT"
    FIELD = "FIELD"
    REFERENCES = "REFERENCES"
    REFERENCE_FILES = "REFERENCE_FILES"
    OUTPUT = "OUTPUT"

    def name(self):
        return "match"

    def displayName(self):  # noqa: N802 (QGIS's name)
        return messages.MATCH_ALGORITHM

    def group(self):
        return messages.MATCH_GROUP

    def groupId(self):  # noqa: N802 (QGIS's name)
        return "geocoding"

    def tags(self):
        return list(messages.MATCH_TAGS)

    def shortHelpString(self):  # noqa: N802 (QGIS's name)
        return messages.MATCH_HELP

    def createInstance(self):  # noqa: N802 (QGIS's name)
        return MatchAlgorithm()

    def initAlgorithm(self, config=None):  # noqa: N802 (QGIS's name)
        self.addParameter(
            QgsProcessingParameterFeatureSource(
                self.INPUT, messages.MATCH_INPUT, [source_type("Vector")]
            )
        )
        self.addParameter(
            QgsProcessingParameterField(
                self.FIELD,
                messages.MATCH_FIELD,
                parentLayerParameterName=self.INPUT,
                type=field_parameter_type("Any"),
                allowMultiple=True,
            )
        )
        self.add_references_and_output(messages.MATCH_OUTPUT)

    def add_references_and_output(self, description):
        """The references (layers varnolt wrote, or the files as downloaded)
        and the output, files only: both algorithms take them alike."""
        self.addParameter(
            QgsProcessingParameterMultipleLayers(
                self.REFERENCES,
                messages.MATCH_REFERENCES,
                layerType=source_type("VectorPoint"),
                optional=True,
            )
        )
        self.addParameter(
            QgsProcessingParameterMultipleLayers(
                self.REFERENCE_FILES,
                messages.MATCH_REFERENCE_FILES,
                layerType=source_type("File"),
                optional=True,
            )
        )
        output = QgsProcessingParameterVectorDestination(
            self.OUTPUT, description, type=source_type("VectorPoint")
        )
        output.setSupportsNonFileBasedOutput(False)
        self.addParameter(output)

    def references(self, parameters, context):
        """The references' files: the layers' and the downloads', each once."""
        references = []
        for reference in self.parameterAsLayerList(parameters, self.REFERENCES, context):
            path = layer_file(reference.source())
            if path is None:
                raise QgsProcessingException(messages.NOT_A_FILE_LAYER.format(reference.name()))
            if path not in references:
                references.append(path)
        for path in self.parameterAsFileList(parameters, self.REFERENCE_FILES, context):
            if path and path not in references:
                references.append(path)
        if not references:
            raise QgsProcessingException(messages.NO_REFERENCES)
        return references

    def destination(self, parameters, context):
        """The output QGIS asks for, the file varnolt writes, and the
        program that does."""
        destination = self.parameterAsOutputLayer(parameters, self.OUTPUT, context)
        try:
            output = cli.output_file(destination)
        except ValueError as refused:
            raise QgsProcessingException(str(refused)) from None
        program = cli.find_match()
        if program is None:
            raise QgsProcessingException(messages.MATCH_INSTALL_HINT)
        return destination, output, program

    def run_program(self, arguments, feedback, progress_text):
        """varnolt-match with the arguments, its progress in the bar; True
        when it completed, False after a cancel; a failure raises."""
        feedback.pushInfo(" ".join(arguments))

        def progress(percent, rows, name):
            feedback.setProgress(percent * 0.9)
            feedback.setProgressText(progress_text(rows))

        try:
            result = cli.run(arguments, progress, feedback.isCanceled)
        except OSError as failure:
            raise QgsProcessingException(
                f"{messages.MATCH_INSTALL_HINT} ({arguments[0]}: {failure.strerror or failure})"
            ) from None
        return finish(result, feedback)

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        source = self.parameterAsSource(parameters, self.INPUT, context)
        if source is None:
            raise QgsProcessingException(messages.MATCH_NO_INPUT)
        fields = self.parameterAsFields(parameters, self.FIELD, context)
        references = self.references(parameters, context)
        destination, output, program = self.destination(parameters, context)

        input_fields = source.fields()
        indexes = [input_fields.indexFromName(name) for name in fields]
        attributes = []
        with tempfile.TemporaryDirectory(prefix="varnolt-match-") as folder:
            # The address columns as the CSV varnolt-match reads (UTF-8 with
            # a BOM); the table's own values stay as QGIS holds them.
            table = os.path.join(folder, "addresses.csv")
            with open(table, "w", encoding="utf-8-sig", newline="") as out:
                writer = csv.writer(out, lineterminator="\r\n")
                writer.writerow(fields or ["住所"])
                for feature in source.getFeatures():
                    if feedback.isCanceled():
                        return {}
                    values = feature.attributes()
                    attributes.append(values)
                    writer.writerow([text_of(values[i]) for i in indexes])
            placed = os.path.join(folder, "placed.gpkg")
            arguments = [program, "--progress=plain", "--stop-on-stdin"]
            for name in fields:
                arguments += ["--address", name]
            for reference in references:
                arguments += ["--data", reference]
            arguments += ["--", table, placed]
            if not self.run_program(arguments, feedback, messages.matched):
                return {}
            name = source.sourceName() or os.path.splitext(os.path.basename(output))[0]
            if not self.write(placed, input_fields, attributes, output, name, context, feedback):
                return {}
        if context.willLoadLayerOnCompletion(destination):
            context.layerToLoadOnCompletionDetails(destination).name = name
        return {self.OUTPUT: output}

    def write(self, placed, input_fields, attributes, output, name, context, feedback,
              added_spec=ADDED, geometries=None, crs=None):
        """The output through QGIS's own writer: the input's fields with
        their types (one named like an added column takes _1), then the
        added ones typed, every row with its point (the one found, or with
        `geometries` the input's own, in `crs`) or none; written beside the
        output and moved into place whole."""
        matched = QgsVectorLayer(f"{placed}|layername=placed", "placed", "ogr")
        if not matched.isValid():
            raise QgsProcessingException(messages.MATCH_RESULT_UNREADABLE)
        added = [(n, kind) for n, kind in added_spec if matched.fields().indexFromName(n) >= 0]
        taken = {n for n, _ in added} | {f.name().lower() for f in input_fields}
        out_fields = QgsFields()
        for field in input_fields:
            copy = QgsField(field)
            if field.name().lower() in {n for n, _ in added}:
                number = 1
                while f"{field.name()}_{number}".lower() in taken:
                    number += 1
                copy.setName(f"{field.name()}_{number}")
                taken.add(copy.name().lower())
            out_fields.append(copy)
        for n, kind in added:
            out_fields.append(new_field(n, kind))
        rows = {}
        for feature in matched.getFeatures():
            rows[int(feature["no"])] = feature

        if crs is None:
            crs = matched.crs() if matched.crs().isValid() else QgsCoordinateReferenceSystem("EPSG:4612")
        shapefile = output.lower().endswith(".shp")
        folder = tempfile.mkdtemp(prefix=".varnolt-", dir=os.path.dirname(os.path.abspath(output)))
        try:
            staged = os.path.join(folder, os.path.basename(output))
            options = QgsVectorFileWriter.SaveVectorOptions()
            options.driverName = "ESRI Shapefile" if shapefile else "GPKG"
            options.layerName = name
            options.fileEncoding = "UTF-8"
            writer = QgsVectorFileWriter.create(
                staged, out_fields, QgsWkbTypes.Point, crs, context.transformContext(), options
            )
            if writer.hasError() != QgsVectorFileWriter.NoError:
                raise QgsProcessingException(writer.errorMessage())
            for number, values in enumerate(attributes, start=1):
                if feedback.isCanceled():
                    del writer
                    return False
                feature = QgsFeature(out_fields)
                row = rows.get(number)
                extra = []
                for n, kind in added:
                    extra.append(typed(kind, row[n] if row is not None else None))
                feature.setAttributes(list(values) + extra)
                if geometries is not None:
                    if geometries[number - 1] is not None:
                        feature.setGeometry(geometries[number - 1])
                elif row is not None and row.hasGeometry() and not row.geometry().isEmpty():
                    point = row.geometry().asPoint()
                    feature.setGeometry(QgsGeometry.fromPointXY(QgsPointXY(point)))
                writer.addFeature(feature)
            del writer  # closes the files
            stem = os.path.splitext(staged)[0]
            parts = [f for f in os.listdir(folder) if f.startswith(os.path.basename(stem))]
            for part in parts:
                os.replace(os.path.join(folder, part), os.path.join(os.path.dirname(output), part))
        finally:
            for left in os.listdir(folder):
                os.remove(os.path.join(folder, left))
            os.rmdir(folder)
        feedback.setProgress(100)
        return True


# The columns varnolt-match --reverse adds, and their types.
REVERSE_ADDED = (
    ("pref", "String"),
    ("city", "String"),
    ("town", "String"),
    ("block", "String"),
    ("house", "String"),
    ("code", "String"),
    ("level", "Int"),
    ("address", "String"),
    ("dist_m", "Double"),
    ("near_town", "String"),
)


def geographic_for(crs):
    """The latitude and longitude a layer's points are given to
    varnolt-match in: JGD2000 for a JGD2000 system (its plane zones too),
    JGD2011 otherwise (WGS 84 differs from it by centimetres)."""
    if crs.isValid() and "JGD2000" in (crs.description() + crs.toWkt()):
        return QgsCoordinateReferenceSystem("EPSG:4612")
    return QgsCoordinateReferenceSystem("EPSG:6668")


class ReverseAlgorithm(MatchAlgorithm):
    """「位置から住所を求める」: varnolt:reverse."""

    MAX_DISTANCE = "MAX_DISTANCE"

    def name(self):
        return "reverse"

    def displayName(self):  # noqa: N802 (QGIS's name)
        return messages.REVERSE_ALGORITHM

    def tags(self):
        return list(messages.REVERSE_TAGS)

    def shortHelpString(self):  # noqa: N802 (QGIS's name)
        return messages.REVERSE_HELP

    def createInstance(self):  # noqa: N802 (QGIS's name)
        return ReverseAlgorithm()

    def initAlgorithm(self, config=None):  # noqa: N802 (QGIS's name)
        from qgis.core import QgsProcessingParameterNumber

        self.addParameter(
            QgsProcessingParameterFeatureSource(
                self.INPUT, messages.REVERSE_INPUT, [source_type("VectorPoint")]
            )
        )
        self.addParameter(
            QgsProcessingParameterNumber(
                self.MAX_DISTANCE,
                messages.REVERSE_MAX_DISTANCE,
                type=QgsProcessingParameterNumber.Double,
                defaultValue=1000.0,
                minValue=0.001,
            )
        )
        self.add_references_and_output(messages.REVERSE_OUTPUT)

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        from qgis.core import QgsCoordinateTransform

        source = self.parameterAsSource(parameters, self.INPUT, context)
        if source is None:
            raise QgsProcessingException(messages.MATCH_NO_INPUT)
        limit = self.parameterAsDouble(parameters, self.MAX_DISTANCE, context)
        references = self.references(parameters, context)
        destination, output, program = self.destination(parameters, context)
        # Each point as latitude and longitude, from whatever system the
        # layer is in (a plane zone included): QGIS's own transformation.
        degrees = geographic_for(source.sourceCrs())
        transform = QgsCoordinateTransform(source.sourceCrs(), degrees, context.transformContext())
        attributes = []
        geometries = []
        with tempfile.TemporaryDirectory(prefix="varnolt-reverse-") as folder:
            table = os.path.join(folder, "points.csv")
            with open(table, "w", encoding="utf-8-sig", newline="") as out:
                writer = csv.writer(out, lineterminator="\r\n")
                writer.writerow(["lat", "lon"])
                for feature in source.getFeatures():
                    if feedback.isCanceled():
                        return {}
                    attributes.append(feature.attributes())
                    geometry = feature.geometry()
                    if geometry is None or geometry.isEmpty():
                        geometries.append(None)
                        writer.writerow(["", ""])
                        continue
                    geometries.append(QgsGeometry(geometry))
                    point = transform.transform(geometry.centroid().asPoint())
                    writer.writerow([f"{point.y():.8f}", f"{point.x():.8f}"])
            placed = os.path.join(folder, "placed.gpkg")
            arguments = [program, "--progress=plain", "--stop-on-stdin", "--reverse",
                         "--lat", "lat", "--lon", "lon", "--max-distance", repr(limit)]
            for reference in references:
                arguments += ["--data", reference]
            arguments += ["--", table, placed]
            if not self.run_program(arguments, feedback, messages.named):
                return {}
            name = source.sourceName() or os.path.splitext(os.path.basename(output))[0]
            if not self.write(placed, source.fields(), attributes, output, name, context,
                              feedback, REVERSE_ADDED, geometries, source.sourceCrs()):
                return {}
        if context.willLoadLayerOnCompletion(destination):
            context.layerToLoadOnCompletionDetails(destination).name = name
        return {self.OUTPUT: output}
