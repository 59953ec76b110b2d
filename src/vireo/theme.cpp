// vireo.theme: the current theme and the package's icons.
//
// QTheme is a process-wide singleton holding the theme name ("light" or
// "dark") and announcing changes with `changed(str)`.  QIconProvider gives the
// package's icons for one theme; the icons are drawn here with QPainter, in a
// light and a dark variant, and cached as images (images, unlike pixmaps, may
// outlive the application object).  The icons assembled from them are cached
// too, per application: they hold pixmaps, so the cache is dropped when the
// application quits or is destroyed, and when another one takes its place.
#include <vireo/py.hpp>
#include <vireo/weakslot.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

const char* const kLight = "light";
const char* const kDark = "dark";
// Pixel sizes drawn for every icon; Qt picks the nearest for other sizes.
const int kSizes[] = {16, 20, 24, 32, 48, 64, 128};

struct Colours {
    const char* fg;        // outline icons (close, sync)
    const char* hoverBg;   // disc behind the hovered close cross
    const char* hoverFg;   // the hovered close cross
    const char* green;     // check mark
    const char* blue;      // question and information discs
    const char* amber;     // warning triangle
    const char* red;       // error disc
    const char* onColour;  // glyphs on the blue and red discs
    const char* onAmber;   // glyph on the warning triangle
};
const Colours kLightColours = {"#3b3b3b", "#cdcdcd", "#1e1e1e", "#2e9c4f", "#2f6fd6",
                               "#e8a317", "#d83b3b", "#ffffff", "#1e1e1e"};
const Colours kDarkColours = {"#d6d6d6", "#5c5c5c", "#ffffff", "#55c271", "#4c8ef0",
                              "#f2b632", "#f05656", "#ffffff", "#1e1e1e"};

// Assembled icons, light ones then dark ones in the order of the drawings,
// made under the application that `app` (a weak reference) refers to.
struct IconCache {
    std::vector<py::object> icons;
    py::object app;

    // Forgets the icons (their pixmaps must not outlive the application).
    void drop() {
        std::vector<py::object> gone;
        gone.swap(icons);  // released once the cache is consistent again
        app = py::object();
    }
};

// Names imported once by the module body, and the drawn icon images.
struct Names {
    py::object QObject, QPainter, QPainterPath, QPen, QColor, QImage, QPixmap, QIcon, QPointF,
        QRectF, QCoreApplication, Qt;
    py::object isdeleted;  // the binding's test for a destroyed wrapper
    // Drawn images by "theme/name/size", shared by every provider of the module.
    mutable std::map<std::string, py::object> images;
    // Assembled icons, see IconCache.
    std::shared_ptr<IconCache> icons = std::make_shared<IconCache>();
};
using NamesP = std::shared_ptr<const Names>;

// The instance fields, by the names Python code sees.
namespace field {
// QTheme
constexpr const char* instance = "_instance";  // the class's: the current theme
constexpr const char* name = "_name";
// QIconProvider
constexpr const char* themeName = "_themeName";
}  // namespace field

// True when `obj` is a str equal to the ASCII text `text` (no encoding, no error).
bool text_is(py::handle obj, const char* text) {
    return PyUnicode_Check(obj.ptr()) && PyUnicode_CompareWithASCIIString(obj.ptr(), text) == 0;
}

// ---- drawing ----------------------------------------------------------------

// Thin drawing helper over a QPainter working in a 64 x 64 unit box.
struct Canvas {
    const Names& n;
    py::object p;

    void pen(const char* colour, double width) {
        py::object pen = n.QPen(n.QColor(colour));
        pen.attr("setWidthF")(width);
        pen.attr("setCapStyle")(n.Qt.attr("PenCapStyle").attr("RoundCap"));
        pen.attr("setJoinStyle")(n.Qt.attr("PenJoinStyle").attr("RoundJoin"));
        p.attr("setPen")(pen);
    }
    void flatPen(const char* colour, double width) {
        py::object pen = n.QPen(n.QColor(colour));
        pen.attr("setWidthF")(width);
        pen.attr("setCapStyle")(n.Qt.attr("PenCapStyle").attr("FlatCap"));
        p.attr("setPen")(pen);
    }
    void noPen() { p.attr("setPen")(n.Qt.attr("PenStyle").attr("NoPen")); }
    void brush(const char* colour) { p.attr("setBrush")(n.QColor(colour)); }
    void noBrush() { p.attr("setBrush")(n.Qt.attr("BrushStyle").attr("NoBrush")); }
    py::object pt(double x, double y) { return n.QPointF(x, y); }
    void line(double x1, double y1, double x2, double y2) {
        p.attr("drawLine")(pt(x1, y1), pt(x2, y2));
    }
    void disc(double cx, double cy, double r) { p.attr("drawEllipse")(pt(cx, cy), r, r); }
    void arc(double cx, double cy, double r, double startDeg, double spanDeg) {
        p.attr("drawArc")(n.QRectF(cx - r, cy - r, 2 * r, 2 * r),
                          static_cast<int>(startDeg * 16), static_cast<int>(spanDeg * 16));
    }
    void polygon(std::initializer_list<std::pair<double, double>> points) {
        py::object path = n.QPainterPath();
        bool first = true;
        for (const auto& xy : points) {
            path.attr(first ? "moveTo" : "lineTo")(pt(xy.first, xy.second));
            first = false;
        }
        path.attr("closeSubpath")();
        p.attr("drawPath")(path);
    }
};

// The arrow head at the end of an arc of the sync icon: a triangle at angle
// `deg` (Qt's counter-clockwise degrees) pointing along the arc.
void arrow_head(Canvas& c, double cx, double cy, double r, double deg) {
    const double a = deg * M_PI / 180.0;
    const double px = cx + r * std::cos(a), py_ = cy - r * std::sin(a);
    const double tx = -std::sin(a), ty = -std::cos(a);  // direction of growing angle
    const double nx = std::cos(a), ny = -std::sin(a);   // outward
    c.polygon({{px + tx * 7, py_ + ty * 7},
               {px + nx * 6 - tx * 2, py_ + ny * 6 - ty * 2},
               {px - nx * 6 - tx * 2, py_ - ny * 6 - ty * 2}});
}

void draw_close_small(Canvas& c, const Colours& k) {
    c.pen(k.fg, 5.5);
    c.line(21, 21, 43, 43);
    c.line(43, 21, 21, 43);
}

void draw_close_small_hovered(Canvas& c, const Colours& k) {
    c.noPen();
    c.brush(k.hoverBg);
    c.disc(32, 32, 27);
    c.pen(k.hoverFg, 5.5);
    c.line(22, 22, 42, 42);
    c.line(42, 22, 22, 42);
}

// A small cog inside two circling arrows.
void draw_setting_sync(Canvas& c, const Colours& k) {
    c.noBrush();
    c.flatPen(k.fg, 6.5);
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4.0;
        c.line(32, 32, 32 + 16.5 * std::cos(a), 32 + 16.5 * std::sin(a));
    }
    c.noPen();
    c.brush(k.fg);
    c.disc(32, 32, 12);
    py::object mode = c.n.QPainter.attr("CompositionMode");
    c.p.attr("setCompositionMode")(mode.attr("CompositionMode_Clear"));
    c.disc(32, 32, 5);
    c.p.attr("setCompositionMode")(mode.attr("CompositionMode_SourceOver"));
    c.pen(k.fg, 4.5);
    c.noBrush();
    c.arc(32, 32, 26, 35, 115);
    c.arc(32, 32, 26, 215, 115);
    c.noPen();
    c.brush(k.fg);
    arrow_head(c, 32, 32, 26, 150);
    arrow_head(c, 32, 32, 26, 330);
}

void draw_checked(Canvas& c, const Colours& k) {
    c.pen(k.green, 7.5);
    c.noBrush();
    py::object path = c.n.QPainterPath();
    path.attr("moveTo")(c.pt(13, 34));
    path.attr("lineTo")(c.pt(26, 47));
    path.attr("lineTo")(c.pt(51, 19));
    c.p.attr("drawPath")(path);
}

void draw_question(Canvas& c, const Colours& k) {
    c.noPen();
    c.brush(k.blue);
    c.disc(32, 32, 28);
    c.pen(k.onColour, 6);
    c.noBrush();
    py::object path = c.n.QPainterPath();
    path.attr("moveTo")(c.pt(23, 24));
    path.attr("arcTo")(c.n.QRectF(23, 14, 18, 18), 180.0, -270.0);
    path.attr("lineTo")(c.pt(32, 38));
    c.p.attr("drawPath")(path);
    c.noPen();
    c.brush(k.onColour);
    c.disc(32, 48, 3.8);
}

void draw_information(Canvas& c, const Colours& k) {
    c.noPen();
    c.brush(k.blue);
    c.disc(32, 32, 28);
    c.brush(k.onColour);
    c.disc(32, 18.5, 4.2);
    c.pen(k.onColour, 6.5);
    c.line(32, 29, 32, 46);
}

void draw_warning(Canvas& c, const Colours& k) {
    c.pen(k.amber, 5);
    c.brush(k.amber);
    c.polygon({{32, 7}, {59, 55}, {5, 55}});
    c.pen(k.onAmber, 6);
    c.line(32, 23, 32, 38);
    c.noPen();
    c.brush(k.onAmber);
    c.disc(32, 47, 3.6);
}

void draw_error(Canvas& c, const Colours& k) {
    c.noPen();
    c.brush(k.red);
    c.disc(32, 32, 28);
    c.pen(k.onColour, 6);
    c.line(22, 22, 42, 42);
    c.line(42, 22, 22, 42);
}

// The package's icons, in the order iconNames() gives them.
struct IconDraw {
    const char* name;
    void (*draw)(Canvas&, const Colours&);
};
const IconDraw kIcons[] = {
    {"closeSmall", draw_close_small},   {"closeSmallHovered", draw_close_small_hovered},
    {"settingSync", draw_setting_sync}, {"checked", draw_checked},
    {"questionDialog", draw_question},  {"informationDialog", draw_information},
    {"warningDialog", draw_warning},    {"errorDialog", draw_error},
};

// The icon named `name`, or null for a name the package does not know.
const IconDraw* find_icon(py::handle name) {
    for (const IconDraw& icon : kIcons)
        if (text_is(name, icon.name)) return &icon;
    return nullptr;
}

// Icon `icon` of theme `dark` or light drawn at `size` x `size` pixels, once.
py::object icon_image(const Names& n, const IconDraw& icon, bool dark, int size) {
    const std::string key =
        std::string(dark ? kDark : kLight) + "/" + icon.name + "/" + std::to_string(size);
    auto it = n.images.find(key);
    if (it != n.images.end()) return it->second;
    py::object img =
        n.QImage(size, size, n.QImage.attr("Format").attr("Format_ARGB32_Premultiplied"));
    img.attr("fill")(n.QColor(0, 0, 0, 0));
    py::object painter = n.QPainter(img);
    Canvas c{n, painter};
    vireo::closing(painter, "end", [&] {
        painter.attr("setRenderHint")(n.QPainter.attr("RenderHint").attr("Antialiasing"));
        painter.attr("scale")(size / 64.0, size / 64.0);
        icon.draw(c, dark ? kDarkColours : kLightColours);
    });
    n.images[key] = img;
    return img;
}

// ---- QTheme -------------------------------------------------------------------

void theme_init(const Names& n, py::object self, py::object parent) {
    n.QObject.attr("__init__")(self, parent);
    self.attr(field::name) = py::str(kLight);
}

// The one theme object.  When someone destroyed it, a new one takes its place
// and its name, so that look-ups and new theme links still work.
py::object theme_instance(const Names& n, const vireo::ClassRef& theme_class) {
    py::object cls = theme_class.get();
    py::object inst = vireo::attr_or_none(cls, field::instance);
    if (inst.is_none()) {
        inst = cls();
        cls.attr(field::instance) = inst;
    } else if (!vireo::alive(n.isdeleted, inst)) {
        py::object name = py::getattr(inst, field::name, py::str(kLight));
        inst = cls();
        inst.attr(field::name) = name;
        cls.attr(field::instance) = inst;
    }
    return inst;
}

py::tuple theme_names() { return py::make_tuple(kLight, kDark); }

py::object theme_name(py::object self) {
    py::object n = self.attr(field::name);
    if (!PyUnicode_CheckExact(n.ptr()))
        vireo::raise(PyExc_TypeError, "QTheme.name() must return str, not " + vireo::type_name(n));
    return n;
}

void theme_set_name(py::object self, py::object name) {
    vireo::check(text_is(name, kLight) || text_is(name, kDark),
                 "unknown theme name " + std::string(py::repr(name)) +
                     " (expected 'light' or 'dark')");
    if (py::object(self.attr(field::name)).equal(name)) return;
    self.attr(field::name) = name;
    self.attr("changed").attr("emit")(name);
}

void build_theme(py::module_ m, const NamesP& n, py::object Signal) {
    vireo::ClassBuilder b(m, "QTheme", py::make_tuple(n->QObject),
                          py::str("The application's theme: its name (\"light\" or \"dark\").  "
                                  "One object per process, `QTheme.instance()`; "
                                  "`changed(str)` carries the new name."));
    b.attr("changed", Signal(py::module_::import("builtins").attr("str")));
    b.attr("Light", py::str(kLight));
    b.attr("Dark", py::str(kDark));
    vireo::ClassRef cls = b.cls();
    b.def("__init__", "parent: QObject | None = None", vireo::with(n, theme_init),
          "A theme object named \"light\"; use QTheme.instance() for the application's.");
    b.def_class(
        "instance", "", [n, cls](py::object) { return theme_instance(*n, cls); },
        "The process's theme object, made on first use (again when it was destroyed, keeping "
        "its name).");
    b.def_static("themeNames", "", theme_names, "The theme names: (\"light\", \"dark\").");
    b.def("name", "", theme_name,
          "The current theme name; raises TypeError when `_name` was set to a non-str.");
    b.def("setName", "name: str", theme_set_name,
          "Makes `name` (\"light\" or \"dark\") current and emits changed(name) if it differs; "
          "raises TypeError for a non-str, AssertionError for another text.");
    b.build();
}

// ---- QIconProvider --------------------------------------------------------------

void provider_init(py::object self, py::object themeName) {
    self.attr(field::themeName) = themeName;
}

py::object provider_theme_name(py::object self) { return self.attr(field::themeName); }

py::tuple icon_names() {
    py::tuple names(std::size(kIcons));
    for (size_t i = 0; i < std::size(kIcons); ++i) names[i] = py::str(kIcons[i].name);
    return names;
}

// The icon cache of application `app`, `slots` entries long: a cache made
// under another application is dropped first; the first use under `app`
// arranges the drop at its end.
std::vector<py::object>& icons_of(const std::shared_ptr<IconCache>& cache, py::handle app,
                                  size_t slots) {
    if (cache->app) {
        if (cache->app().is(app)) return cache->icons;
        cache->drop();
    }
    cache->app = py::module_::import("weakref").attr("ref")(app);
    cache->icons.assign(slots, py::object());
    std::weak_ptr<IconCache> weak = cache;
    py::object drop = vireo::slot<py::args>("_dropIcons", [weak](py::args) {
        if (auto c = weak.lock()) c->drop();
    });
    app.attr("aboutToQuit").attr("connect")(drop);
    app.attr("destroyed").attr("connect")(drop);
    return cache->icons;
}

// Icon `draw` of theme `dark` or light with every drawn size.
py::object assemble_icon(const Names& n, const IconDraw& draw, bool dark) {
    py::object icon = n.QIcon();
    for (int size : kSizes)
        icon.attr("addPixmap")(n.QPixmap.attr("fromImage")(icon_image(n, draw, dark, size)));
    return icon;
}

py::object provider_icon(const Names& n, py::object self, py::object iconName) {
    py::object theme = self.attr(field::themeName);
    const bool dark = text_is(theme, kDark);
    const IconDraw* draw = find_icon(iconName);
    if ((!dark && !text_is(theme, kLight)) || !draw) return n.QIcon();
    vireo::require_application("QIconProvider.icon()", vireo::AppNeeds::Gui);
    py::object app = n.QCoreApplication.attr("instance")();
    const size_t count = std::size(kIcons);
    const size_t slot = (dark ? count : 0) + static_cast<size_t>(draw - kIcons);
    py::object icon = icons_of(n.icons, app, 2 * count)[slot];
    if (!icon) {
        // Drawing runs Python code, which may drop the cache: the entry is
        // looked up again to store the icon, no reference is held across.
        icon = assemble_icon(n, *draw, dark);
        icons_of(n.icons, app, 2 * count)[slot] = icon;
    }
    return n.QIcon(icon);  // a copy: what a caller does to it stays its own
}

void build_icon_provider(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "QIconProvider", py::tuple(),
                          py::str("Gives the package's icons for one theme: "
                                  "`QIconProvider(themeName).icon(iconName)`.  An unknown "
                                  "theme or icon name gives a null QIcon."));
    b.def("__init__", "themeName: str", provider_init,
          "A provider for theme `themeName`; raises TypeError for a non-str.");
    b.def("themeName", "", provider_theme_name, "The theme name given to the constructor.");
    b.def_static("iconNames", "", icon_names, "The names of the package's icons, as a tuple.");
    b.def("icon", "iconName: str",
          vireo::with(n, provider_icon),
          "Icon `iconName` of the provider's theme, drawn at 16 to 128 pixels; a null QIcon "
          "for an unknown name or theme.  Raises RuntimeError without a QGuiApplication.");
    b.build();
}

void exec(py::module_ m) {
    auto n = std::make_shared<Names>();
    n->QObject = vireo::import_from(m, ".qt", "QObject");
    py::object Signal = vireo::import_from(m, ".qt", "Signal");
    n->QPainter = vireo::import_from(m, ".qt", "QPainter");
    n->QPainterPath = vireo::import_from(m, ".qt", "QPainterPath");
    n->QPen = vireo::import_from(m, ".qt", "QPen");
    n->QColor = vireo::import_from(m, ".qt", "QColor");
    n->QImage = vireo::import_from(m, ".qt", "QImage");
    n->QPixmap = vireo::import_from(m, ".qt", "QPixmap");
    n->QIcon = vireo::import_from(m, ".qt", "QIcon");
    n->QPointF = vireo::import_from(m, ".qt", "QPointF");
    n->QRectF = vireo::import_from(m, ".qt", "QRectF");
    vireo::import_from(m, ".qt", "QGuiApplication");  // kept for the body's import order
    n->QCoreApplication = vireo::import_from(m, ".qt", "QCoreApplication");
    n->Qt = vireo::import_from(m, ".qt", "Qt");
    n->isdeleted = vireo::deleted_test();
    build_theme(m, n, Signal);
    build_icon_provider(m, n);
}

}  // namespace

VIREO_MODULE(theme,
             "QTheme, the current theme and its changed signal, and QIconProvider, the "
             "package's themed icons.",
             exec)
