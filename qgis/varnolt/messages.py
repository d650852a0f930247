"""Every text the plugin shows in QGIS, in one place, in QGIS's own
Japanese words (レイヤ, フォルダ, プロバイダ, プロセシング). Each says what
happened and what to do. The conversion's own messages come from
varnolt-cli and are shown as it writes them."""

# The algorithm and its parameters.
ALGORITHM = "位置参照情報を変換"
HELP = (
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
    "\n\nアドレス・ベース・レジストリの位置参照拡張 (mt_town_pos_…、"
    "mt_rsdtdsp_blk_pos_…、mt_rsdtdsp_rsdt_pos_…、mt_parcel_pos_…) も、"
    "名前を持つマスター (mt_town_…、mt_rsdtdsp_blk_…、mt_rsdtdsp_rsdt_…、"
    "mt_parcel_…) と一緒に指定すると、名前と住所を付けた町字・街区・住居・"
    "地番のレイヤになります (GeoPackage では種類ごとのテーブル "
    "名前_machiaza、名前_rsdt_blk、名前_rsdt、名前_parcel)。"
    "\n\nConverts location reference files of the block level and the "
    "town level (CSV, or the downloaded ZIP archives as they are) into "
    "one point layer; both levels into one GeoPackage give a table each. "
    "The Address Base Registry's position files, given with their masters, "
    "become towns, blocks, houses and parcels with their names joined."
)
INPUTS = "入力ファイル (csv・zip)"
XY = "ＸＹ座標出力"
DATUM = "測地系"
DATUM_OPTIONS = ["JGD2000", "JGD2011", "なし (宣言しない)"]
OUTPUT = "出力レイヤ"

# The provider and its setting.
PROVIDER = "varnolt (位置参照情報)"
PROVIDER_LONG = "varnolt: 街区レベル位置参照情報"
CLI_PATH_SETTING = "varnolt-cli のパス (空: プラグイン同梱か PATH から探す)"

# Before the run.
NO_INPUTS = "入力ファイルを指定してください"
INSTALL_HINT = (
    "varnolt-cli が見つかりません。Windows では varnolt のインストーラー "
    "(varnolt-VERSION-setup.exe) で varnolt を入れてください。Linux では varnolt "
    "パッケージを入れてください (sudo apt install ./varnolt_VERSION_amd64.deb)。"
    "別の場所にあるときは、プロセシングのオプション (プロバイダ → varnolt) で "
    "varnolt-cli のパスを設定してください。 / varnolt-cli was not found: run "
    "the varnolt installer (Windows) or install the varnolt package (Debian), "
    "or set its path in Processing's options (Providers → varnolt)."
)
TABLE_IN_GEOPACKAGE = (
    "GeoPackage の中のテーブルとしては保存できません (varnolt は "
    "GeoPackage をファイルごと書き換えるため、ほかのテーブルが"
    "失われます)。「ファイルに保存…」で .gpkg か .shp のファイル名を"
    "指定してください"
)


def not_a_file(destination):
    return (
        f"出力先 '{destination}' はファイルではありません。"
        "「ファイルに保存…」で .gpkg か .shp のファイル名を指定してください"
    )


# During and after the run.
def progress(name, records):
    return f"{name}: {records} 件"


STOPPED = "変換を中止しました"  # varnolt-cli's last line after a stop
CANCELED = "中止しました。ファイルは何も変わっていません。"
CANCEL_TOO_LATE = (
    "中止を求めたときには変換が書き込みを始めていたため、最後まで"
    "終わりました。レイヤは書き込まれています。"
)
# How varnolt-cli says that another program holds a file it must replace.
HELD_BY_ANOTHER = "は別のプログラムが開いています"


def held_by_this_qgis(name):
    return (
        f"'{name}' はこの QGIS のプロジェクトにレイヤとして読み込まれている"
        "ため、置き換えられません。レイヤパネルでそのレイヤを削除してから、"
        "もう一度実行してください"
    )


def exit_status(status):
    return f"varnolt-cli の終了コード {status}"


def error_list(path):
    return f"除外した行の一覧: {path}"


# Address matching: 「住所から位置を求める」.
MATCH_ALGORITHM = "住所から位置を求める"
MATCH_GROUP = "アドレスマッチング (ジオコーディング)"
# What a search of the toolbox finds it by.
MATCH_TAGS = ("ジオコーディング", "アドレスマッチング", "geocoding", "geocode",
              "geocoder", "address matching", "住所", "位置参照情報", "アドレス・ベース・レジストリ")
MATCH_HELP = (
    "住所の列があるテーブルかベクタレイヤの各地物に、位置参照情報 "
    "(街区レベル・大字・町丁目レベル) やアドレス・ベース・レジストリ "
    "(町字・街区・住居・地番) から位置を求め、ポイントのレイヤにします "
    "(アドレスマッチング)。参照は、ダウンロードしたままのファイル (ZIP や "
    "CSV) か、varnolt で変換したレイヤ。住所は手元の計算機から出ません。"
    "全角・半角、ハイフン、漢数字、大字・字、異体字、郡・区の有無などの"
    "書き方の違いを読みます。住所が都道府県・市区町村・番地など複数の"
    "フィールドにあるときは、その順に選んでください。"
    "入力のフィールドは型のまま残り、加わるフィールド: lat, lon (実数), "
    "level (整数: 0 一致なし、1 都道府県、2 市区町村、3 大字・町丁目、"
    "4 街区・地番、5 住居番号・地番の枝番), pref, city, town, block, code, "
    "cands (参照に住居があるときは house も), address (一致した場所の住所), "
    "rest (住所のうち読まなかった部分: 建物名など)。"
    "位置の決まらない地物もジオメトリなしで残ります。"
    "\n\nPlaces each address of a table on the map with Japan's location "
    "reference files or the Address Base Registry, as downloaded or as "
    "layers varnolt wrote, offline."
)
MATCH_INPUT = "住所のあるテーブル・レイヤ"
MATCH_FIELD = "住所のフィールド"
MATCH_REFERENCES = "参照レイヤ (varnolt で変換した位置参照情報)"
MATCH_REFERENCE_FILES = "参照ファイル (ダウンロードしたままの ZIP・CSV)"
MATCH_NO_INPUT = "住所のあるテーブル・レイヤを指定してください"
MATCH_RESULT_UNREADABLE = "varnolt-match の結果が読めません"
MATCH_OUTPUT = "位置を求めたレイヤ"
NO_REFERENCES = "参照レイヤか参照ファイルを指定してください"
NOT_A_FILE_LAYER = "参照レイヤ '{}' はファイルのレイヤではありません"
MATCH_INSTALL_HINT = INSTALL_HINT.replace("varnolt-cli が見つかりません", "varnolt-match が見つかりません")


def matched(rows):
    return f"住所: {rows} 行"


# From points to addresses: 「位置から住所を求める」.
REVERSE_ALGORITHM = "位置から住所を求める"
REVERSE_TAGS = ("逆ジオコーディング", "リバースジオコーディング", "reverse geocoding",
                "geocoding", "住所", "位置参照情報")
REVERSE_HELP = (
    "ポイントのレイヤの各地物に、上限の距離内で最も近い住居・街区・町の住所を"
    "求めます (逆ジオコーディング)。参照は、ダウンロードしたままのファイルか "
    "varnolt で変換したレイヤ。平面直角座標などどの座標系のレイヤでも読み、"
    "地物は元の位置のまま残ります。加わるフィールド: pref, city, town, block, "
    "house, code, level (整数), address, dist_m (実数、メートル), near_town "
    "(上限内に何もないときの最寄りの町)。"
    "\n\nNames the address nearest each point, offline."
)
REVERSE_INPUT = "ポイントのレイヤ"
REVERSE_MAX_DISTANCE = "上限の距離 (m)"
REVERSE_OUTPUT = "住所を求めたレイヤ"


def named(rows):
    return f"位置: {rows} 行"
