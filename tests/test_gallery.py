"""examples/gallery.py: it starts, builds one of every package widget, and closes cleanly
under the binding the suite runs with; --screenshot writes both themes."""
import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GALLERY = os.path.join(ROOT, "examples", "gallery.py")
QT_COMPLAINTS = ("Could not parse", "does not have a property named", "Negative sizes")
CLASSES = {"QShellFrame", "QPageDeck", "QCodeEditor", "LineNumbersPanel", "PythonColorizer",
           "QBytePane", "QHtmlRowView", "QHtmlBranchView", "QPressKnob", "QIconKnob",
           "QHueSwatch", "QFieldBoxEx", "QBreadcrumbLabel", "QBusyBalloon", "QHLine", "QVLine",
           "QHSpacer", "QVSpacer"}


def run_gallery(*args):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
               PYTHONPATH=os.path.join(ROOT, "build"))
    return subprocess.run([sys.executable, GALLERY, *args], env=env, capture_output=True,
                          text=True, timeout=300)


def complaints(stderr):
    return [line for line in stderr.splitlines() if any(c in line for c in QT_COMPLAINTS)]


def test_gallery_starts_shows_every_widget_and_quits():
    done = run_gallery("--quit-after", "300")
    assert done.returncode == 0, done.stderr
    assert complaints(done.stderr) == []
    assert "Traceback" not in done.stderr
    built = [line for line in done.stdout.splitlines() if line.startswith("built: ")]
    assert len(built) == 1
    assert CLASSES <= set(built[0].split()[1:])


def test_screenshots_of_both_themes(tmp_path):
    from vireo.qt import QImage

    done = run_gallery("--screenshot", str(tmp_path), "--theme", "light")
    assert done.returncode == 0, done.stderr
    assert complaints(done.stderr) == [] and "Traceback" not in done.stderr
    dark, light = (QImage(str(tmp_path / name)) for name in ("dark.png", "light.png"))
    assert not dark.isNull() and not light.isNull()
    assert dark.size() == light.size()
    # the window's background follows the theme: dark below light at a blank spot
    spot = (dark.width() // 2, dark.height() - 60)
    assert dark.pixelColor(*spot).lightness() < 100 < light.pixelColor(*spot).lightness()


def load_gallery():
    import importlib.util

    spec = importlib.util.spec_from_file_location("gallery_example", GALLERY)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture
def gallery_window(qtbot):
    """The gallery window in this process; the application's sheet and theme are put back."""
    from vireo.qt import QApplication
    from vireo.theme import QTheme

    app = QApplication.instance()
    sheet, theme = app.styleSheet(), QTheme.instance().name()
    window = load_gallery().Gallery()
    qtbot.addWidget(window)
    yield window
    app.setStyleSheet(sheet)
    QTheme.instance().setName(theme)


@pytest.mark.parametrize("theme", ["dark", "light"])
def test_theme_reaches_the_completion_menu(gallery_window, theme):
    # the menu is a window without parent: a sheet set on the gallery window missed it
    from qdarkstyle import DarkPalette, LightPalette
    from vireo.fieldbox import QFieldBoxEx
    from vireo.qt import QPalette

    palette = {"dark": DarkPalette, "light": LightPalette}[theme]
    gallery_window.apply(theme)
    menu = gallery_window.findChild(QFieldBoxEx)._completerMenu
    assert menu.parent() is None
    menu.ensurePolished()
    text_colour = menu.palette().color(QPalette.ColorRole.WindowText).name()
    assert text_colour == palette.COLOR_TEXT_1.lower()


def test_a_closable_tab_closes_and_its_page_goes(gallery_window, qtbot):
    # the deck forwards none of its bar's signals: the gallery connects the bar's own
    deck = gallery_window.deck
    bar = deck._tabBar
    texts = [bar.tabText(i) for i in range(deck.count())]
    closable = [i for i in range(deck.count()) if bar.isTabCloseable(i)]
    assert closable and 0 not in closable     # the package widgets' pages stay
    index = closable[0]
    page = deck._stackedWidget.widget(index)
    gone = []
    page.destroyed.connect(lambda *_: gone.append(True))
    bar._strip.widgetAt(index).closeButton.click()
    assert [bar.tabText(i) for i in range(deck.count())] == texts[:index] + texts[index + 1:]
    assert deck._stackedWidget.indexOf(page) == -1
    qtbot.waitUntil(lambda: bool(gone))


def test_the_style_sheet_is_built_once_per_theme(gallery_window, monkeypatch):
    names = gallery_window.apply.__func__.__globals__
    built = []

    class Counted(names["QSkinRules"]):
        def __init__(self, fm, palette):
            built.append(palette.ID)
            super().__init__(fm, palette)

    from vireo.qt import QApplication, QPalette

    monkeypatch.setitem(names, "QSkinRules", Counted)
    app = QApplication.instance()
    sheets = {}
    for theme in ("dark", "light", "dark", "light"):
        gallery_window.apply(theme)
        sheets.setdefault(theme, app.styleSheet())
        assert app.styleSheet() == sheets[theme]
        # building a sheet set the link colour; a kept one must set it too
        link = app.palette().color(QPalette.ColorGroup.Normal, QPalette.ColorRole.Link)
        assert link.name() == names["THEMES"][theme][0].COLOR_ACCENT_3.lower()
    assert built == ["dark", "light"]
    assert sheets["dark"] != sheets["light"]
