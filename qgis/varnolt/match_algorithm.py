"""「住所から位置を求める」: varnolt:match."""

import csv
import os
import tempfile

from qgis.core import (
    QgsProcessing,
    QgsProcessingAlgorithm,
    QgsProcessingException,
    QgsProcessingParameterFeatureSource,
    QgsProcessingParameterField,
    QgsProcessingParameterMultipleLayers,
    QgsProcessingParameterVectorDestination,
)

from . import cli, messages
from .algorithm import finish


def layer_file(source):
    """The file a layer of the project reads, without its layer name."""
    path = source.split("|")[0]
    return path if os.path.isfile(path) else None


class MatchAlgorithm(QgsProcessingAlgorithm):
    INPUT = "INPUT"
    FIELD = "FIELD"
    REFERENCES = "REFERENCES"
    OUTPUT = "OUTPUT"

    def name(self):
        return "match"

    def displayName(self):  # noqa: N802 (QGIS's name)
        return messages.MATCH_ALGORITHM

    def shortHelpString(self):  # noqa: N802 (QGIS's name)
        return messages.MATCH_HELP

    def createInstance(self):  # noqa: N802 (QGIS's name)
        return MatchAlgorithm()

    def initAlgorithm(self, config=None):  # noqa: N802 (QGIS's name)
        self.addParameter(
            QgsProcessingParameterFeatureSource(
                self.INPUT, messages.MATCH_INPUT, [QgsProcessing.TypeVector]
            )
        )
        self.addParameter(
            QgsProcessingParameterField(
                self.FIELD,
                messages.MATCH_FIELD,
                parentLayerParameterName=self.INPUT,
                type=QgsProcessingParameterField.String,
            )
        )
        self.addParameter(
            QgsProcessingParameterMultipleLayers(
                self.REFERENCES,
                messages.MATCH_REFERENCES,
                layerType=QgsProcessing.TypeVectorPoint,
            )
        )
        output = QgsProcessingParameterVectorDestination(
            self.OUTPUT, messages.MATCH_OUTPUT, type=QgsProcessing.TypeVectorPoint
        )
        output.setSupportsNonFileBasedOutput(False)
        self.addParameter(output)

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        source = self.parameterAsSource(parameters, self.INPUT, context)
        field = self.parameterAsString(parameters, self.FIELD, context)
        references = []
        for reference in self.parameterAsLayerList(parameters, self.REFERENCES, context):
            path = layer_file(reference.source())
            if path is None:
                raise QgsProcessingException(messages.NOT_A_FILE_LAYER.format(reference.name()))
            if path not in references:
                references.append(path)
        if not references:
            raise QgsProcessingException(messages.NO_REFERENCES)
        destination = self.parameterAsOutputLayer(parameters, self.OUTPUT, context)
        try:
            output = cli.output_file(destination)
        except ValueError as refused:
            raise QgsProcessingException(str(refused)) from None
        program = cli.find_match()
        if program is None:
            raise QgsProcessingException(messages.MATCH_INSTALL_HINT)

        with tempfile.TemporaryDirectory(prefix="varnolt-match-") as folder:
            # The table's attributes as the CSV varnolt-match reads: UTF-8
            # with a BOM, every field as its text.
            table = os.path.join(folder, "addresses.csv")
            names = [f.name() for f in source.fields()]
            with open(table, "w", encoding="utf-8-sig", newline="") as out:
                writer = csv.writer(out, lineterminator="\r\n")
                writer.writerow(names)
                for feature in source.getFeatures():
                    if feedback.isCanceled():
                        return {}
                    writer.writerow(
                        ["" if value is None or str(value) == "NULL" else str(value)
                         for value in feature.attributes()]
                    )
            arguments = [program, "--progress=plain", "--stop-on-stdin", "--address", field]
            for reference in references:
                arguments += ["--data", reference]
            arguments += ["--", table, output]
            feedback.pushInfo(" ".join(arguments))

            def progress(percent, rows, name):
                feedback.setProgress(percent)
                feedback.setProgressText(messages.matched(rows))

            try:
                result = cli.run(arguments, progress, feedback.isCanceled)
            except OSError as failure:
                raise QgsProcessingException(
                    f"{messages.MATCH_INSTALL_HINT} ({program}: {failure.strerror or failure})"
                ) from None
        if not finish(result, feedback):
            return {}
        error_list = os.path.splitext(output)[0] + ".err"
        if output.endswith(".shp") and os.path.exists(error_list):
            feedback.pushInfo(messages.error_list(error_list))
        return {self.OUTPUT: output}
