#include "ForBar.h"

#include "toolkit/Artwork.h"

#include <QProgressBar>

using namespace Qt::StringLiterals;

ForBar::ForBar()
{
    setWindowTitle(u"Quillory云端文件管理系统"_s);
    setWindowIcon(artwork::programIcon());
    makeFixedSize(5220, 915, FixedKind::Tool);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    place(ProgressBar1, 480, 240, 4215, 375);
    centreOnScreen();
}

void ForBar::stepThrough(int maximum)
{
    ProgressBar1->setRange(0, maximum);
    const qint64 pixels = qMax(1, ProgressBar1->width());
    const qint64 range = qMax(1, maximum);
    for (qint64 value = 0;;) {
        ProgressBar1->setValue(int(value));
        if (value == maximum)
            break;
        // Jump to the first value that moves the bar by a pixel, never past the end.
        const qint64 pixel = value * pixels / range;
        value = qMin<qint64>(qMax(((pixel + 1) * range + pixels - 1) / pixels, value + 1), maximum);
    }
    ProgressBar1->repaint();
}
