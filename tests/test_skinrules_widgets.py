"""vireo.skinrules on a real application: Qt parses the produced sheet and the package's
widgets receive its property blocks."""
import pytest
from qdarkstyle import DarkPalette, LightPalette

from vireo.qt import QColor, QPlainTextEdit, QVBoxLayout, QWidget, qInstallMessageHandler
from vireo.skinrules import QSkinRules

PALETTES = [DarkPalette, LightPalette]
QT_COMPLAINTS = ("Could not parse", "does not have a property named")


def every_widget(parent):
    """Lays one of every package widget into `parent` (a QWidget); returns them by name."""
    from vireo.branchview import QHtmlBranchView
    from vireo.breadcrumb import QBreadcrumbLabel
    from vireo.busyballoon import QBusyBalloon
    from vireo.codeeditor.bytepane import QBytePane
    from vireo.codeeditor.extension import QCodeEditor
    from vireo.codeeditor.extensions.gutterstrip import LineNumbersPanel
    from vireo.codeeditor.scheme import DARK
    from vireo.fieldbox import QFieldBoxEx
    from vireo.glidetrack import QScrollDelegate
    from vireo.hueswatch import QHueSwatch
    from vireo.iconknob import QIconKnob
    from vireo.label import QLabel
    from vireo.pagedeck import QPageDeck
    from vireo.pressknob import QPressKnob
    from vireo.rowview import QHtmlRowView
    from vireo.seperator import QHLine, QVLine
    from vireo.spacer import QHSpacer, QVSpacer

    box = QVBoxLayout(parent)
    w = {}
    w["field"] = QFieldBoxEx()
    w["field"].setClearButtonEnabled(True)
    w["crumbs"] = QBreadcrumbLabel(["home", "docs"], [1, 2])
    w["deck"] = QPageDeck()
    for i in range(3):
        w["deck"].addTab(QPlainTextEdit(), "tab %d" % i)
    w["icon"] = QIconKnob("icon", text="I")
    w["press"] = QPressKnob("press")
    w["swatch"] = QHueSwatch("swatch")
    w["label"] = QLabel("label")
    w["branch"] = QHtmlBranchView()
    w["rows"] = QHtmlRowView()
    w["bytes"] = QBytePane()
    w["code"] = QCodeEditor(scheme=DARK)
    w["code"].installPanel(LineNumbersPanel())
    w["plain"] = QPlainTextEdit("text\n" * 200)
    w["delegate"] = QScrollDelegate(w["plain"])
    for item in (w["field"], w["crumbs"], w["deck"], w["icon"], w["press"], w["swatch"],
                 w["label"], w["branch"], w["rows"], w["bytes"], w["code"], w["plain"],
                 QVLine(), QHLine(), QVSpacer(), QHSpacer()):
        box.addWidget(item)
    parent.resize(640, 900)
    parent.show()
    w["balloon"] = QBusyBalloon("Busy", "working", parent)
    return w


@pytest.fixture
def messages():
    seen = []
    previous = qInstallMessageHandler(lambda mode, context, text: seen.append(text))
    yield seen
    qInstallMessageHandler(previous)


@pytest.fixture(params=PALETTES, ids=["dark", "light"])
def styled(request, qtbot, messages):
    """A window of package widgets with the sheet for the palette applied."""
    window = QWidget()
    qtbot.addWidget(window)
    widgets = every_widget(window)
    qtbot.waitExposed(window)
    palette = request.param
    window.setStyleSheet(QSkinRules(window.fontMetrics(), palette).toString())
    window.ensurePolished()
    for child in window.findChildren(QWidget):
        child.ensurePolished()
    qtbot.wait(10)
    return window, widgets, palette


def test_qt_parses_the_sheet_without_complaint(styled, messages):
    window, widgets, palette = styled
    window.grab()  # paint everything once under the sheet
    assert [m for m in messages if any(c in m for c in QT_COMPLAINTS)] == []


def test_field_takes_its_underline_colours(styled):
    window, widgets, palette = styled
    field = widgets["field"]
    assert field.getFocusedBorderColor() == QColor(palette.COLOR_ACCENT_3)
    assert field.getInvalidBorderColor() == QColor("#E05C5C")
    assert field.getInvalidFocusedBorderColor() == QColor("#FF7070")


def ink(image, fill):
    """The largest lightness difference between a pixel of `image` and `fill`."""
    return max(abs(image.pixelColor(x, y).lightness() - fill.lightness())
               for x in range(image.width()) for y in range(image.height()))


def test_placeholder_is_dimmed_under_the_sheet(styled):
    # The field has no frame of its own under the sheet (its underline shows focus and
    # validity); its placeholder must still read as a hint, not as typed text.
    window, widgets, palette = styled
    field = widgets["field"]
    field.clearFocus()
    assert not field.hasFocus()
    field.setPlaceholderText("MMMM")
    hint = field.grab().toImage()
    field.setPlaceholderText("")
    field.setText("MMMM")
    typed = field.grab().toImage()
    field.setText("")
    fill = hint.pixelColor(field.width() - 8, field.height() // 2)
    # the hint is drawn in the text colour at half opacity: about half the contrast
    assert ink(hint, fill) < 0.7 * ink(typed, fill)
    assert ink(hint, fill) > 0.3 * ink(typed, fill)


def test_breadcrumb_takes_its_text_colour(styled):
    window, widgets, palette = styled
    label = widgets["crumbs"]
    assert label.getTextColor() == QColor(palette.COLOR_TEXT_2)
    assert QColor(palette.COLOR_TEXT_2).name() in label.text().lower()


def test_overlay_scroll_bars_take_handle_and_groove_colours(styled):
    from vireo.glidetrack import QGlideTrackGroove, QGlideTrackHandle

    window, widgets, palette = styled
    handles = window.findChildren(QGlideTrackHandle)
    grooves = window.findChildren(QGlideTrackGroove)
    assert handles and grooves
    assert {h.getHandleColor().name() for h in handles} == {
        QColor(palette.COLOR_BACKGROUND_4).name()}
    assert {g.getGrooveColor().name() for g in grooves} == {
        QColor(palette.COLOR_BACKGROUND_2).name()}


def test_busy_balloon_paints_its_panel(styled):
    window, widgets, palette = styled
    balloon = widgets["balloon"]
    image = balloon.grab().toImage()
    middle = balloon.width() // 2
    border = QColor(palette.COLOR_BACKGROUND_6).name()
    fill = QColor(palette.COLOR_BACKGROUND_3).name()
    assert image.pixelColor(middle, 0).name() == border
    assert image.pixelColor(middle, 2).name() == fill
    assert image.pixelColor(0, balloon.height() // 2).name() == border


def test_field_has_the_fixed_height(styled):
    from vireo.layout import PADDING_MEDIUM

    window, widgets, palette = styled
    field = widgets["field"]
    # min-height and max-height bound the content box; the base sheet's padding and
    # border come on top, the same for both
    height = window.fontMetrics().height() + PADDING_MEDIUM
    assert field.minimumHeight() == field.maximumHeight() >= height


def test_plain_text_editor_background(styled):
    window, widgets, palette = styled
    plain = widgets["plain"]
    image = plain.viewport().grab().toImage()
    corner = image.pixelColor(image.width() - 30, image.height() - 3)
    assert corner.name() == QColor(palette.COLOR_BACKGROUND_2).name()


def test_tool_tip_takes_the_sheets_panel_and_colours(styled, messages):
    """Qt's own tip, which the package showed, had no "tooltip-container" and no shortcut
    colour properties: under the sheet it was drawn transparent, and Qt warned."""
    from vireo.layout import BORDER_TIP_RADIUS
    from vireo.qt import QApplication, QEvent, QHelpEvent, QPoint
    from vireo.tooltip import QToolTip

    window, widgets, palette = styled
    icon = widgets["icon"]
    icon.setToolTip("A tip under the sheet")
    QApplication.sendEvent(icon, QHelpEvent(QEvent.Type.ToolTip, QPoint(2, 2),
                                            icon.mapToGlobal(QPoint(2, 2))))
    tip = QToolTip.current()
    try:
        assert tip is not None and tip.parentWidget() is window
        tip.ensurePolished()
        assert tip.getShortcutTextColorEnabled() == QColor(palette.COLOR_TEXT_2)
        assert tip.getShortcutTextColorDisabled() == QColor(palette.COLOR_BACKGROUND_5)
        image = tip.grab().toImage()
        panel = tip.findChild(QWidget, "tooltip-container").geometry()
        inside = QPoint(panel.left() + 4, panel.center().y())    # beside the text
        assert image.pixelColor(inside).name() == QColor(palette.COLOR_BACKGROUND_3).name()
        assert image.pixelColor(0, 0).alpha() == 0     # the tip itself is transparent,
        assert BORDER_TIP_RADIUS > 0                    # and the panel's corners are round
        assert image.pixelColor(panel.topLeft()).alpha() < 255
    finally:
        QToolTip.hideText()
    assert [m for m in messages if any(c in m for c in QT_COMPLAINTS)] == []
