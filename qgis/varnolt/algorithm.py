"""「位置参照情報を変換」: varnolt:convert."""

import os

from qgis.core import (
    QgsProcessing,
    QgsProcessingAlgorithm,
    QgsProcessingContext,
    QgsProcessingException,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterEnum,
    QgsProcessingParameterMultipleLayers,
    QgsProcessingParameterVectorDestination,
    QgsProject,
)

from . import cli, messages

DATUMS = ["jgd2000", "jgd2011", "none"]


def is_loaded(output, project):
    """Whether a layer of the current project reads the output's file (a
    GeoPackage, or a shapefile's .shp, .dbf or .shx)."""

    def key(path):
        return os.path.normcase(os.path.realpath(path))

    wanted = {key(output)}
    if output.lower().endswith(".shp"):
        stem = os.path.splitext(output)[0]
        wanted |= {key(stem + ext) for ext in (".dbf", ".shx")}
    sources = (layer.source().split("|")[0] for layer in project.mapLayers().values())
    return any(source and key(source) in wanted for source in sources)


def finish(result, feedback, explain=lambda message: message):
    """What the program's run means in QGIS: False after a cancel that
    stopped it (logged as such), True when it completed (its lines logged);
    a failure raises, with the program's last line (through `explain`) as
    the error, once, and the lines before it as warnings."""
    status, out, errors, canceled = result
    # What happened is what the exit status says: a cancel that came after
    # the commit began did not stop the run.
    if status != 0 and errors and errors[-1].endswith(messages.STOPPED):
        feedback.pushInfo(messages.CANCELED)
        return False
    if status != 0:
        for line in errors[:-1]:
            feedback.pushWarning(line)
        message = errors[-1] if errors else messages.exit_status(status)
        raise QgsProcessingException(explain(message))
    if canceled:
        feedback.pushWarning(messages.CANCEL_TOO_LATE)
    for line in errors:
        feedback.pushWarning(line)
    for line in out.splitlines():
        feedback.pushInfo(line)
    return True


class ConvertAlgorithm(QgsProcessingAlgorithm):
    INPUTS = "INPUTS"
    XY = "XY"
    DATUM = "DATUM"
    OUTPUT = "OUTPUT"

    def name(self):
        return "convert"

    def displayName(self):  # noqa: N802 (QGIS's name)
        return messages.ALGORITHM

    def shortHelpString(self):  # noqa: N802 (QGIS's name)
        return messages.HELP

    def createInstance(self):  # noqa: N802 (QGIS's name)
        return ConvertAlgorithm()

    def initAlgorithm(self, config=None):  # noqa: N802 (QGIS's name)
        self.addParameter(
            QgsProcessingParameterMultipleLayers(
                self.INPUTS,
                messages.INPUTS,
                layerType=QgsProcessing.TypeFile,
            )
        )
        self.addParameter(
            QgsProcessingParameterBoolean(self.XY, messages.XY, defaultValue=False)
        )
        self.addParameter(
            QgsProcessingParameterEnum(
                self.DATUM,
                messages.DATUM,
                options=messages.DATUM_OPTIONS,
                defaultValue=0,
            )
        )
        output = QgsProcessingParameterVectorDestination(
            self.OUTPUT, messages.OUTPUT, type=QgsProcessing.TypeVectorPoint
        )
        # varnolt-cli writes files: QGIS then offers no temporary (memory)
        # layer, and makes a temporary output a file.
        output.setSupportsNonFileBasedOutput(False)
        self.addParameter(output)

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        inputs = self.parameterAsFileList(parameters, self.INPUTS, context)
        if not inputs:
            raise QgsProcessingException(messages.NO_INPUTS)
        xy = self.parameterAsBool(parameters, self.XY, context)
        datum = DATUMS[self.parameterAsEnum(parameters, self.DATUM, context)]
        destination = self.parameterAsOutputLayer(parameters, self.OUTPUT, context)
        try:
            output = cli.output_file(destination)
        except ValueError as refused:
            raise QgsProcessingException(str(refused)) from None

        program = cli.find_cli()
        if program is None:
            raise QgsProcessingException(messages.INSTALL_HINT)
        arguments = [program, "--progress=plain", "--stop-on-stdin", "--datum", datum]
        if xy:
            arguments.append("--xy")
        arguments += ["--"] + inputs + [output]
        feedback.pushInfo(" ".join(arguments))

        def progress(percent, records, name):
            feedback.setProgress(percent)
            feedback.setProgressText(messages.progress(name, records))

        try:
            result = cli.run(arguments, progress, feedback.isCanceled)
        except OSError as failure:  # the configured path is not a program
            raise QgsProcessingException(
                f"{messages.INSTALL_HINT} ({program}: {failure.strerror or failure})"
            ) from None

        def explain(message):
            project = context.project() or QgsProject.instance()
            if messages.HELD_BY_ANOTHER in message and is_loaded(output, project):
                # On Windows a layer of this project holds its files open:
                # the "other program" is QGIS itself.
                return messages.held_by_this_qgis(os.path.basename(output))
            return message

        if not finish(result, feedback, explain):
            return {}
        error_list = os.path.splitext(output)[0] + ".err"
        if os.path.exists(error_list):
            feedback.pushInfo(messages.error_list(error_list))
        tables = cli.geopackage_tables(output)
        if len(tables) > 1:
            # Both levels: each table is a layer of its own.
            layers = context.layersToLoadOnCompletion()
            details = layers.pop(destination, None)
            if details is not None:
                for table in tables:
                    layers[f"{output}|layername={table}"] = (
                        QgsProcessingContext.LayerDetails(
                            table, details.project, details.outputName
                        )
                    )
                context.setLayersToLoadOnCompletion(layers)
            return {self.OUTPUT: f"{output}|layername={tables[0]}"}
        return {self.OUTPUT: output}
