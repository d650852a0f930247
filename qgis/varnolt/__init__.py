"""varnolt: a QGIS Processing provider that converts Japan's block-level
location reference files (街区レベル位置参照情報) into point layers by
running varnolt-cli."""


def classFactory(iface):  # noqa: N802 (QGIS's name)
    from .plugin import VarnoltPlugin

    return VarnoltPlugin(iface)
