/*
 * Defines one logging category per area of the program; each shows info messages and above, and
 * debug output stays off unless enabled.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcSettings, "quillory.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCatalogue, "quillory.catalogue", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStartup, "quillory.startup", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWindows, "quillory.windows", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTransfer, "quillory.transfer", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "quillory.update", QtInfoMsg)
