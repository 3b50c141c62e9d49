#pragma once

#include <QDateTime>

namespace platform {

// The one clock of the program. Tests pin it so that elapsed seconds and dates are known.
class Clock {
public:
    static QDateTime now();
    static QDate today() { return now().date(); }
    // Time of day to the whole second, as the commands count it.
    static QTime timeOfDay();

    static void setFixed(const QDateTime& moment);
    static void advance(int seconds);
    static void useSystemTime();
};

} // namespace platform
