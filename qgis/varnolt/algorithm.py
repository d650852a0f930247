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
)

from . import cli

DATUMS = ["jgd2000", "jgd2011", "none"]


class ConvertAlgorithm(QgsProcessingAlgorithm):
    INPUTS = "INPUTS"
    XY = "XY"
    DATUM = "DATUM"
    OUTPUT = "OUTPUT"

    def name(self):
        return "convert"

    def displayName(self):  # noqa: N802 (QGIS's name)
        return "位置参照情報を変換"

    def shortHelpString(self):  # noqa: N802 (QGIS's name)
        return (
            "国土交通省の位置参照情報 (Shift_JIS の CSV、または"
            "ダウンロードした ZIP ファイルのまま) を、順に一つのポイントの"
            "レイヤに変換します。街区レベル (…a.zip) と大字・町丁目レベル "
            "(…b.zip) を見出し行で見分けます。両方のレベルを一度に変換するときは "
            "GeoPackage に出力し、レベルごとのテーブル (名前_gaiku、名前_ooaza) "
            "が読み込まれます。緯度・経度が 0.000001 未満の行は変換せず、出力名の "
            ".err に行番号を記録します。ＸＹ座標出力では平面直角座標 (Ｙ座標が x) "
            "で置きます (街区レベルのみ)。出力は GeoPackage (.gpkg) か"
            "シェープファイル (.shp) です。測地系は座標系の宣言だけを変え、座標値は"
            "変換しません。配布元の形式説明に合わせて JGD2000 が既定です。"
            "データが JGD2011 で作られていると分かっているときに JGD2011 を"
            "選んでください。"
            "\n\nConverts location reference files of the block level and the "
            "town level (CSV, or the downloaded ZIP archives as they are) into "
            "one point layer; both levels into one GeoPackage give a table each."
        )

    def createInstance(self):  # noqa: N802 (QGIS's name)
        return ConvertAlgorithm()

    def initAlgorithm(self, config=None):  # noqa: N802 (QGIS's name)
        self.addParameter(
            QgsProcessingParameterMultipleLayers(
                self.INPUTS,
                "入力ファイル (csv・zip)",
                layerType=QgsProcessing.TypeFile,
            )
        )
        self.addParameter(
            QgsProcessingParameterBoolean(self.XY, "ＸＹ座標出力", defaultValue=False)
        )
        self.addParameter(
            QgsProcessingParameterEnum(
                self.DATUM,
                "測地系",
                options=["JGD2000", "JGD2011", "なし (宣言しない)"],
                defaultValue=0,
            )
        )
        output = QgsProcessingParameterVectorDestination(
            self.OUTPUT, "出力レイヤ", type=QgsProcessing.TypeVectorPoint
        )
        # varnolt-cli writes files: QGIS then offers no temporary (memory)
        # layer, and makes a temporary output a file.
        output.setSupportsNonFileBasedOutput(False)
        self.addParameter(output)

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        inputs = self.parameterAsFileList(parameters, self.INPUTS, context)
        if not inputs:
            raise QgsProcessingException("入力ファイルを指定してください")
        xy = self.parameterAsBool(parameters, self.XY, context)
        datum = DATUMS[self.parameterAsEnum(parameters, self.DATUM, context)]
        destination = self.parameterAsOutputLayer(parameters, self.OUTPUT, context)
        try:
            output = cli.output_file(destination)
        except ValueError as refused:
            raise QgsProcessingException(str(refused)) from None

        program = cli.find_cli()
        if program is None:
            raise QgsProcessingException(cli.INSTALL_HINT)
        arguments = [program, "--progress=plain", "--stop-on-stdin", "--datum", datum]
        if xy:
            arguments.append("--xy")
        arguments += ["--"] + inputs + [output]
        feedback.pushInfo(" ".join(arguments))

        def progress(percent, records, name):
            feedback.setProgress(percent)
            feedback.setProgressText(f"{name}: {records} 件")

        try:
            result = cli.run(arguments, progress, feedback.isCanceled)
        except OSError as failure:  # the configured path is not a program
            raise QgsProcessingException(
                f"{cli.INSTALL_HINT} ({program}: {failure.strerror or failure})"
            ) from None
        status, out, errors, canceled = result
        # What happened is what the exit status says: a cancel that came
        # after the commit began did not stop the run.
        if status != 0 and errors and errors[-1].endswith(cli.STOPPED):
            feedback.pushInfo("中止しました。ファイルは何も変わっていません。")
            return {}
        if status != 0:
            # The last line is the failure, shown once, as the error; any
            # before it are warnings.
            for line in errors[:-1]:
                feedback.pushWarning(line)
            message = errors[-1] if errors else f"varnolt-cli の終了コード {status}"
            raise QgsProcessingException(message)
        if canceled:
            feedback.pushWarning(
                "中止を求めたときには変換が書き込みを始めていたため、最後まで"
                "終わりました。レイヤは書き込まれています。"
            )
        for line in errors:
            feedback.pushWarning(line)
        for line in out.splitlines():
            feedback.pushInfo(line)
        error_list = os.path.splitext(output)[0] + ".err"
        if os.path.exists(error_list):
            feedback.pushInfo(f"除外した行の一覧: {error_list}")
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
