"""The Processing provider: varnolt (位置参照情報)."""

import os

from qgis.core import QgsProcessingProvider
from qgis.PyQt.QtGui import QIcon

from . import messages
from .algorithm import ConvertAlgorithm
from .match_algorithm import MatchAlgorithm, ReverseAlgorithm
from .cli import CLI_SETTING

try:  # Processing's own options page, where the path to varnolt-cli is set
    from processing.core.ProcessingConfig import ProcessingConfig, Setting
except ImportError:  # pragma: no cover - Processing always ships with QGIS
    ProcessingConfig = None
    Setting = None


class VarnoltProvider(QgsProcessingProvider):
    def id(self):
        return "varnolt"

    def name(self):
        return messages.PROVIDER

    def longName(self):  # noqa: N802 (QGIS's name)
        return messages.PROVIDER_LONG

    def icon(self):
        return QIcon(os.path.join(os.path.dirname(__file__), "icon.svg"))

    def load(self):
        if ProcessingConfig is not None:
            ProcessingConfig.settingIcons[self.name()] = self.icon()
            ProcessingConfig.addSetting(
                Setting(
                    self.name(),
                    CLI_SETTING,
                    messages.CLI_PATH_SETTING,
                    "",
                    valuetype=Setting.FILE,
                )
            )
            ProcessingConfig.readSettings()
        self.refreshAlgorithms()
        return True

    def unload(self):
        if ProcessingConfig is not None:
            ProcessingConfig.removeSetting(CLI_SETTING)

    def supportsNonFileBasedOutput(self):  # noqa: N802 (QGIS's name)
        # varnolt-cli writes files only.
        return False

    def loadAlgorithms(self):  # noqa: N802 (QGIS's name)
        self.addAlgorithm(ConvertAlgorithm())
        self.addAlgorithm(MatchAlgorithm())
        self.addAlgorithm(ReverseAlgorithm())
