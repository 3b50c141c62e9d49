/*
 * Gives the program one source of the current time: a fixed moment when one is set, the system
 * clock otherwise. advance() moves a pinned clock, or pins the clock at system time plus the given
 * seconds.
 */
#include "Clock.h"

#include <optional>

namespace platform {

namespace {
std::optional<QDateTime> fixedMoment;
}

QDateTime Clock::now()
{
    return fixedMoment ? *fixedMoment : QDateTime::currentDateTime();
}

QTime Clock::timeOfDay()
{
    const QTime t = now().time();
    // Drops milliseconds: 10:15:42.870 becomes 10:15:42.
    return QTime(t.hour(), t.minute(), t.second());
}

void Clock::setFixed(const QDateTime& moment)
{
    fixedMoment = moment;
}

void Clock::advance(int seconds)
{
    fixedMoment = now().addSecs(seconds);
}

void Clock::useSystemTime()
{
    fixedMoment.reset();
}

} // namespace platform
