import pytest

from vireo.qt import QColor, QIcon, QObject
from vireo.theme import QIconProvider, QTheme
from theme_support import icon_image, light_theme, receivers, reset_theme, same_icon, themed  # noqa: F401 (fixture)

NAMES = ["closeSmall", "closeSmallHovered", "settingSync", "checked", "questionDialog",
         "informationDialog", "warningDialog", "errorDialog"]


def test_singleton_and_default_name():
    theme = QTheme.instance()
    assert theme is QTheme.instance()
    assert isinstance(theme, QObject)
    assert theme.name() == "light"
    assert QTheme.themeNames() == ("light", "dark")


def test_set_name_emits_changed_once_per_change(qtbot):
    theme = QTheme.instance()
    seen = []
    theme.changed.connect(seen.append)
    try:
        theme.setName("dark")
        theme.setName("dark")  # no change, no signal
        theme.setName("light")
    finally:
        theme.changed.disconnect(seen.append)
    assert seen == ["dark", "light"]
    assert theme.name() == "light"


def test_handlers_run_in_connection_order():
    theme = QTheme.instance()
    order = []
    first, second = (lambda n: order.append(("a", n))), (lambda n: order.append(("b", n)))
    theme.changed.connect(first)
    theme.changed.connect(second)
    try:
        theme.setName("dark")
    finally:
        theme.changed.disconnect(first)
        theme.changed.disconnect(second)
    assert order == [("a", "dark"), ("b", "dark")]


@pytest.mark.parametrize("bad, error", [(None, TypeError), (1, TypeError),
                                        ("Dark", AssertionError), ("", AssertionError),
                                        ("\ud800", AssertionError)])
def test_set_name_refuses_bad_names(bad, error):
    theme = QTheme.instance()
    before = receivers(theme)
    with pytest.raises(error):
        theme.setName(bad)
    assert theme.name() == "light"
    assert receivers(theme) == before


def test_name_refuses_a_non_text_value_set_from_python():
    theme = QTheme.instance()
    theme._name = 3
    try:
        with pytest.raises(TypeError):
            theme.name()
    finally:
        theme._name = "light"


@pytest.mark.parametrize("name", NAMES)
def test_every_package_icon_exists_in_both_themes_and_differs(name):
    light, dark = themed("light", name), themed("dark", name)
    assert isinstance(light, QIcon) and not light.isNull() and not dark.isNull()
    assert not same_icon(light, dark)
    # Drawn at any size asked for, with transparent corners.
    for size in (16, 17, 24, 48):
        image = icon_image(light, size)
        assert (image.width(), image.height()) == (size, size)
        assert image.pixelColor(0, 0).alpha() == 0


def _hue_share(icon, predicate):
    image = icon_image(icon, 64)
    hits = total = 0
    for y in range(0, 64, 2):
        for x in range(0, 64, 2):
            c = image.pixelColor(x, y)
            if c.alpha() < 200:
                continue
            total += 1
            hits += predicate(c)
    return hits / max(total, 1)


def _reddish(c):
    return c.red() > 180 and c.green() < 120 and c.blue() < 120


def _greenish(c):
    return c.green() > 130 and c.red() < 120 and c.blue() < 140


def _bluish(c):
    return c.blue() > 180 and c.red() < 120


def _amber(c):
    return c.red() > 200 and 140 < c.green() < 210 and c.blue() < 80


@pytest.mark.parametrize("theme", ["light", "dark"])
@pytest.mark.parametrize("name, predicate", [("errorDialog", _reddish), ("checked", _greenish),
                                             ("questionDialog", _bluish),
                                             ("informationDialog", _bluish),
                                             ("warningDialog", _amber)])
def test_icons_have_the_colour_of_what_they_name(theme, name, predicate):
    assert _hue_share(themed(theme, name), predicate) > 0.6


def test_outline_icons_contrast_with_their_theme_background():
    # Dark strokes on light backgrounds, light strokes on dark ones.
    for name in ("closeSmall", "settingSync"):
        light = icon_image(themed("light", name), 64)
        dark = icon_image(themed("dark", name), 64)
        lum = lambda img: max(img.pixelColor(x, y).lightness() for x in range(64)
                              for y in range(64) if img.pixelColor(x, y).alpha() > 250)
        assert lum(light) < 100 < 180 < lum(dark)


def test_unknown_icon_or_theme_gives_a_null_icon():
    assert QIconProvider("light").icon("noSuchIcon").isNull()
    assert QIconProvider("sepia").icon("checked").isNull()
    # Unencodable text is just another unknown name.
    assert QIconProvider("\ud800").icon("checked").isNull()
    assert QIconProvider("light").icon("\udfff").isNull()


@pytest.mark.parametrize("call", [lambda: QIconProvider(None), lambda: QIconProvider(b"light"),
                                  lambda: QIconProvider("light").icon(7)])
def test_provider_refuses_non_text(call):
    with pytest.raises(TypeError):
        call()


def test_provider_holds_its_theme_name_only():
    provider = QIconProvider("dark")
    assert provider.themeName() == "dark"
    assert same_icon(provider.icon("checked"), QIconProvider("dark").icon("checked"))


@pytest.mark.parametrize("app", ["", "from vireo.qt import QCoreApplication\n"
                                        "app = QCoreApplication([])\n"], ids=["none", "core"])
def test_icon_look_up_without_a_gui_application_raises_instead_of_aborting(app):
    import os
    import subprocess
    import sys

    code = (app + "from vireo.theme import QIconProvider\n"
            "try:\n"
            "    QIconProvider('light').icon('checked')\n"
            "except RuntimeError as e:\n"
            "    print('refused:', e)\n"
            "print(QIconProvider('light').icon('noSuchIcon').isNull())\n")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)),
                            timeout=300)
    assert result.returncode == 0, result.stderr
    assert "refused:" in result.stdout and "QGuiApplication" in result.stdout
    assert result.stdout.strip().endswith("True")


def test_destroyed_theme_object_is_replaced_keeping_its_name(qtbot):
    from vireo.iconknob import QIconKnob
    from vireo.qt import QCoreApplication, QEvent
    from theme_support import same_icon, themed

    old = QTheme.instance()
    old.setName("dark")
    old.deleteLater()
    QCoreApplication.sendPostedEvents(None, QEvent.Type.DeferredDelete)
    new = QTheme.instance()
    assert new is not old and new is QTheme.instance() and new.name() == "dark"
    b = QIconKnob("k", icon="checked")  # looks up and links to the new object
    qtbot.addWidget(b)
    assert same_icon(b.icon(), themed("dark", "checked"))
    new.setName("light")
    assert same_icon(b.icon(), themed("light", "checked"))


def test_icons_are_kept_until_the_application_quits_and_each_caller_gets_its_own(qapp):
    from vireo.qt import QPixmap

    first = QIconProvider("light").icon("checked")
    assert QIconProvider("light").icon("checked").cacheKey() == first.cacheKey()
    before = icon_image(first)
    red = QPixmap(32, 32)
    red.fill(QColor(255, 0, 0))
    first.addPixmap(red)  # the caller's copy changes, not the one kept
    assert icon_image(QIconProvider("light").icon("checked")) == before
    qapp.aboutToQuit.emit()
    again = QIconProvider("light").icon("checked")
    assert again.cacheKey() != first.cacheKey() and icon_image(again) == before
