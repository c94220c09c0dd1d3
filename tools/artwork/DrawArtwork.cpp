// Draws the interface's numbered icons and bitmaps into PNG files:
//   DrawArtwork <output folder>
// Built and run by tools/make-artwork; the PNGs are kept in ui/res/ and listed
// in ui/Resources.qrc.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// These colours are shared by the helpers and the icon lambdas, so changing one recolours several
// PNGs at once. Shades needed in a single drawing are built in place.
const QColor kInk(33, 35, 58);
const QColor kOrange(255, 187, 17);
const QColor kField(255, 203, 76);
const QColor kBlue(52, 101, 196);
const QColor kGreen(46, 160, 67);
const QColor kRed(204, 40, 40);
const QColor kGrey(140, 140, 140);
const QColor kWhite(255, 255, 255);

// Set by main before the first Save. Save adds the slash itself, so the argument needs no trailing
// one.
QString s_folder;

// Paints one PNG: the callback gets a painter on a blank w x h canvas and works in pixels from the
// top left corner. A failed write is reported on stderr and the run carries on with the next
// image.
void Save(const QString& name, int w, int h, const std::function<void(QPainter&)>& draw)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without this fill the areas the callback leaves
    // alone would not be transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // The painter has to finish with the image before it is written out.
    p.end();
    if (!img.save(s_folder + "/" + name + ".png")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
    }
}

QPen Pen(const QColor& c, double w)
{
    QPen pen(c, w);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Draws the "add" badge. The cross scales with the disc: with r = 7 the bars are 3.15 wide and
// each arm is 3.85 long, and the round cap adds about 1.6, so the arm ends near 5.4 and stays
// inside the disc.
void Plus(QPainter& p, QPointF c, double r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(c, r, r);
    p.setPen(Pen(kWhite, r * 0.45));
    p.drawLine(QPointF(c.x() - r * 0.55, c.y()), QPointF(c.x() + r * 0.55, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - r * 0.55), QPointF(c.x(), c.y() + r * 0.55));
}

// Traces the folder as one closed outline, with the tab raised on the left by 22% of the height.
// For a 24 x 19 rectangle at (2, 6) the tab is 4.18 high, so the body's top edge lies at y =
// 10.18.
void Folder(QPainter& p, QRectF r, const QColor& fill)
{
    QPainterPath path;
    const double tab = r.height() * 0.22;
    path.moveTo(r.left(), r.top() + tab);
    path.lineTo(r.left(), r.bottom());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.right(), r.top() + tab);
    path.lineTo(r.left() + r.width() * 0.48, r.top() + tab);
    path.lineTo(r.left() + r.width() * 0.38, r.top());
    path.lineTo(r.left(), r.top());
    path.closeSubpath();
    // The outline scales with the folder but keeps at least one pixel: 24 wide gives 1.5, while 14
    // wide would give 0.875 and is raised to 1.
    p.setPen(Pen(kInk, std::max(1.0, r.width() / 16)));
    p.setBrush(fill);
    p.drawPath(path);
}

// Draws a page with its top right corner cut off. The fold is taken from the width and used in
// both directions, so the cut runs at 45 degrees whatever the page's proportions.
void Sheet(QPainter& p, QRectF r, const QColor& fill)
{
    const double fold = r.width() * 0.32;
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(Pen(kInk, std::max(1.0, r.width() / 14)));
    p.setBrush(fill);
    p.drawPath(path);
    // These two lines turn the cut corner into a folded flap. They still use the outline pen set
    // above.
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// The base is the centre of the head and s is the stem's height, which scales everything else.
// With base (8, 25) and s = 17 the stem stands at x = 12.76 and rises to y = 8, and the flag ends
// near (18.7, 14).
void Note(QPainter& p, QPointF base, double s, const QColor& c)
{
    // A quaver: head at base, stem up, flag.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The saved state confines the shift and the tilt to the head; the stem and flag below are
    // given in the canvas's own coordinates.
    p.save();
    p.translate(base);
    p.rotate(-20);
    p.drawEllipse(QPointF(0, 0), s * 0.32, s * 0.23);
    p.restore();
    p.setPen(Pen(c, s * 0.12));
    const QPointF top(base.x() + s * 0.28, base.y() - s);
    // The stem stands 0.28 s right of the centre, just inside the head's half width of 0.32 s, so
    // the two join without a gap.
    p.drawLine(QPointF(base.x() + s * 0.28, base.y() - s * 0.05), top);
    p.drawLine(top, QPointF(top.x() + s * 0.35, top.y() + s * 0.35));
}

void Film(QPainter& p, QRectF r)
{
    p.setPen(Pen(kInk, r.width() / 16));
    p.setBrush(QColor(60, 60, 70));
    p.drawRoundedRect(r, r.width() * 0.08, r.width() * 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    const int holes = 4;
    // Holes and gaps share one height, an eighth of the strip. For a strip 28 high hh is 3.5, so
    // holes start 1.75, 8.75, 15.75 and 22.75 below the top, and the last ends 1.75 above the
    // bottom.
    const double hw = r.width() * 0.12, hh = r.height() / (holes * 2.0);
    for (int i = 0; i < holes; ++i) {
        double y = r.top() + hh * 0.5 + i * 2 * hh;
        p.drawRect(QRectF(r.left() + hw * 0.4, y, hw, hh));
        // The factor 1.4 is the hole's own width plus the 0.4 margin, which mirrors the left
        // column.
        p.drawRect(QRectF(r.right() - hw * 1.4, y, hw, hh));
    }
    p.setBrush(QColor(120, 170, 230));
    // The two frames start two hole widths in from either side, clear of the holes, which end at
    // 1.4 widths.
    p.drawRect(QRectF(r.left() + hw * 2, r.top() + r.height() * 0.12, r.width() - hw * 4, r.height() * 0.34));
    p.drawRect(QRectF(r.left() + hw * 2, r.top() + r.height() * 0.54, r.width() - hw * 4, r.height() * 0.34));
}

// Paints the framed sky first, then the sun, then the hills, because later shapes cover earlier
// ones.
void Picture(QPainter& p, QRectF r)
{
    p.setPen(Pen(kInk, r.width() / 14));
    p.setBrush(QColor(150, 200, 250));
    p.drawRect(r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 210, 40));
    p.drawEllipse(QPointF(r.left() + r.width() * 0.7, r.top() + r.height() * 0.3), r.width() * 0.13,
                  r.width() * 0.13);
    QPainterPath hill;
    hill.moveTo(r.left(), r.bottom());
    hill.lineTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.45);
    hill.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.75);
    hill.lineTo(r.left() + r.width() * 0.75, r.top() + r.height() * 0.6);
    hill.lineTo(r.right(), r.bottom());
    hill.closeSubpath();
    // The hills are filled without a pen and reach down to the frame's bottom line, so they cover
    // the inner half of that line.
    p.setBrush(kGreen);
    p.drawPath(hill);
}

// The body's points mirror each other about mid-height (0.36 with 0.64, 0.12 with 0.88). Change
// them in pairs to keep the speaker level.
void Speaker(QPainter& p, QRectF r)
{
    QPainterPath body;
    const double x = r.left(), y = r.top(), w = r.width(), h = r.height();
    body.moveTo(x + w * 0.08, y + h * 0.36);
    body.lineTo(x + w * 0.28, y + h * 0.36);
    body.lineTo(x + w * 0.52, y + h * 0.12);
    body.lineTo(x + w * 0.52, y + h * 0.88);
    body.lineTo(x + w * 0.28, y + h * 0.64);
    body.lineTo(x + w * 0.08, y + h * 0.64);
    body.closeSubpath();
    p.setPen(Pen(kInk, w / 16));
    p.setBrush(QColor(90, 90, 100));
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(kBlue, w / 14));
    for (int i = 1; i <= 2; ++i) {
        double rr = w * 0.16 * i;
        // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock, and
        // the rectangle bounds the whole circle. Starting at -50 and spanning 100 degrees opens
        // the wave evenly to the right; for w = 30 the radii are 4.8 and 9.6.
        p.drawArc(QRectF(x + w * 0.52 - rr, y + h * 0.5 - rr, 2 * rr, 2 * rr), -50 * 16, 100 * 16);
    }
}

// Each Save gets a fresh painter, so no pen or brush carries over from one icon to the next.
// Inside a lambda the order of calls is the stacking order.
void DrawIcons()
{
    // 138: the application: an orange disc with a dark Q and a sound wave.
    Save("icon138", 32, 32, [](QPainter& p) {
        p.setPen(Pen(kInk, 2));
        p.setBrush(kOrange);
        // The 1.5 inset leaves room for half of the 2 pixel pen, so the outer edge falls at 0.5
        // and is not clipped.
        p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
        p.setPen(Pen(kInk, 3.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(8, 8, 14, 14));
        p.drawLine(QPointF(18, 18), QPointF(24, 24));
        p.setPen(Pen(kBlue, 1.8));
        // The wave runs from 35 to 85 degrees, the upper right part of the ring between the Q and
        // the rim.
        p.drawArc(QRectF(4.5, 4.5, 23, 23), 35 * 16, 50 * 16);
    });
    // 139: configuration: a gear.
    Save("icon139", 32, 32, [](QPainter& p) {
        QPainterPath gear;
        const QPointF c(16, 16);
        const int teeth = 8;
        // Goes round the gear in sixteen sectors of 22.5 degrees: even ones are teeth at radius
        // 14, odd ones gaps at 10.5. Sector 0 runs from -11.25 to 11.25 degrees. Neighbouring
        // sectors share an angle, so the line joining them forms the straight flank of a tooth.
        for (int i = 0; i < teeth * 2; ++i) {
            double a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
            double r = (i % 2 == 0) ? 14 : 10.5;
            QPointF p0 = c + QPointF(std::cos(a0) * r, std::sin(a0) * r);
            QPointF p1 = c + QPointF(std::cos(a1) * r, std::sin(a1) * r);
            if (i == 0) {
                gear.moveTo(p0);
            } else {
                gear.lineTo(p0);
            }
            gear.lineTo(p1);
        }
        gear.closeSubpath();
        gear.addEllipse(c, 4.5, 4.5);
        // A point in the inner circle is enclosed twice, so under the odd-even rule it stays
        // unfilled and the hub shows as a hole.
        gear.setFillRule(Qt::OddEvenFill);
        p.setPen(Pen(kInk, 1.5));
        p.setBrush(QColor(120, 125, 140));
        p.drawPath(gear);
    });
    // 155: levels: three faders.
    Save("icon155", 32, 32, [](QPainter& p) {
        const double xs[3] = {7, 16, 25};
        // These are y positions, which grow downwards, so the middle knob at 10 stands highest.
        const double knobs[3] = {20, 10, 15};
        for (int i = 0; i < 3; ++i) {
            p.setPen(Pen(kInk, 2.2));
            p.drawLine(QPointF(xs[i], 3), QPointF(xs[i], 29));
            p.setPen(Pen(kInk, 1.2));
            p.setBrush(i == 1 ? kBlue : QColor(90, 90, 100));
            p.drawRoundedRect(QRectF(xs[i] - 4.5, knobs[i] - 3, 9, 6), 1.5, 1.5);
        }
    });
    // 162: add a folder rule; 163: add a file rule.
    Save("icon162", 32, 32, [](QPainter& p) {
        Folder(p, QRectF(2, 6, 24, 19), kField);
        // Drawn last so that the badge covers the folder's corner. Centre (24, 23) and radius 7
        // reach x = 31 and y = 30, still inside the canvas.
        Plus(p, QPointF(24, 23), 7);
    });
    Save("icon163", 32, 32, [](QPainter& p) {
        Sheet(p, QRectF(5, 2, 18, 24), kWhite);
        p.setPen(Pen(kGrey, 1.4));
        // The lines lie at y = 12, 16 and 20; the badge drawn after them hides the right end of
        // the lowest one.
        for (int i = 0; i < 3; ++i) {
            p.drawLine(QPointF(9, 12 + i * 4), QPointF(19, 12 + i * 4));
        }
        Plus(p, QPointF(24, 23), 7);
    });
    // 167: delete: a red cross.
    Save("icon167", 32, 32, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.setPen(Pen(kWhite, 4));
        p.drawLine(QPointF(10, 10), QPointF(22, 22));
        p.drawLine(QPointF(22, 10), QPointF(10, 22));
    });
    // 198 / 200: a switch, off (grey, knob left) and on (green, knob right).
    auto drawSwitch = [](QPainter& p, bool on) {
        p.setPen(Pen(kInk, 1.6));
        p.setBrush(on ? kGreen : QColor(175, 175, 175));
        // A corner radius of 7 is half the height of 14, which makes both ends full half circles.
        p.drawRoundedRect(QRectF(2, 9, 28, 14), 7, 7);
        p.setBrush(kWhite);
        // The knob sits at 9 or 23, seven pixels either side of the centre at 16. The mark below
        // goes on the side the knob leaves free.
        p.drawEllipse(QPointF(on ? 23 : 9, 16), 5.5, 5.5);
        p.setPen(Pen(on ? kWhite : kRed, 2));
        if (on) {
            p.drawLine(QPointF(8, 13), QPointF(8, 19)); // "I"
        } else {
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(23, 16), 2.8, 2.8); // "O"
        }
    };
    // Capturing by reference is enough here because Save runs the callback before it returns.
    Save("icon198", 32, 32, [&](QPainter& p) { drawSwitch(p, false); });
    Save("icon200", 32, 32, [&](QPainter& p) { drawSwitch(p, true); });
    // 202: the autofade: a blue and green disc with a falling arrow.
    Save("icon202", 32, 32, [](QPainter& p) {
        // The gradient starts at the top and turns counter-clockwise: blue above, green at the
        // bottom, then back to blue. Equal colours at 0 and 1 avoid a visible seam where the turn
        // closes.
        QConicalGradient g(16, 16, 90);
        g.setColorAt(0, kBlue);
        g.setColorAt(0.5, kGreen);
        g.setColorAt(1, kBlue);
        p.setPen(Pen(kInk, 1.5));
        p.setBrush(g);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setPen(Pen(kWhite, 3));
        p.drawLine(QPointF(16, 8), QPointF(16, 23));
        p.drawLine(QPointF(10, 17), QPointF(16, 23));
        p.drawLine(QPointF(22, 17), QPointF(16, 23));
    });
    // 204: the day programme: a calendar page with a clock.
    Save("icon204", 32, 32, [](QPainter& p) {
        p.setPen(Pen(kInk, 1.6));
        p.setBrush(kWhite);
        p.drawRect(QRectF(3, 5, 22, 22));
        p.setBrush(kRed);
        p.drawRect(QRectF(3, 5, 22, 6));
        p.setPen(Pen(kGrey, 1.4));
        for (int i = 0; i < 3; ++i) {
            p.drawLine(QPointF(7, 15 + i * 4), QPointF(15, 15 + i * 4));
        }
        p.setPen(Pen(kInk, 1.6));
        p.setBrush(kField);
        // The clock is painted over the page's corner. Its hands show three o'clock, the longer
        // one pointing up 5 pixels and the shorter one right 4.
        p.drawEllipse(QPointF(23, 23), 7.5, 7.5);
        p.drawLine(QPointF(23, 23), QPointF(23, 18));
        p.drawLine(QPointF(23, 23), QPointF(27, 23));
    });
    // 206: the rules: a ruled sheet with a pencil.
    Save("icon206", 32, 32, [](QPainter& p) {
        Sheet(p, QRectF(4, 2, 19, 26), kWhite);
        p.setPen(Pen(kBlue, 1.6));
        for (int i = 0; i < 4; ++i) {
            p.drawLine(QPointF(8, 10 + i * 4.5), QPointF(18, 10 + i * 4.5));
        }
        p.setPen(Pen(kInk, 1.2));
        p.setBrush(QColor(250, 200, 40));
        QPolygonF pencil(
            {QPointF(29, 12), QPointF(31, 14), QPointF(19, 28), QPointF(16, 29), QPointF(17, 26)});
        p.drawPolygon(pencil);
    });
    // 224: pre-listen (idle): a green play triangle; 226: playing: a stop square.
    Save("icon224", 32, 32, [](QPainter& p) {
        p.setPen(Pen(kInk, 1.6));
        p.setBrush(kGreen);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        // The triangle's centre of mass lies at x = 15.7, close to the disc's centre at 16, so it
        // looks centred although its box is not.
        p.drawPolygon(QPolygonF({QPointF(12, 9), QPointF(23, 16), QPointF(12, 23)}));
    });
    Save("icon226", 32, 32, [](QPainter& p) {
        p.setPen(Pen(kInk, 1.6));
        p.setBrush(kRed);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        p.drawRect(QRectF(10.5, 10.5, 11, 11));
    });
    // 236: the warning: a yellow triangle with an exclamation mark.
    Save("icon236", 32, 32, [](QPainter& p) {
        p.setPen(Pen(kInk, 2));
        p.setBrush(QColor(255, 214, 0));
        p.drawPolygon(QPolygonF({QPointF(16, 2.5), QPointF(30, 28), QPointF(2, 28)}));
        p.setPen(Pen(kInk, 3.2));
        p.drawLine(QPointF(16, 11), QPointF(16, 19));
        // With a round cap a single point comes out as a dot as wide as the pen, here 3.2 pixels.
        p.drawPoint(QPointF(16, 24));
    });
    // 249: a film strip; 253: two musical notes; 255: a loudspeaker.
    Save("icon249", 32, 32, [](QPainter& p) { Film(p, QRectF(6, 2, 20, 28)); });
    Save("icon253", 32, 32, [](QPainter& p) {
        Note(p, QPointF(8, 25), 17, kInk);
        Note(p, QPointF(20, 22), 17, kBlue);
    });
    Save("icon255", 32, 32, [](QPainter& p) { Speaker(p, QRectF(1, 2, 30, 28)); });
    // 272: the continuous programme: a note inside a looping arrow.
    Save("icon272", 32, 32, [](QPainter& p) {
        p.setPen(Pen(kBlue, 2.6));
        p.setBrush(Qt::NoBrush);
        // The arc spans 300 degrees from 60, leaving the upper right open between 0 and 60
        // degrees. It starts near (22.5, 4.7), where the arrowhead below is placed.
        p.drawArc(QRectF(3, 3, 26, 26), 60 * 16, 300 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPolygon(QPolygonF({QPointF(21, 1), QPointF(27, 7), QPointF(19, 9)}));
        Note(p, QPointF(13, 21), 12, kInk);
    });
    // 280: the scrolling texts: a band with letters and a left arrow.
    Save("icon280", 32, 32, [](QPainter& p) {
        p.setPen(Pen(kInk, 1.4));
        p.setBrush(kBlue);
        p.drawRect(QRectF(1.5, 9.5, 29, 13));
        // Qt substitutes another font when this family is not installed, so the letters can differ
        // between machines. The pixel size keeps their height independent of the screen's
        // resolution.
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kWhite);
        p.drawText(QRectF(2, 9, 28, 14), Qt::AlignCenter, QStringLiteral("ABC"));
        p.setPen(Pen(kInk, 2));
        p.drawLine(QPointF(6, 27), QPointF(26, 27));
        p.drawLine(QPointF(6, 27), QPointF(10, 24));
        p.drawLine(QPointF(6, 27), QPointF(10, 30));
    });
    // 290: the manual panel: a grid of buttons.
    Save("icon290", 32, 32, [](QPainter& p) {
        p.setPen(Pen(kInk, 1.2));
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // An odd sum of row and column gives yellow, so the corners and the centre are
                // blue and the colours alternate.
                p.setBrush((r + c) % 2 ? kField : kBlue);
                p.drawRoundedRect(QRectF(3 + c * 9.5, 3 + r * 9.5, 7.5, 7.5), 1.5, 1.5);
            }
        }
    });
}

// The 32 x 32 and 64 x 32 marks fill their whole canvas, while the 16 x 16 images keep a
// transparent background.
void DrawBitmaps()
{
    // 117: the product: its disc mark on a light field, 32 x 32.
    Save("bitmap117", 32, 32, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 32, 32), kField);
        p.setPen(Pen(kInk, 1));
        p.setBrush(Qt::NoBrush);
        // The half pixel offset centres the one pixel pen on a pixel row, so the frame stays sharp
        // and fills exactly the outermost pixels.
        p.drawRect(QRectF(0.5, 0.5, 31, 31));
        p.setPen(Pen(kInk, 3.4));
        p.drawEllipse(QRectF(7, 6, 16, 16));
        p.drawLine(QPointF(19, 18), QPointF(25, 25));
        p.setPen(Pen(kBlue, 1.8));
        p.drawArc(QRectF(3, 2, 24, 24), 30 * 16, 60 * 16);
    });
    // 214: the maker: an abstract mark, 64 x 32.
    Save("bitmap214", 64, 32, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 64, 32), kWhite);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        // The discs are 24 wide and set 12 apart, so each later one covers half of the disc before
        // it.
        p.drawEllipse(QRectF(4, 4, 24, 24));
        p.setBrush(kGreen);
        p.drawEllipse(QRectF(16, 4, 24, 24));
        p.setBrush(kOrange);
        p.drawEllipse(QRectF(28, 4, 24, 24));
        p.setPen(Pen(kInk, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0.5, 0.5, 63, 31));
    });
    // The rules tree's 16 x 16 images.
    Save("bitmap153", 16, 16, [](QPainter& p) { Sheet(p, QRectF(3, 1, 10, 14), kWhite); });
    Save("bitmap150", 16, 16, [](QPainter& p) { Folder(p, QRectF(1, 3, 14, 11), kField); });
    Save("bitmap231", 16, 16, [](QPainter& p) { Note(p, QPointF(6, 13), 11, kBlue); });
    Save("bitmap228", 16, 16, [](QPainter& p) { Film(p, QRectF(3, 1, 10, 14)); });
    Save("bitmap230", 16, 16, [](QPainter& p) { Picture(p, QRectF(1.5, 2.5, 13, 11)); });
    // Uses the same rectangle as bitmap150, so the two folders line up and differ only in colour.
    Save("bitmap233", 16, 16, [](QPainter& p) { Folder(p, QRectF(1, 3, 14, 11), QColor(230, 230, 230)); });
    Save("bitmap210", 16, 16, [](QPainter& p) {
        Sheet(p, QRectF(2, 1, 10, 14), kWhite);
        p.setPen(Pen(kRed, 2.4));
        p.drawLine(QPointF(8, 7), QPointF(14, 13));
        p.drawLine(QPointF(14, 7), QPointF(8, 13));
    });
    Save("bitmap312", 16, 16, [](QPainter& p) {
        p.setPen(Pen(kGrey, 2));
        p.setBrush(QColor(225, 225, 225));
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.drawLine(QPointF(4.5, 11.5), QPointF(11.5, 4.5));
    });
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the drawing starts, since the text in icon280 needs Qt's font system.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: DrawArtwork <folder>\n");
        return 2;
    }
    // The folder has to exist already: saving an image does not create directories.
    s_folder = QString::fromLocal8Bit(argv[1]);
    DrawIcons();
    DrawBitmaps();
    return 0;
}
