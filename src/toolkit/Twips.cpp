/*
 * Converts designed twips to screen pixels and back at 15 twips to a pixel, scaled by the primary
 * screen's logical dpi over 96.
 */
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace toolkit {

namespace {

double scale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
}

} // namespace

int twipsToPixels(int twips)
{
    // At 144 dpi the scale is 1.5, so 1200 twips give 1200 / 15 * 1.5 = 120 pixels, rounded to the
    // nearest.
    return static_cast<int>(std::lround(twips / 15.0 * scale()));
}

int pixelsToTwips(int pixels)
{
    return static_cast<int>(std::lround(pixels * 15.0 / scale()));
}

QRect twipsRect(int left, int top, int width, int height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

} // namespace toolkit
