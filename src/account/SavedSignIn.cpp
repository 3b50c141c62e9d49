/*
 * Reads and writes the saved sign-in as keys of one section of the application's settings store.
 */
#include "SavedSignIn.h"

#include "platform/SettingsStore.h"

using namespace Qt::StringLiterals;

namespace {
const QString kSection = u"_System"_s;
}

SavedSignIn SavedSignIn::read(const QString& application)
{
    const platform::SettingsStore store(application);
    return {store.value(kSection, u"_User"_s), store.value(kSection, u"_ ps"_s)};
}

bool SavedSignIn::save(const QString& application) const
{
    platform::SettingsStore store(application);
    // The writes stop at the first one that fails, so later keys keep their old values.
    return store.setValue(kSection, u"_ShowSelect"_s, u"False"_s) && store.setValue(kSection, u"_User"_s, user)
        && store.setValue(kSection, u"_ ps"_s, password);
}
