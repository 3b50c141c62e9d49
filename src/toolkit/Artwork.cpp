/*
 * Draws the program's pictures with QPainter into pixmaps of fixed pixel sizes. The program icon
 * and the main background's emblem render the bundled SVG resource instead. Private helpers paint
 * a folder, a person, an arrow and a ruled document, each scaled to a given rectangle, and the
 * toolbar, tree, list and header functions combine them. Each of those functions picks its drawing
 * by a one-based index. In the toolbar, tree and header sets, an index outside the range leaves
 * the pixmap fully transparent. One small palette is shared across all drawings, with shades taken
 * from darker() and lighter().
 */
#include "Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace artwork {

using namespace Qt::StringLiterals;

namespace {

const QColor kBlue(0x2b, 0x6c, 0xb0);
const QColor kSky(0x8e, 0xc5, 0xff);
const QColor kFolder(0xf2, 0xc0, 0x4b);
const QColor kRed(0xc8, 0x3c, 0x3c);
const QColor kGreen(0x3c, 0x9a, 0x5a);

// Qt resource path rendered by both programIcon and mainBackground.
const QString kProgramIconFile = QStringLiteral(":/io.quillory.Client.svg");

// A new QPixmap holds undefined pixels, so it is filled transparent before any drawing;
// splashBackground and mainBackground skip this because their gradients paint every pixel.
QPixmap canvas(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void drawFolder(QPainter& p, const QRectF& r, const QColor& colour)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top() + r.height() * 0.2);
    path.lineTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.2);
    path.lineTo(r.left() + r.width() * 0.5, r.top() + r.height() * 0.35);
    path.lineTo(r.right(), r.top() + r.height() * 0.35);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    // darker(150) divides the colour's brightness by 1.5, so the edge is a deeper shade of the
    // fill.
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawPath(path);
}

// Head and body scale only with the width, and the rectangle's height is ignored: the figure is
// 0.9 of the width tall, so a 14-wide rectangle gives a 12.6-px figure.
void drawPerson(QPainter& p, const QRectF& r, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double w = r.width();
    p.drawEllipse(QRectF(r.left() + w * 0.3, r.top(), w * 0.4, w * 0.4));
    // Angles are in sixteenths of a degree; 0 to 180*16 keeps the upper half of the ellipse, so
    // the flat chord at its middle makes the bottom of the shoulders.
    p.drawChord(QRectF(r.left() + w * 0.1, r.top() + w * 0.45, w * 0.8, w * 0.9), 0, 180 * 16);
}

// The head takes 45% of the height at the pointing end, and the shaft is 30% of the width and 60%
// of the height from the other end, so the two overlap by 5% of the height.
void drawArrow(QPainter& p, const QRectF& r, bool up, const QColor& colour)
{
    const double cx = r.center().x();
    QPolygonF head;
    if (up)
        head << QPointF(cx, r.top()) << QPointF(r.right(), r.top() + r.height() * 0.45)
             << QPointF(r.left(), r.top() + r.height() * 0.45);
    else
        head << QPointF(cx, r.bottom()) << QPointF(r.right(), r.bottom() - r.height() * 0.45)
             << QPointF(r.left(), r.bottom() - r.height() * 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(head);
    const double shaft = r.width() * 0.3;
    p.drawRect(up ? QRectF(cx - shaft / 2, r.top() + r.height() * 0.4, shaft, r.height() * 0.6)
                  : QRectF(cx - shaft / 2, r.top(), shaft, r.height() * 0.6));
}

// Ruled lines start at 30% of the height and repeat every 20%, stopping 2 px above the bottom; for
// the list picture's (3,1,10,14) they fall at y=5.2, 8.0 and 10.8.
void drawDocument(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(kBlue, 1));
    for (double y = r.top() + r.height() * 0.3; y < r.bottom() - 2; y += r.height() * 0.2)
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

} // namespace

QIcon programIcon()
{
    // The desktop entry's icon, so that the window, the menu and the task bar show one picture,
    // at the sizes a window's icon is shown: every size is drawn now and sent to the X server with
    // each window, and larger ones cost the first window memory no one sees.
    QSvgRenderer svg(kProgramIconFile);
    QIcon icon;
    // Each pixmap is stored under its own size, and QIcon chooses among them by the size asked
    // for; splashEmblem's 64 matches the largest one drawn here.
    for (int side : {16, 24, 32, 48, 64}) {
        QPixmap pixmap = canvas(side);
        QPainter p(&pixmap);
        // Called without a target rectangle, render stretches the SVG over the painter's whole
        // device, so every square canvas is filled edge to edge.
        svg.render(&p);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap splashBackground(QSize size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, kBlue.darker(130));
    gradient.setColorAt(1, kSky);
    p.fillRect(pixmap.rect(), gradient);
    p.setPen(QColor(255, 255, 255, 40));
    // Diagonal hairlines run 18 px apart. x starts at minus the height so that the lines whose
    // lower end lies left of the pixmap still cross its lower-left part; for 400×300, x runs from
    // -300 to 396.
    for (int x = -size.height(); x < size.width(); x += 18)
        p.drawLine(x, size.height(), x + size.height(), 0);
    QFont font = p.font();
    font.setPointSize(18);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The text rectangle is inset 16 px on the right and 40 px at the bottom, so the word sits
    // right-aligned, 20 px above the vertical middle.
    p.drawText(pixmap.rect().adjusted(0, 0, -16, -40), Qt::AlignRight | Qt::AlignVCenter, u"QuilloryBOX"_s);
    return pixmap;
}

QPixmap splashEmblem()
{
    // Builds the whole multi-size icon on each call, then takes its 64-px picture.
    return programIcon().pixmap(64, 64);
}

QPixmap mainBackground()
{
    // Always 1700×900 whatever the window size; the gradient runs from top to bottom over the full
    // height.
    QPixmap pixmap(1700, 900);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, 900);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, kSky.lighter(130));
    p.fillRect(pixmap.rect(), gradient);
    // A 400-px emblem, centred since (1700-400)/2 = 650, with the text band below it from y=640 to
    // 760.
    QSvgRenderer(kProgramIconFile).render(&p, QRectF(650, 220, 400, 400));
    QFont font = p.font();
    font.setPixelSize(64);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kBlue);
    p.drawText(QRect(0, 640, 1700, 120), Qt::AlignCenter, u"Quillory云端文件管理系统"_s);
    return pixmap;
}

QPixmap toolbarPicture(int index)
{
    QPixmap pixmap = canvas(40);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A 6-px margin inside the 40-px canvas, used only by the public share picture.
    const QRectF area(6, 6, 28, 28);
    switch (index) {
    case 1: // store
        // A bar along the bottom, y 30 to 35, that the store arrow points away from and the
        // download arrow points toward.
        p.fillRect(QRectF(6, 30, 28, 5), kBlue);
        drawArrow(p, QRectF(11, 4, 18, 24), true, kGreen);
        break;
    case 2: // download
        p.fillRect(QRectF(6, 30, 28, 5), kBlue);
        drawArrow(p, QRectF(11, 4, 18, 24), false, kBlue);
        break;
    case 3: // search
        p.setPen(QPen(kBlue, 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(6, 6, 18, 18));
        // The lens has centre (15,15) and radius 9; the handle starts at (22,22), about 9.9 px
        // from the centre, just past the ring.
        p.drawLine(QPointF(22, 22), QPointF(34, 34));
        break;
    case 4: // public share
        p.setPen(QPen(kGreen, 2.5));
        p.setBrush(kSky.lighter(120));
        p.drawEllipse(area);
        // A globe made of the outer circle, a narrow ellipse as a meridian, and a horizontal line
        // at y=20 as the equator.
        p.drawEllipse(QRectF(14, 6, 12, 28));
        p.drawLine(QPointF(6, 20), QPointF(34, 20));
        break;
    case 5: // share with a user
        drawPerson(p, QRectF(4, 8, 20, 26), kBlue);
        drawArrow(p, QRectF(24, 10, 12, 20), true, kGreen);
        break;
    case 6: // folder lock
        p.setPen(QPen(Qt::darkGray, 4));
        p.setBrush(Qt::NoBrush);
        // The shackle is the upper half of a 16×20 ellipse whose centre is at y=14; its legs run
        // from 14 to 18, and the body starting at y=17 covers their ends.
        p.drawArc(QRectF(12, 4, 16, 20), 0, 180 * 16);
        p.drawLine(QPointF(12, 14), QPointF(12, 18));
        p.drawLine(QPointF(28, 14), QPointF(28, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(kFolder.darker(120));
        p.drawRoundedRect(QRectF(8, 17, 24, 18), 3, 3);
        break;
    case 7: // delete
        p.setPen(QPen(kRed, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 10), QPointF(30, 30));
        p.drawLine(QPointF(30, 10), QPointF(10, 30));
        break;
    default:
        break;
    }
    return pixmap;
}

QPixmap treePicture(int index)
{
    QPixmap pixmap = canvas(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 1:
        drawFolder(p, QRectF(1, 2, 14, 12), kFolder);
        p.setPen(QPen(kGreen, 2));
        p.drawLine(QPointF(8, 6), QPointF(8, 13));
        p.drawLine(QPointF(4.5, 9.5), QPointF(11.5, 9.5));
        break;
    case 2:
        drawFolder(p, QRectF(1, 2, 14, 12), kFolder);
        break;
    case 3:
        drawFolder(p, QRectF(1, 2, 14, 12), kFolder.lighter(125));
        break;
    case 4:
        drawPerson(p, QRectF(1, 1, 14, 14), kBlue);
        break;
    case 5:
        drawFolder(p, QRectF(1, 2, 14, 12), kSky);
        break;
    default:
        break;
    }
    return pixmap;
}

// Every index draws the document; only 2 adds a green square in the lower-right corner, so any
// other index, 0 included, gives the plain document.
QPixmap listPicture(int index)
{
    QPixmap pixmap = canvas(16);
    QPainter p(&pixmap);
    drawDocument(p, QRectF(3, 1, 10, 14));
    if (index == 2)
        p.fillRect(QRectF(9, 9, 6, 6), kGreen);
    return pixmap;
}

QPixmap headerPicture(int index)
{
    QPixmap pixmap = canvas(40);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 1:
        drawDocument(p, QRectF(10, 4, 20, 32));
        break;
    case 2:
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        for (int bar = 0; bar < 3; ++bar)
            p.drawRect(QRectF(8 + bar * 9, 30 - bar * 9, 7, 6 + bar * 9));
        break;
    case 3:
        p.setPen(QPen(kBlue, 3));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6, 6, 28, 28));
        // The hands start from the centre (20,20): one points straight up 9 px, the other down to
        // the right.
        p.drawLine(QPointF(20, 20), QPointF(20, 11));
        p.drawLine(QPointF(20, 20), QPointF(27, 23));
        break;
    case 4:
        p.setPen(QPen(kFolder.darker(140), 2));
        p.setBrush(kFolder.lighter(140));
        p.drawRect(QRectF(7, 7, 26, 26));
        p.drawLine(QPointF(12, 15), QPointF(28, 15));
        p.drawLine(QPointF(12, 21), QPointF(28, 21));
        p.drawLine(QPointF(12, 27), QPointF(22, 27));
        break;
    default:
        break;
    }
    return pixmap;
}

} // namespace artwork
