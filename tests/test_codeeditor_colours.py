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
