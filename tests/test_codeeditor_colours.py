"""QCodeEditor paints its scheme without a style sheet: the page in the scheme's
background colour and the text in its normal colour, following setScheme."""
import pytest

from vireo.codeeditor.extension import QCodeEditor
from vireo.codeeditor.scheme import DARK, LIGHT, QCodeScheme
from vireo.qt import QApplication, QColor, QFont, QPalette


@pytest.fixture
def editor(qtbot):
    def _make(scheme):
        e = QCodeEditor(scheme=scheme)
        qtbot.addWidget(e)
        font = QFont()
        font.setPointSize(20)
        font.setBold(True)
        e.setFont(font)
        e.setPlainText("identifier = other")
        e.resize(360, 120)
        e.show()
        qtbot.waitExposed(e)
        return e
    return _make


def colours(editor):
    """(the page's colour below the text, the colours drawn in the first line)."""
    shot = editor.viewport().grab().toImage()
    page = QColor(shot.pixel(shot.width() - 5, shot.height() - 5))
    line = editor.cursorRect().bottom()
    drawn = {QColor(shot.pixel(x, y)).rgb() for x in range(shot.width()) for y in range(line)}
    return page, drawn


@pytest.mark.parametrize("scheme", [DARK, LIGHT], ids=["dark", "light"])
def test_page_and_text_take_the_schemes_colours(editor, scheme):
    """The editor used to paint the application's page (white): the dark scheme's
    identifiers, in its white normal colour, were white on white."""
    page, drawn = colours(editor(scheme))
    assert page == scheme.backgroundColor
    assert scheme.normalColor.rgb() in drawn


def test_set_scheme_repaints_page_and_text(editor, qtbot):
    e = editor(LIGHT)
    for scheme in (DARK, LIGHT):
        e.setScheme(scheme)
        qtbot.waitUntil(lambda: colours(e)[0] == scheme.backgroundColor)
        assert scheme.normalColor.rgb() in colours(e)[1]


def test_a_scheme_without_colours_leaves_the_applications(editor):
    e = editor(DARK)
    e.setScheme(QCodeScheme(name="none"))
    natural = QApplication.palette(e)
    for role in (QPalette.ColorRole.Base, QPalette.ColorRole.Text):
        assert e.palette().color(role) == natural.color(role)
    assert colours(e)[0] == natural.color(QPalette.ColorRole.Base)


def test_the_scheme_set_under_a_sheet_shows_once_the_sheet_goes(editor, qtbot):
    # Qt puts back the palettes the editor and its viewport had before the sheet came
    e = editor(DARK)
    e.setStyleSheet("QPlainTextEdit { background-color: #336699; }")
    qtbot.waitUntil(lambda: colours(e)[0] == QColor("#336699"))
    e.setScheme(LIGHT)
    assert colours(e)[0] == QColor("#336699")       # the sheet's rule takes precedence
    e.setStyleSheet("")
    qtbot.waitUntil(lambda: colours(e)[0] == LIGHT.backgroundColor)
    e.setScheme(DARK)
    qtbot.waitUntil(lambda: colours(e)[0] == DARK.backgroundColor)


@pytest.fixture(scope="module")
def package_sheets(qapp):
    """The package style sheet of each theme, as the README builds it."""
    from qdarkstyle import DarkPalette, LightPalette
    from vireo.qt import QFontMetrics
    from vireo.skinrules import QSkinRules
    return {name: QSkinRules(QFontMetrics(qapp.font()), palette).toString()
            for name, palette in (("dark", DarkPalette), ("light", LightPalette))}


@pytest.fixture
def under_sheet(qapp, package_sheets):
    """Applies the package sheet of a theme to the application, for the test's length."""
    def _apply(theme):
        qapp.setStyleSheet(package_sheets[theme])
    yield _apply
    qapp.setStyleSheet("")


# The sheet's own rule for plain-text editors (page, text) in each theme.
SHEET_PAGE = {"dark": ("#293544", "#e0e1e3"), "light": ("#e0e1e3", "#19232d")}


@pytest.mark.parametrize("theme", ["dark", "light"])
def test_the_page_takes_the_scheme_under_the_package_sheet(editor, under_sheet, qtbot, theme):
    """Under the package sheet the page was the sheet's text-edit colour (#293544 in the
    dark theme, #e0e1e3 in the light one) and the text the sheet's, whatever the scheme."""
    under_sheet(theme)
    e = editor(DARK)
    sheet_page, sheet_text = SHEET_PAGE[theme]
    for scheme in (DARK, LIGHT, DARK):
        e.setScheme(scheme)
        qtbot.waitUntil(lambda: colours(e)[0] == scheme.backgroundColor)
        drawn = colours(e)[1]
        assert scheme.normalColor.rgb() in drawn
        for sheets in {sheet_page, sheet_text} - {scheme.backgroundColor.name()}:
            assert QColor(sheets).rgb() not in drawn


def test_the_scheme_rule_is_the_editors_alone(editor, under_sheet, qtbot):
    # a scheme without the two colours leaves the sheet's; a plain-text editor the editor
    # holds (in a panel, say) keeps the sheet's page
    from vireo.qt import QPlainTextEdit
    under_sheet("dark")
    e = editor(DARK)
    inner = QPlainTextEdit(e)
    inner.setGeometry(0, 0, 80, 40)
    inner.show()
    shot = inner.grab().toImage()
    assert QColor(shot.pixel(70, 30)) == QColor(SHEET_PAGE["dark"][0])
    e.setScheme(QCodeScheme(name="none"))
    qtbot.waitUntil(lambda: colours(e)[0] == QColor(SHEET_PAGE["dark"][0]))


def test_the_editors_own_sheet_is_kept_beside_the_scheme(editor, under_sheet, qtbot, qtlog):
    under_sheet("light")
    e = editor(DARK)
    assert e.styleSheet() == ""
    for own in ("QPlainTextEdit { border: 2px solid #00ff00; }", "border: 2px solid #00ff00;"):
        e.setStyleSheet(own)
        assert e.styleSheet() == own
        qtbot.waitUntil(lambda: QColor(e.grab().toImage().pixel(0, 20)) == QColor("#00ff00"))
        page, drawn = colours(e)
        assert page == DARK.backgroundColor and DARK.normalColor.rgb() in drawn
    assert not [r for r in qtlog.records if "parse" in r.message]
    with pytest.raises(TypeError, match="^argument 'styleSheet' must be str, not NoneType$"):
        e.setStyleSheet(None)
    assert e.styleSheet() == own
