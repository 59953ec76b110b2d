// vireo.theme: the current theme and the package's icons.
//
// QTheme is a process-wide singleton holding the theme name ("light" or
// "dark") and announcing changes with `changed(str)`.  QIconProvider gives the
// package's icons for one theme; the icons are drawn here with QPainter, in a
// light and a dark variant, and cached as images (images, unlike pixmaps, may
// outlive the application object).
#include <vireo/py.hpp>
#include <vireo/weakslot.hpp>

#include <cmath>
#include <map>

namespace py = pybind11;

namespace {

const char* const kLight = "light";
const char* const kDark = "dark";
const char* const kIconNames[] = {"closeSmall",      "closeSmallHovered", "settingSync",
                                  "checked",         "questionDialog",    "informationDialog",
                                  "warningDialog",   "errorDialog"};
// Pixel sizes drawn for every icon; Qt picks the nearest for other sizes.
const int kSizes[] = {16, 20, 24, 32, 48, 64, 128};

struct Colours {
    const char* fg;         // outline icons (close, sync)
    const char* hoverBg;    // disc behind the hovered close cross
    const char* hoverFg;    // the hovered close cross
    const char* green;      // check mark
    const char* blue;       // question and information discs
    const char* amber;      // warning triangle
    const char* red;        // error disc
    const char* onColour;   // glyphs on the blue and red discs
    const char* onAmber;    // glyph on the warning triangle
};
const Colours kLightColours = {"#3b3b3b", "#cdcdcd", "#1e1e1e", "#2e9c4f", "#2f6fd6",
                               "#e8a317", "#d83b3b", "#ffffff", "#1e1e1e"};
const Colours kDarkColours = {"#d6d6d6", "#5c5c5c", "#ffffff", "#55c271", "#4c8ef0",
                              "#f2b632", "#f05656", "#ffffff", "#1e1e1e"};

struct QtNames {
    py::object QPainter, QPainterPath, QPen, QColor, QImage, QPixmap, QIcon, QPointF, QRectF,
        QGuiApplication, QCoreApplication, Qt;
};

// Thin drawing helper over a QPainter working in a 64 x 64 unit box.
struct Canvas {
    const QtNames& q;
    py::object p;

    void pen(const char* colour, double width) {
        py::object pen = q.QPen(q.QColor(colour));
        pen.attr("setWidthF")(width);
        pen.attr("setCapStyle")(q.Qt.attr("PenCapStyle").attr("RoundCap"));
        pen.attr("setJoinStyle")(q.Qt.attr("PenJoinStyle").attr("RoundJoin"));
        p.attr("setPen")(pen);
    }
    void flatPen(const char* colour, double width) {
        py::object pen = q.QPen(q.QColor(colour));
        pen.attr("setWidthF")(width);
        pen.attr("setCapStyle")(q.Qt.attr("PenCapStyle").attr("FlatCap"));
        p.attr("setPen")(pen);
    }
    void noPen() { p.attr("setPen")(q.Qt.attr("PenStyle").attr("NoPen")); }
    void brush(const char* colour) { p.attr("setBrush")(q.QColor(colour)); }
    void noBrush() { p.attr("setBrush")(q.Qt.attr("BrushStyle").attr("NoBrush")); }
    py::object pt(double x, double y) { return q.QPointF(x, y); }
    void line(double x1, double y1, double x2, double y2) {
        p.attr("drawLine")(pt(x1, y1), pt(x2, y2));
    }
    void disc(double cx, double cy, double r) { p.attr("drawEllipse")(pt(cx, cy), r, r); }
    void arc(double cx, double cy, double r, double startDeg, double spanDeg) {
        p.attr("drawArc")(q.QRectF(cx - r, cy - r, 2 * r, 2 * r),
                          static_cast<int>(startDeg * 16), static_cast<int>(spanDeg * 16));
    }
    void polygon(std::initializer_list<std::pair<double, double>> points) {
        py::object path = q.QPainterPath();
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
void arrowHead(Canvas& c, double cx, double cy, double r, double deg) {
    const double a = deg * M_PI / 180.0;
    const double px = cx + r * std::cos(a), py_ = cy - r * std::sin(a);
    const double tx = -std::sin(a), ty = -std::cos(a);  // direction of growing angle
    const double nx = std::cos(a), ny = -std::sin(a);   // outward
    c.polygon({{px + tx * 7, py_ + ty * 7},
               {px + nx * 6 - tx * 2, py_ + ny * 6 - ty * 2},
               {px - nx * 6 - tx * 2, py_ - ny * 6 - ty * 2}});
}

// Draws icon `name` into `c` (64 x 64 units); false for an unknown name.
bool drawIcon(Canvas& c, const std::string& name, const Colours& k) {
    if (name == "closeSmall") {
        c.pen(k.fg, 5.5);
        c.line(21, 21, 43, 43);
        c.line(43, 21, 21, 43);
    } else if (name == "closeSmallHovered") {
        c.noPen();
        c.brush(k.hoverBg);
        c.disc(32, 32, 27);
        c.pen(k.hoverFg, 5.5);
        c.line(22, 22, 42, 42);
        c.line(42, 22, 22, 42);
    } else if (name == "checked") {
        c.pen(k.green, 7.5);
        c.noBrush();
        py::object path = c.q.QPainterPath();
        path.attr("moveTo")(c.pt(13, 34));
        path.attr("lineTo")(c.pt(26, 47));
        path.attr("lineTo")(c.pt(51, 19));
        c.p.attr("drawPath")(path);
    } else if (name == "settingSync") {
        // A small cog inside two circling arrows.
        c.noBrush();
        c.flatPen(k.fg, 6.5);
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4.0;
            c.line(32, 32, 32 + 16.5 * std::cos(a), 32 + 16.5 * std::sin(a));
        }
        c.noPen();
        c.brush(k.fg);
        c.disc(32, 32, 12);
        c.p.attr("setCompositionMode")(
            c.q.QPainter.attr("CompositionMode").attr("CompositionMode_Clear"));
        c.disc(32, 32, 5);
        c.p.attr("setCompositionMode")(
            c.q.QPainter.attr("CompositionMode").attr("CompositionMode_SourceOver"));
        c.pen(k.fg, 4.5);
        c.noBrush();
        c.arc(32, 32, 26, 35, 115);
        c.arc(32, 32, 26, 215, 115);
        c.noPen();
        c.brush(k.fg);
        arrowHead(c, 32, 32, 26, 150);
        arrowHead(c, 32, 32, 26, 330);
    } else if (name == "questionDialog") {
        c.noPen();
        c.brush(k.blue);
        c.disc(32, 32, 28);
        c.pen(k.onColour, 6);
        c.noBrush();
        py::object path = c.q.QPainterPath();
        path.attr("moveTo")(c.pt(23, 24));
        path.attr("arcTo")(c.q.QRectF(23, 14, 18, 18), 180.0, -270.0);
        path.attr("lineTo")(c.pt(32, 38));
        c.p.attr("drawPath")(path);
        c.noPen();
        c.brush(k.onColour);
        c.disc(32, 48, 3.8);
    } else if (name == "informationDialog") {
        c.noPen();
        c.brush(k.blue);
        c.disc(32, 32, 28);
        c.brush(k.onColour);
        c.disc(32, 18.5, 4.2);
        c.pen(k.onColour, 6.5);
        c.line(32, 29, 32, 46);
    } else if (name == "warningDialog") {
        c.pen(k.amber, 5);
        c.brush(k.amber);
        c.polygon({{32, 7}, {59, 55}, {5, 55}});
        c.pen(k.onAmber, 6);
        c.line(32, 23, 32, 38);
        c.noPen();
        c.brush(k.onAmber);
        c.disc(32, 47, 3.6);
    } else if (name == "errorDialog") {
        c.noPen();
        c.brush(k.red);
        c.disc(32, 32, 28);
        c.pen(k.onColour, 6);
        c.line(22, 22, 42, 42);
        c.line(42, 22, 22, 42);
    } else {
        return false;
    }
    return true;
}

bool knownIcon(const std::string& name) {
    for (const char* n : kIconNames)
        if (name == n) return true;
    return false;
}

void exec(py::module_ m) {
    auto q = std::make_shared<QtNames>();
    py::object QObject = vireo::import_from(m, ".qt", "QObject");
    py::object Signal = vireo::import_from(m, ".qt", "Signal");
    q->QPainter = vireo::import_from(m, ".qt", "QPainter");
    q->QPainterPath = vireo::import_from(m, ".qt", "QPainterPath");
    q->QPen = vireo::import_from(m, ".qt", "QPen");
    q->QColor = vireo::import_from(m, ".qt", "QColor");
    q->QImage = vireo::import_from(m, ".qt", "QImage");
    q->QPixmap = vireo::import_from(m, ".qt", "QPixmap");
    q->QIcon = vireo::import_from(m, ".qt", "QIcon");
    q->QPointF = vireo::import_from(m, ".qt", "QPointF");
    q->QRectF = vireo::import_from(m, ".qt", "QRectF");
    q->QGuiApplication = vireo::import_from(m, ".qt", "QGuiApplication");
    q->QCoreApplication = vireo::import_from(m, ".qt", "QCoreApplication");
    q->Qt = vireo::import_from(m, ".qt", "Qt");
    py::object str = py::module_::import("builtins").attr("str");

    // ---- QTheme ------------------------------------------------------------
    vireo::ClassBuilder t(m, "QTheme", py::make_tuple(QObject),
                          py::str("The application's theme: its name (\"light\" or \"dark\") and "
                                  "the `changed(str)` signal.  One object per process: "
                                  "`QTheme.instance()`."));
    t.attr("changed", Signal(str));
    t.attr("Light", py::str(kLight));
    t.attr("Dark", py::str(kDark));
    vireo::ClassRef themeCls = t.cls();
    t.method(
        "__init__",
        [QObject](py::object self, py::object parent) {
            QObject.attr("__init__")(self, parent);
            self.attr("_name") = py::str(kLight);
        },
        py::arg("self"), py::arg("parent") = py::none());
    t.classmethod(
        "instance",
        [themeCls](py::object) {
            py::object cls = themeCls.get();
            py::object inst = py::getattr(cls, "_instance", py::none());
            if (inst.is_none()) {
                inst = cls();
                cls.attr("_instance") = inst;
            } else if (!vireo::alive(vireo::deleted_test(), inst)) {
                // Someone destroyed the theme object: a new one takes its place
                // and its name, so that look-ups and new theme links still work.
                py::object name = py::getattr(inst, "_name", py::str(kLight));
                inst = cls();
                inst.attr("_name") = name;
                cls.attr("_instance") = inst;
            }
            return inst;
        },
        py::arg("cls"));
    t.staticmethod("themeNames", []() { return py::make_tuple(kLight, kDark); });
    t.method(
        "name",
        [](py::object self) -> py::object {
            py::object n = self.attr("_name");
            if (!PyUnicode_CheckExact(n.ptr()))
                vireo::raise(PyExc_TypeError,
                             "QTheme.name() must return str, not " + vireo::type_name(n));
            return n;
        },
        py::arg("self"));
    t.method(
        "setName",
        [](py::object self, py::object name) {
            py::str n = vireo::arg_str(name, "name");
            std::string s = n;
            vireo::check(s == kLight || s == kDark,
                         "unknown theme name '" + s + "' (expected 'light' or 'dark')");
            py::object cur = self.attr("_name");
            if (cur.equal(n)) return;
            self.attr("_name") = n;
            self.attr("changed").attr("emit")(n);
        },
        py::arg("self"), py::arg("name"));
    t.build();

    // ---- QIconProvider -----------------------------------------------------
    // Drawn images, by "theme/name/size"; shared by all providers of this module.
    auto cache = std::make_shared<std::map<std::string, py::object>>();
    auto image = [q, cache](const std::string& theme, const std::string& name,
                            int size) -> py::object {
        std::string key = theme + "/" + name + "/" + std::to_string(size);
        auto it = cache->find(key);
        if (it != cache->end()) return it->second;
        py::object img = q->QImage(size, size,
                                   q->QImage.attr("Format").attr("Format_ARGB32_Premultiplied"));
        img.attr("fill")(q->QColor(0, 0, 0, 0));
        py::object painter = q->QPainter(img);
        Canvas c{*q, painter};
        vireo::closing(painter, "end", [&] {
            painter.attr("setRenderHint")(q->QPainter.attr("RenderHint").attr("Antialiasing"));
            painter.attr("scale")(size / 64.0, size / 64.0);
            drawIcon(c, name, theme == kDark ? kDarkColours : kLightColours);
        });
        (*cache)[key] = img;
        return img;
    };

    vireo::ClassBuilder ip(m, "QIconProvider", py::tuple(),
                           py::str("Gives the package's icons for one theme: "
                                   "`QIconProvider(themeName).icon(iconName)`.  An unknown "
                                   "theme or icon name gives a null QIcon."));
    ip.method(
        "__init__",
        [](py::object self, py::object themeName) {
            self.attr("_themeName") = vireo::arg_str(themeName, "themeName");
        },
        py::arg("self"), py::arg("themeName"));
    ip.method(
        "themeName", [](py::object self) { return self.attr("_themeName"); }, py::arg("self"));
    ip.staticmethod("iconNames", []() {
        py::list names;
        for (const char* n : kIconNames) names.append(py::str(n));
        return py::tuple(names);
    });
    ip.method(
        "icon",
        [q, image](py::object self, py::object iconName) -> py::object {
            std::string name = vireo::arg_str(iconName, "iconName");
            py::object themeObj = self.attr("_themeName");
            std::string theme =
                PyUnicode_Check(themeObj.ptr()) ? std::string(py::str(themeObj)) : std::string();
            py::object icon = q->QIcon();
            if ((theme != kLight && theme != kDark) || !knownIcon(name)) return icon;
            py::object app = q->QCoreApplication.attr("instance")();
            if (app.is_none() || !py::isinstance(app, q->QGuiApplication))
                vireo::raise(PyExc_RuntimeError,
                             "QIconProvider.icon() needs a QGuiApplication (or QApplication)");
            for (int size : kSizes)
                icon.attr("addPixmap")(q->QPixmap.attr("fromImage")(image(theme, name, size)));
            return icon;
        },
        py::arg("self"), py::arg("iconName"));
    ip.build();
}

}  // namespace

VIREO_MODULE(theme, exec)
