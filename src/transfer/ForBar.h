#pragma once

#include "toolkit/Windows.h"

class QProgressBar;

// The progress window of the store and download commands.
class ForBar : public toolkit::Form {
    Q_OBJECT
public:
    ForBar();

    // Sets the range 0..maximum and steps the bar through it to the end. Only values that change
    // the bar's picture are set, so a range of millions costs a few hundred repaints.
    void stepThrough(int maximum);

    QProgressBar* ProgressBar1;
};
