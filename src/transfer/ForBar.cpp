#include "ForBar.h"

#include "resources/Artwork.h"

#include <QProgressBar>

using namespace Qt::StringLiterals;

ForBar::ForBar()
{
    setWindowTitle(u"Quillory云端文件管理系统"_s);
    setWindowIcon(artwork::programIcon());
    setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setClientSizeTwips(5220, 915);
    setFixedSize(size());
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    place(ProgressBar1, 480, 240, 4215, 375);
    centreOnScreen();
}

void ForBar::stepThrough(int maximum)
{
    ProgressBar1->setMinimum(0);
    ProgressBar1->setMaximum(maximum);
    const qint64 pixels = qMax(1, ProgressBar1->width());
    qint64 lastPixel = -1;
    for (qint64 value = 0; value <= maximum;) {
        ProgressBar1->setValue(int(value));
        lastPixel = value * pixels / qMax(1, maximum);
        // Jump to the first value that moves the bar by a pixel.
        const qint64 next = ((lastPixel + 1) * qMax(1, maximum) + pixels - 1) / pixels;
        value = value == maximum ? maximum + 1 : qMin<qint64>(qMax(next, value + 1), maximum);
    }
    ProgressBar1->repaint();
}
