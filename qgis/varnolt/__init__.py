"""varnolt: a QGIS Processing provider that converts Japan's location
reference files (位置参照情報, the block and the town level) into point
layers by running varnolt-cli."""


def classFactory(iface):  # noqa: N802 (QGIS's name)
    from .plugin import VarnoltPlugin

    return VarnoltPlugin(iface)
